/*
 * Runs ReadCommandLine over a table of argument lists and compares the options it returns with the
 * expected ones, then checks that argv still holds the same strings. A second, separate test
 * builds a ChosenBrick from default options and checks what StopForSleep does to the simulated
 * brick behind it. The table fixes the rules for repeated options: ports add up in the order
 * given, while the last wiring file wins.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "linux/CommandLine.h"

namespace {

using dorvane::BrickKind;
using dorvane::StartOptions;

// One row of the table: the arguments after the program's name, then the options expected from
// them. The name also becomes the test's name, so it must be unique and made of letters, digits or
// underscores.
struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    bool virtualStick;
    BrickKind brick;
    std::vector<std::string> ports;
    std::optional<std::filesystem::path> boardConfig;
    // Stands last with a default so that a row names a rate only when its arguments do, as the one
    // with --baud 9600 does.
    int baud = dorvane::kFirmataBaud;
    // Without this GoogleTest would print a failing row as raw bytes.
    friend void PrintTo(const StartCase& start, std::ostream* os) { *os << start.name; }
};

class StartOptionsTest : public testing::TestWithParam<StartCase> {};

// What the program starts with, as the board brick's wiring will take it.
TEST_P(StartOptionsTest, ReadsWhatToStartWith)
{
    const StartCase& start = GetParam();
    // Takes the place of argv[0], the program's own name.
    std::vector<std::string> arguments{"dorvane-joystick"};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, so the vector must not grow or be reordered
    // from here on.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // argv ends in a null pointer that argc does not count: with two arguments argc is 3 and argv
    // has 4 entries.
    argv.push_back(nullptr);

    const auto read = dorvane::ReadCommandLine(static_cast<int>(arguments.size()), argv.data());
    // The other alternative is an exit code, read for the message only when the check fails.
    ASSERT_TRUE(std::holds_alternative<StartOptions>(read)) << "exit code " << std::get<int>(read);
    const StartOptions& options = std::get<StartOptions>(read);
    EXPECT_EQ(options.virtualStick, start.virtualStick);
    EXPECT_EQ(options.brick, start.brick);
    EXPECT_EQ(options.ports, start.ports);
    EXPECT_EQ(options.boardConfig, start.boardConfig);
    EXPECT_EQ(options.baud, start.baud);
    // Qt's own options stay for the application object to take.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_STREQ(argv[i], arguments[i].c_str());
}

// Covers both spellings of a value (--port X and --port=X), single-dash forms, and Qt's options
// mixed in. In PortsInTheirOrder one port comes before --brick, and it still heads the list.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartOptionsTest,
    testing::Values(
        StartCase{"Nothing", {}, false, BrickKind::Simulated, {}, std::nullopt},
        StartCase{"SimulatedNamed", {"--brick", "simulated", "--virtual-stick"}, true, BrickKind::Simulated, {},
                  std::nullopt},
        StartCase{"BoardAlone", {"--brick=board"}, false, BrickKind::Board, {}, std::nullopt},
        StartCase{"NetworkAndBluetoothAtTheirRate",
                  {"--brick", "board", "--port", "tcp://[::1]:3030", "--baud", "9600", "--port", "/dev/rfcomm0"},
                  false,
                  BrickKind::Board,
                  {"tcp://[::1]:3030", "/dev/rfcomm0"},
                  std::nullopt,
                  9600},
        StartCase{"PortsInTheirOrder",
                  {"--port", "/dev/ttyUSB1", "--brick", "board", "--port=/dev/ttyACM0", "--port", "/dev/ttyS0",
                   "--port", "/dev/rfcomm0"},
                  false,
                  BrickKind::Board,
                  {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/rfcomm0"},
                  std::nullopt},
        StartCase{"WiringFile", {"--brick", "board", "--board-config", "/dev/null"}, false, BrickKind::Board, {},
                  std::filesystem::path("/dev/null")},
        // A value that starts with a dash is still the option's value.
        StartCase{"QtOptionsBeside",
                  {"-platform", "offscreen", "--style=Fusion", "-qwindowgeometry", "200x100", "-reverse",
                   "-qmljsdebugger=port:1234", "--brick",
                   "board", "--port", "-odd-name"},
                  false,
                  BrickKind::Board,
                  {"-odd-name"},
                  std::nullopt},
        // The system's bytes, which need not be UTF-8, reach open() as they came.
        StartCase{"PathsByteForByte",
                  {"--brick", "board", "--port", "/dev/tty\xfc", "--port=/dev/\xff\x01", "--board-config",
                   "/tmp/w\xfc.conf"},
                  false,
                  BrickKind::Board,
                  {"/dev/tty\xfc", "/dev/\xff\x01"},
                  std::filesystem::path("/tmp/w\xfc.conf")},
        StartCase{"SingleDashFormsAndTheLastWiringFile",
                  {"-brick", "board", "-board-config=first.conf", "-port", "/dev/ttyS1", "-board-config", "last.conf"},
                  false,
                  BrickKind::Board,
                  {"/dev/ttyS1"},
                  std::filesystem::path("last.conf")}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace

#include "linux/ChosenBrick.h"
#include "sim/SimulatedBrick.h"

namespace {

// Before the computer sleeps the simulated brick's outputs stop too, its link kept.
TEST(ChosenBrickTest, SleepStopsTheSimulatedBricksOutputs)
{
    // Default options choose the simulated brick; the cast to a reference throws, and so fails the
    // test, if they ever choose another.
    dorvane::ChosenBrick chosen(StartOptions{});
    auto& simulated = dynamic_cast<dorvane::SimulatedBrick&>(chosen.control());
    // The link opens only on a port that answers, so it is set before OpenLink.
    simulated.put_ComPortNo(dorvane::SimulatedBrick::kAnsweringPort);
    ASSERT_TRUE(simulated.OpenLink());
    // Switches on outputs 0 and 2; the loop below checks the whole range, so an output switched on
    // by the stop itself would show too.
    ASSERT_TRUE(simulated.MotorsOn(u"02"));
    chosen.StopForSleep();
    for (std::size_t output = 0; output < dorvane::kOutputCount; ++output)
        EXPECT_FALSE(simulated.output(output).on) << output;
    // Still the answering port: the stop has left the link open.
    EXPECT_EQ(simulated.linkPort(), dorvane::SimulatedBrick::kAnsweringPort);
}

}  // namespace
