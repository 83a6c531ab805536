/*
 * Checks how a command line is read under two rule sets, the Linux one and the Windows one,
 * without launching a program. Each check passes a program path and arguments through Read to
 * ParseCommandLine, which answers with either StartOptions to run with or a CommandLineEnd holding
 * a text and an exit code. Two parameterised suites cover those two answers, with their cases kept
 * as table rows. The remaining tests take the help text apart line by line, because its layout
 * differs between the two rule sets. The tests share nothing but constants, so they can run in any
 * order.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/SerialSpeed.h"
#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"

namespace dorvane {
namespace {

constexpr const char* kLinuxProgram = "/usr/bin/dorvane-joystick";
// The directory and the .exe matter here: usage lines repeat this path whole, while error and
// version lines are expected to show only DorvaneJoystick.
constexpr const char* kWindowsProgram = "C:\\Program Files\\Dorvane Joystick\\DorvaneJoystick.exe";

// Pairs a program path with the rules it is parsed under, so that a case can't mix one platform's
// name with the other's options. It holds plain pointers and owns neither target; copying a Build
// into a case copies just the pointers.
struct Build {
    const char* program;
    const CommandLineRules* rules;
};
const Build kLinux{kLinuxProgram, &kLinuxCommandLine};
const Build kWindows{kWindowsProgram, &kWindowsCommandLine};

// Builds the full argument list as main would receive it, with the program path first, and parses
// it. The fixed version string is what the --version case expects back, so the two must change
// together.
std::variant<StartOptions, CommandLineEnd> Read(const Build& build, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{build.program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ParseCommandLine(all, *build.rules, "1.2.3");
}

// One accepted command line and the options it must produce. The rows fill the fields by position,
// so reordering or inserting a field changes what the existing rows mean. The name becomes part of
// the test's name, so it must be unique within the table and use only letters, digits and
// underscores.
struct StartCase {
    const char* name;
    Build build;
    std::vector<std::string> arguments;
    bool virtualStick;
    BrickKind brick;
    std::vector<std::string> ports;
    std::optional<std::string> boardConfig;
    // The last two fields have defaults so that most rows can stop at boardConfig. A row that sets
    // enableButton must still write the baud before it, which is why those rows spell out
    // kFirmataBaud.
    int baud = kFirmataBaud;
    std::int16_t enableButton = kNoEnableButton;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its output
    // instead of the object's raw bytes.
    friend void PrintTo(const StartCase& start, std::ostream* os) { *os << start.name; }
};

// Empty, as it only ties the parameter type to a suite name. The full test names come out like
// CommandLines/StartOptionsTest.ReadsWhatToStartWith/Nothing.
class StartOptionsTest : public ::testing::TestWithParam<StartCase> {};

// What the program starts with, as the board brick's wiring will take it.
TEST_P(StartOptionsTest, ReadsWhatToStartWith)
{
    const StartCase& start = GetParam();
    const auto read = Read(start.build, start.arguments);
    // The streamed message is evaluated only when the assertion fails, and then the variant holds
    // the other alternative, so std::get is valid there and shows the parser's own error.
    ASSERT_TRUE(std::holds_alternative<StartOptions>(read)) << std::get<CommandLineEnd>(read).text;
    const StartOptions& options = std::get<StartOptions>(read);
    EXPECT_EQ(options.virtualStick, start.virtualStick);
    EXPECT_EQ(options.brick, start.brick);
    // Vector equality also checks the order, so ports must come back in the order they were typed,
    // even with other options between them.
    EXPECT_EQ(options.ports, start.ports);
    EXPECT_EQ(options.boardConfig, start.boardConfig);
    EXPECT_EQ(options.baud, start.baud);
    EXPECT_EQ(options.enableButton, start.enableButton);
}

// Repeated options differ by kind: --port collects, while for the others the last one wins. In
// SingleDashFormsAndTheLastOfEach, "--baud 1" is followed by "--baud ' +9600 '", and the result is
// 9600: the earlier value raises no error, and the spaces and plus sign around the later one are
// accepted. The enable button rows use 5 and 32, the two ends of the accepted range; the table of
// refused lines holds their neighbours 4 and 33.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartOptionsTest,
    ::testing::Values(
        StartCase{"Nothing", kLinux, {}, false, BrickKind::Simulated, {}, std::nullopt},
        StartCase{"SimulatedNamed", kLinux, {"--brick", "simulated", "--virtual-stick"}, true, BrickKind::Simulated,
                  {}, std::nullopt},
        StartCase{"BoardAlone", kLinux, {"--brick=board"}, false, BrickKind::Board, {}, std::nullopt},
        StartCase{"NetworkAndBluetoothAtTheirRate",
                  kLinux,
                  {"--brick", "board", "--port", "tcp://[::1]:3030", "--baud", "9600", "--port", "/dev/rfcomm0"},
                  false,
                  BrickKind::Board,
                  {"tcp://[::1]:3030", "/dev/rfcomm0"},
                  std::nullopt,
                  9600},
        StartCase{"PortsInTheirOrder",
                  kLinux,
                  {"--port", "/dev/ttyUSB1", "--brick", "board", "--port=/dev/ttyACM0", "--port", "/dev/ttyS0",
                   "--port", "/dev/rfcomm0"},
                  false,
                  BrickKind::Board,
                  {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/rfcomm0"},
                  std::nullopt},
        StartCase{"WiringFile", kLinux, {"--brick", "board", "--board-config", "/dev/null"}, false, BrickKind::Board,
                  {}, "/dev/null"},
        // A value that starts with a dash is still the option's value.
        StartCase{"QtOptionsBeside",
                  kLinux,
                  {"-platform", "offscreen", "--style=Fusion", "-qwindowgeometry", "200x100", "-reverse",
                   "-qmljsdebugger=port:1234", "--brick", "board", "--port", "-odd-name"},
                  false,
                  BrickKind::Board,
                  {"-odd-name"},
                  std::nullopt},
        // QCoreApplication takes its debugger's option and the value after it before anyone reads them.
        StartCase{"TheQmlDebuggersValueAsTheNextArgument", kLinux, {"-qmljsdebugger", "port:1234"}, false,
                  BrickKind::Simulated, {}, std::nullopt},
        // The system's bytes, which need not be UTF-8, reach open() as they came.
        StartCase{"PathsByteForByte",
                  kLinux,
                  {"--brick", "board", "--port", "/dev/tty\xfc", "--port=/dev/\xff\x01", "--board-config",
                   "/tmp/w\xfc.conf"},
                  false,
                  BrickKind::Board,
                  {"/dev/tty\xfc", "/dev/\xff\x01"},
                  "/tmp/w\xfc.conf"},
        StartCase{"SingleDashFormsAndTheLastOfEach",
                  kLinux,
                  {"-brick", "lego", "-brick", "board", "-board-config=first.conf", "-port", "/dev/ttyS1",
                   "-board-config", "last.conf", "--baud", "1", "--baud", " +9600 "},
                  false,
                  BrickKind::Board,
                  {"/dev/ttyS1"},
                  "last.conf",
                  9600},
        StartCase{"WindowsWithoutArgumentsUsesTheControl", kWindows, {}, false, BrickKind::Control, {}, std::nullopt},
        StartCase{"WindowsControlNamed", kWindows, {"--brick", "control"}, false, BrickKind::Control, {},
                  std::nullopt},
        StartCase{"WindowsComPortsAndTheNetwork",
                  kWindows,
                  {"--brick", "board", "--port", "COM5", "-port=COM10", "--port", "tcp://rover.local", "--baud",
                   "115200", "--board-config", "C:\\Users\\J\xc3\xb6rg\\board.conf"},
                  false,
                  BrickKind::Board,
                  {"COM5", "COM10", "tcp://rover.local"},
                  "C:\\Users\\J\xc3\xb6rg\\board.conf",
                  115200},
        StartCase{"EnableButtonWithEitherBrick", kLinux, {"--enable-button", "5"}, false, BrickKind::Simulated, {},
                  std::nullopt, kFirmataBaud, 5},
        StartCase{"WindowsEnableButtonTheLastOne", kWindows, {"--brick", "board", "--enable-button= 32 "}, false,
                  BrickKind::Board, {}, std::nullopt, kFirmataBaud, 32}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// One command line that must not start the program. Only the first line of the answer is spelled
// out per row; the usage text after an error is checked by the test itself.
struct EndCase {
    const char* name;
    Build build;
    std::vector<std::string> arguments;
    int exitCode;
    std::string firstLine;
    friend void PrintTo(const EndCase& end, std::ostream* os) { *os << end.name; }
};

class CommandLineEndTest : public ::testing::TestWithParam<EndCase> {};

// A command line that ends here: its first line, and for a bad one the usage
// after it. The Linux program's own tests run the other cases through the
// built program.
TEST_P(CommandLineEndTest, EndsWithItsText)
{
    const EndCase& end = GetParam();
    const auto read = Read(end.build, end.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLineEnd>(read));
    const CommandLineEnd& answer = std::get<CommandLineEnd>(read);
    EXPECT_EQ(answer.exitCode, end.exitCode);
    // An answer without a newline gives npos here, and substr then takes the whole text, so a
    // one-line answer is compared in full.
    const std::size_t lineEnd = answer.text.find('\n');
    EXPECT_EQ(answer.text.substr(0, lineEnd), end.firstLine);
    // Only errors carry the usage after their first line. If the newline were missing, npos + 1
    // wraps to 0 and the check sees the error line itself, so it fails instead of throwing.
    if (end.exitCode == kExitBadArguments) {
        EXPECT_TRUE(answer.text.substr(lineEnd + 1).starts_with("Usage: " + std::string(end.build.program) + " [options]\n"))
            << answer.text;
    }
}

// Error lines start with the program's file name without its directory, and on Windows without
// .exe as well, unlike the usage line with its full path.
const std::string kLinuxError = "dorvane-joystick: ";
const std::string kWindowsError = "DorvaneJoystick: ";

// Several rows fix which complaint wins when more than one applies: "--frobnicate --bogus=1
// --port" has two unknown options and a missing value, and the first unknown option is the one
// reported. Ports are compared without regard to case under the Windows rules, and the message
// quotes the second spelling, 'com5'. The byte 0xfc in a typed name comes back as the four
// characters \xfc.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CommandLineEndTest,
    ::testing::Values(
        EndCase{"AnUnknownOptionComesBeforeAMissingValue", kLinux, {"--frobnicate", "--bogus=1", "--port"}, 2,
                kLinuxError + "Unknown option '--frobnicate'."},
        EndCase{"AfterTheEndOfOptionsAllIsArguments", kLinux, {"--", "--version"}, 2,
                kLinuxError + "Unexpected argument '--version'."},
        EndCase{"TheQmlDebuggerWithoutAValueIsLeftToTheParser", kLinux, {"-qmljsdebugger"}, 2,
                kLinuxError + "Unknown option '-qmljsdebugger'."},
        EndCase{"ATypedNameThatIsNoUtf8IsEscaped", kLinux, {"--fr\xfc"}, 2, kLinuxError + "Unknown option '--fr\\xfc'."},
        EndCase{"WindowsVersionNamesTheExe", kWindows, {"--version"}, 0, "DorvaneJoystick 1.2.3"},
        EndCase{"WindowsHelp", kWindows, {"--help", "--brick", "board"}, 0,
                "Usage: " + std::string(kWindowsProgram) + " [options]"},
        EndCase{"WindowsHasNoVirtualStick", kWindows, {"--virtual-stick"}, 2,
                kWindowsError + "Unknown option '--virtual-stick'."},
        EndCase{"WindowsHasNoQtOptions", kWindows, {"-platform", "offscreen"}, 2,
                kWindowsError + "Unknown option '-platform'."},
        EndCase{"WindowsHasNoSimulatedBrick", kWindows, {"--brick", "simulated"}, 2,
                kWindowsError + "Unknown brick 'simulated': choose control or board."},
        EndCase{"WindowsPortWithTheControl", kWindows, {"--port", "COM5"}, 2,
                kWindowsError + "--port is for the board brick: add --brick board."},
        EndCase{"WindowsBaudWithTheControlNamed", kWindows, {"--brick", "control", "--baud", "9600"}, 2,
                kWindowsError + "--baud is for the board brick: add --brick board."},
        EndCase{"WindowsEmptyPortNamesAComPort", kWindows, {"--brick", "board", "--port="}, 2,
                kWindowsError + "--port needs a serial device, such as COM5."},
        EndCase{"WindowsOnePortInAnyCaseIsOnePort", kWindows, {"--brick", "board", "--port", "COM5", "--port", "com5"},
                2, kWindowsError + "--port names 'com5' twice."},
        EndCase{"WindowsFivePorts", kWindows,
                {"--brick", "board", "--port", "COM1", "--port", "COM2", "--port", "COM3", "--port", "COM4", "--port",
                 "COM5"},
                2, kWindowsError + "Too many --port options (5): the brick has ports 1 to 4."},
        EndCase{"WindowsBadNetworkAddress", kWindows, {"--brick", "board", "--port", "tcp://[::1"}, 2,
                kWindowsError + "--port 'tcp://[::1' is no network address: give tcp://HOST or tcp://HOST:PORT (an "
                                "IPv6 address in brackets, tcp://[::1]:3030)."},
        EndCase{"EnableButtonAmongTheFirstFour", kLinux, {"--enable-button", "4"}, 2,
                kLinuxError + "Unknown --enable-button '4': choose a button from 5 to 32 (buttons 1 to 4 send "
                              "commands)."},
        EndCase{"EnableButtonBeyondTheReading", kWindows, {"--enable-button", "33"}, 2,
                kWindowsError + "Unknown --enable-button '33': choose a button from 5 to 32 (buttons 1 to 4 send "
                                "commands)."},
        EndCase{"EnableButtonWithTheOnScreenStick", kLinux, {"--virtual-stick", "--enable-button", "5"}, 2,
                kLinuxError + "--enable-button is for a joystick: the on-screen stick has buttons 1 to 4 only."},
        EndCase{"WindowsBadRate", kWindows, {"--brick", "board", "--baud", "56000"}, 2,
                kWindowsError + "Unknown --baud '56000': choose one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                                "115200, 230400, 460800, 921600."}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// If --help ever yielded StartOptions, std::get would throw std::bad_variant_access and the
// calling test would fail.
std::string HelpOf(const Build& build)
{
    return std::get<CommandLineEnd>(Read(build, {"--help"})).text;
}

// Splits at newlines and keeps blank lines, which the layout checks rely on. A final newline adds
// no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // The min turns npos into the text's end, so a last line without a newline is still taken
        // whole; at then passes the size and the loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The help wraps as Qt's parser wraps it, within a terminal's 80 columns:
// the names, then each line of the description beside them.
TEST(CommandLineHelpTest, OptionsBesideTheirWrappedDescriptions)
{
    const std::vector<std::string> lines = Lines(HelpOf(kLinux));
    const auto baud = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with("  --baud"); });
    ASSERT_NE(baud, lines.end());
    // The description starts after 25 characters, and this line is 79 long. Adding " 57600)."
    // would make 87, over the limit of 80, so the value moves to the next line under the same
    // indent.
    EXPECT_EQ(*baud, "  --baud <rate>          The serial devices' rate, for the board brick (default");
    EXPECT_EQ(*(baud + 1), "                         57600).");
    for (const std::string& line : lines) {
        // The usage line contains the program path, whose length the wrapping can't control, so it
        // is exempt.
        if (!line.starts_with("Usage: ")) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

// A message box wraps each line to its own width, so the Windows help has no
// columns for it to break: the description one paragraph, then each option's
// names on a line of their own and its description whole on the next, the
// options a blank line apart.
TEST(CommandLineHelpTest, WindowsHelpIsLaidOutForABox)
{
    const std::vector<std::string> lines = Lines(HelpOf(kWindows));
    // Stops the test before the fixed indexes 0 to 3 below could read past the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Usage: " + std::string(kWindowsProgram) + " [options]");
    EXPECT_TRUE(lines[1].starts_with("Drives a two-motor brick vehicle") && lines[1].ends_with("or the network."))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Options:");
    std::vector<std::string> options;
    // Each option takes three lines: names at i, description at i + 1, a blank at i + 2. The first
    // starts at index 4, after the usage, the description, a blank and the "Options:" heading; a
    // description broken over two lines would shift the rest out of step.
    for (std::size_t i = 4; i < lines.size(); i += 3) {
        ASSERT_LT(i + 1, lines.size());
        EXPECT_TRUE(lines[i].starts_with("-")) << lines[i];
        options.push_back(lines[i]);
        EXPECT_FALSE(lines[i + 1].empty() || lines[i + 1].starts_with(" ")) << lines[i + 1];
        EXPECT_TRUE(lines[i + 1].ends_with(".")) << "a description cut short: " << lines[i + 1];
        // The last option needs no blank line after it.
        if (i + 2 < lines.size()) {
            EXPECT_EQ(lines[i + 2], "") << "after " << lines[i];
        }
    }
    // Compares the full list in order, so adding, removing or moving a Windows option means
    // changing this line too.
    EXPECT_EQ(options, (std::vector<std::string>{"-h, --help", "-v, --version", "--brick <kind>", "--port <device>",
                                                 "--baud <rate>", "--board-config <file>", "--enable-button <n>"}));
    // A bad argument shows the same help under its error.
    const auto bad = std::get<CommandLineEnd>(Read(kWindows, {"--bogus"})).text;
    // Dropping the error line must leave exactly the help text, character for character.
    EXPECT_EQ(bad.substr(bad.find('\n') + 1), HelpOf(kWindows));
}

// What a Windows user needs to drive a board, and nothing of Linux's.
TEST(CommandLineHelpTest, WindowsHelpNamesComPortsAndWhereTheWiringLives)
{
    const std::string help = HelpOf(kWindows);
    // Each phrase is searched for as one unbroken string, which works because these descriptions
    // aren't wrapped. %APPDATA% is expected literally, not expanded to a folder.
    for (const char* phrase : {"--brick <kind>", "--port <device>", "--baud <rate>", "--board-config <file>",
                               "The COM port, such as COM5, or tcp://HOST[:PORT]",
                               "the COM ports that Windows lists, COM3 before COM10.",
                               "(default %APPDATA%\\Dorvane Joystick\\board.conf)."})
        EXPECT_NE(help.find(phrase), std::string::npos) << phrase << " in\n" << help;
    for (const char* phrase : {"--virtual-stick", "Qt", "simulated", "/dev/"})
        EXPECT_EQ(help.find(phrase), std::string::npos) << phrase;
}

}  // namespace
}  // namespace dorvane
