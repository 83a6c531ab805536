/*
 * Turns the program's arguments into StartOptions, or into a text and exit code that end the run.
 * ProgramOptions builds one table from the platform's rules, which both Parse and HelpText use, so
 * the options accepted and those listed agree. Parse sorts the arguments without judging their
 * values; ParseError then rejects what could not be read, and the Read functions check the values
 * and fill in StartOptions. They run in a fixed order, stop at the first error, and lean on one
 * another's results.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cstddef>

#include "board/TcpAddress.h"
#include "cli/ExitCodes.h"
#include "core/BrickControl.h"
#include "text/Printable.h"

namespace dorvane {

// The description goes into the help as it stands, so its line breaks are set by hand; the
// options' texts are wrapped by OptionHelp. An empty portsFound or wiringFileDefault drops that
// part of the help. defaultBrick is also the one kind that --brick takes besides board.
const CommandLineRules kLinuxCommandLine{
    .defaultBrick = BrickKind::Simulated,
    .virtualStick = true,
    .qtOptions = true,
    .deviceExample = "/dev/ttyACM0",
    .description = "Drives a two-motor brick vehicle with a joystick. The brick is a simulated\n"
                   "one, shown with its vehicle in the Brick window beside the main one, or a\n"
                   "board running StandardFirmata on a serial port.\n"
                   "Qt's standard options, such as -platform, -style and -qwindowgeometry, work\n"
                   "as in any Qt program.",
    .brickHelp = "The brick to drive: simulated (the default), or board, an Arduino-class board running "
                 "StandardFirmata.",
    .portHelp = "The serial device",
    .portsFound = "",
    .wiringFileDefault = "",
    .windowsNames = false,
    .helpLayout = HelpLayout::Columns,
};

// No text here has line breaks, as the Paragraphs layout does not wrap. With qtOptions off, an
// argument such as -platform is an unknown option.
const CommandLineRules kWindowsCommandLine{
    .defaultBrick = BrickKind::Control,
    .virtualStick = false,
    .qtOptions = false,
    .deviceExample = "COM5",
    .description = "Drives a two-motor brick vehicle with a joystick. The brick is the brick "
                   "control, or a board running StandardFirmata on a COM port or the network.",
    .brickHelp = "The brick to drive: control, the brick control (the default), or board, an Arduino-class "
                 "board running StandardFirmata.",
    .portHelp = "The COM port, such as COM5",
    .portsFound = "Without --port, ports 1 to 4 are the COM ports that Windows lists, COM3 before COM10.",
    .wiringFileDefault = "%APPDATA%\\Dorvane Joystick\\board.conf",
    .windowsNames = true,
    .helpLayout = HelpLayout::Paragraphs,
};

namespace {

// How Qt takes an option's value: as the next argument, or also after '='.
enum class QtValue { None, Next, Either };

struct QtOption {
    // Without its dashes, which Parse cuts off before it compares.
    std::string_view name;
    QtValue value;
};

// The options the application object takes out of argv itself, with one dash or
// two: QGuiApplication's, QApplication's, and those of the X11 platform, Linux's
// usual one.
constexpr QtOption kQtOptions[] = {
    {"platform", QtValue::Next},
    {"platformpluginpath", QtValue::Next},
    {"platformtheme", QtValue::Next},
    {"plugin", QtValue::Next},
    {"qwindowgeometry", QtValue::Next},
    {"qwindowicon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},
    {"reverse", QtValue::None},
    {"session", QtValue::Next},
    {"testability", QtValue::None},
    {"style", QtValue::Either},
    {"stylesheet", QtValue::Either},
    {"widgetcount", QtValue::None},
    {"display", QtValue::Next},
    {"name", QtValue::Next},
    {"visual", QtValue::Next},
    {"nograb", QtValue::None},
    {"dograb", QtValue::None},
    {"geometry", QtValue::Next},
    {"title", QtValue::Next},
    {"icon", QtValue::Next},
};

// Qt stands for every entry of kQtOptions; Given::qt then tells which one it was.
enum class Option { Help, Version, VirtualStick, Brick, Port, Baud, BoardConfig, EnableButton, Qt };

// An option as the help lists it.
struct Listed {
    Option option;
    // Without dashes: the help puts one before a single letter and two before a longer name, while
    // Parse takes either form for both.
    std::vector<std::string_view> names;
    std::string_view valueName;  // empty: takes no value
    std::string description;
};

std::string Number(long long n) { return std::to_string(n); }

// Changes ASCII letters alone, whatever the locale: 'Q' gives 'q', and other characters stay as
// they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An option left out here is unknown to Parse as well as missing from the help. A value name does
// more than label the help: it makes Parse demand a value. A new option also needs code that reads
// it from Parsed.
std::vector<Listed> ProgramOptions(const CommandLineRules& rules)
{
    std::vector<Listed> options{
        {Option::Help, {"h", "help"}, {}, "Show this help and exit."},
        {Option::Version, {"v", "version"}, {}, "Show the version and exit."},
    };
    if (rules.virtualStick) {
        options.push_back({Option::VirtualStick, {"virtual-stick"}, {},
                           "Drive with an on-screen stick in the Brick window, read as the first joystick."});
    }
    options.push_back({Option::Brick, {"brick"}, "kind", std::string(rules.brickHelp)});
    // The numbers come from the same constants that ReadPorts uses in its own messages, so the
    // help and the errors agree.
    std::string port = std::string(rules.portHelp) + ", or tcp://HOST[:PORT] for a board on the network (port " +
                       Number(TcpAddress::kDefaultPort) +
                       " if none is given), that a port stands for, for the board brick: the first --port is port " +
                       Number(kFirstComPort) + ", the next port " + Number(kFirstComPort + 1) + ", up to port " +
                       Number(kLastComPort) + ".";
    if (!rules.portsFound.empty())
        port += " " + std::string(rules.portsFound);
    options.push_back({Option::Port, {"port"}, "device", port});
    options.push_back({Option::Baud, {"baud"}, "rate",
                       "The serial devices' rate, for the board brick (default " + Number(kFirmataBaud) + ")."});
    std::string wiring = "The board's wiring file, for the board brick: the pins each output drives";
    wiring += rules.wiringFileDefault.empty() ? "." : " (default " + std::string(rules.wiringFileDefault) + ").";
    options.push_back({Option::BoardConfig, {"board-config"}, "file", wiring});
    options.push_back({Option::EnableButton, {"enable-button"}, "n",
                       "Drive only while this joystick button is held, a dead man's switch: button " +
                           Number(kFirstEnableButton) + " to " + Number(kLastEnableButton) +
                           ", as the joystick numbers them. Released, the stick counts as centred. Buttons 1 to " +
                           Number(kButtonCount) + " work as always."});
    return options;
}

// One option of the help: its names, then its description wrapped beside them,
// as Qt's own parser lays it out.
std::string OptionHelp(const std::string& names, std::size_t width, const std::string& description)
{
    constexpr std::string_view kIndent = "  ";
    // What is left for the description after the indent, the names and one space: with a width of
    // 20, 79 - 23 = 56. HelpText keeps width at 50 or less, so the unsigned subtraction cannot
    // wrap round.
    const std::size_t most = 79 - (kIndent.size() + width + 1);
    std::string text;
    std::size_t nameAt = 0;
    // Gives the next piece of the names, padded to the full width. Once they are used up it gives
    // blanks, which keep the description's later lines in their column.
    const auto nextNames = [&] {
        std::string section = names.substr(std::min(nameAt, names.size()), width);
        nameAt += section.size();
        section.resize(std::max(section.size(), width), ' ');
        return section;
    };
    std::size_t lineStart = 0;
    std::size_t x = 0;
    constexpr std::size_t kNone = std::string::npos;
    std::size_t lastBreakable = kNone;
    const std::size_t size = description.size();
    for (std::size_t i = 0; i < size; ++i) {
        ++x;
        const char c = description[i];
        if (c == ' ' || c == '\n')
            lastBreakable = i;
        std::size_t breakAt = kNone;
        std::size_t nextLineStart = 0;
        // The line is too long, so it ends at its last space or newline. With most at 10, "drive
        // the brick" passes the limit at the 'b', the 11th character; the last space is at index
        // 9, so the line is "drive the" and the next starts at index 10.
        if (x > most && lastBreakable != kNone) {
            breakAt = lastBreakable;
            nextLineStart = lastBreakable + 1;
        } else if ((x > most - 1 && lastBreakable == kNone) || i == size - 1) {
            breakAt = i + 1;
            nextLineStart = i + 1;
        } else if (c == '\n') {
            // The newline itself is dropped, as each line written gets its own.
            breakAt = i;
            nextLineStart = i + 1;
        }
        if (breakAt != kNone) {
            text += std::string(kIndent) + nextNames() + ' ' + description.substr(lineStart, breakAt - lineStart) + '\n';
            x = 0;
            lastBreakable = kNone;
            lineStart = nextLineStart;
            if (lineStart < size && description[lineStart] == ' ')
                ++lineStart;
            i = lineStart;
        }
    }
    // Names longer than the description's lines left room for go on by themselves; for an empty
    // description, this writes all of them.
    for (; nameAt < names.size(); nameAt += width)
        text += std::string(kIndent) + names.substr(nameAt, width) + '\n';
    return text;
}

// The names are put together first, because the column's width depends on the longest. The usage
// line shows the command as it was typed, with its path, unlike the error messages, which use
// ProgramName.
std::string HelpText(const std::string& invokedAs, const CommandLineRules& rules, const std::vector<Listed>& options)
{
    std::vector<std::string> names;
    std::size_t longest = 0;
    for (const Listed& listed : options) {
        std::string shown;
        // The names {"h", "help"} become "-h, --help", and with a value name an option reads like
        // "--baud <rate>".
        for (const std::string_view name : listed.names)
            shown += (shown.empty() ? "" : ", ") + std::string(name.size() == 1 ? "-" : "--") + std::string(name);
        if (!listed.valueName.empty())
            shown += " <" + std::string(listed.valueName) + ">";
        longest = std::max(longest, shown.size());
        names.push_back(std::move(shown));
    }
    std::string text = "Usage: " + invokedAs + " [options]\n" + std::string(rules.description) + "\n\nOptions:\n";
    if (rules.helpLayout == HelpLayout::Paragraphs) {
        for (std::size_t i = 0; i < options.size(); ++i)
            text += (i == 0 ? "" : "\n") + names[i] + "\n" + options[i].description + "\n";
        return text;
    }
    // One more than the longest, but at most 50: a longest of 27 gives 28, while names beyond 50
    // characters run on over several lines.
    const std::size_t width = std::min<std::size_t>(50, longest + 1);
    for (std::size_t i = 0; i < options.size(); ++i)
        text += OptionHelp(names[i], width, options[i].description);
    return text;
}

// The program's name in its texts: the file name it was started under.
std::string ProgramName(const std::string& invokedAs, const CommandLineRules& rules)
{
    // Under the Windows rules "C:\Apps\Drive.EXE" becomes "Drive": either slash ends the folder
    // part, and the ending is compared without regard to case.
    const std::size_t slash = invokedAs.find_last_of(rules.windowsNames ? "/\\" : "/");
    std::string name = slash == std::string::npos ? invokedAs : invokedAs.substr(slash + 1);
    // More than four characters, so that a file called just ".exe" keeps its name.
    if (rules.windowsNames && name.size() > 4) {
        std::string ending = name.substr(name.size() - 4);
        std::ranges::transform(ending, ending.begin(), Lower);
        if (ending == ".exe")
            name.resize(name.size() - 4);
    }
    return name;
}

// What was typed, quoted in an error: a few dozen characters at most, with
// anything a terminal would not show as it is escaped.
std::string Quoted(std::string_view typed) { return text::Printable(typed, 40); }

struct Given {
    Option option;
    std::string typed;  // as on the command line, without any "=value"
    // True for any '=', even with nothing after it, as in "--port=".
    bool attachedValue = false;
    std::string value{};
    // Null for the program's own options; otherwise it points into kQtOptions, which lasts as long
    // as the program.
    const QtOption* qt = nullptr;
};

struct Parsed {
    // In the order typed, which numbers the ports and lets the last of a repeated option count.
    std::vector<Given> given;
    std::vector<std::string> unknown;  // as typed
    std::string valueError;  // the last one
    std::vector<std::string> positional;

    bool Has(Option option) const
    {
        return std::ranges::any_of(given, [&](const Given& g) { return g.option == option; });
    }
    std::vector<std::string> ValuesOf(Option option) const
    {
        std::vector<std::string> values;
        for (const Given& g : given) {
            if (g.option == option)
                values.push_back(g.value);
        }
        return values;
    }
};

// The arguments less what QCoreApplication takes out before anyone else reads
// them: its QML debugger's option, wherever it stands.
std::vector<std::string> LessCoreOptions(const std::vector<std::string>& arguments)
{
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Shortening this view folds "--" into "-" for the comparisons; the argument itself is
        // kept as typed. Index 0 is the program's name and is passed through.
        std::string_view argument = arguments[i];
        if (i > 0 && argument.starts_with("--"))
            argument.remove_prefix(1);
        if (i > 0 && argument.starts_with("-qmljsdebugger="))
            continue;
        // The value goes with its option. As the last argument the option has none and is kept, so
        // Parse reports it as unknown.
        if (i > 0 && argument == "-qmljsdebugger" && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        kept.push_back(arguments[i]);
    }
    return kept;
}

// Reads the options as Qt's parser does, with one dash or two ("-platform",
// never "-p -l -a ..."): a value after '=' or as the next argument, whatever
// it starts with; "--" ends the options.
Parsed Parse(const std::vector<std::string>& arguments, const CommandLineRules& rules,
             const std::vector<Listed>& options)
{
    Parsed parsed;
    bool positionalOnly = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" are positional too.
        if (positionalOnly || argument.size() < 2 || argument.front() != '-') {
            parsed.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            positionalOnly = true;
            continue;
        }
        const std::size_t dashes = argument.starts_with("--") ? 2 : 1;
        // For "--port=COM5", dashes is 2 and equals is 6: the name is the four characters between
        // them, and the value starts at index 7.
        const std::size_t equals = argument.find('=', dashes);
        const std::string name = argument.substr(dashes, equals == std::string::npos ? std::string::npos : equals - dashes);
        Given given{Option::Qt, argument.substr(0, dashes + name.size()), equals != std::string::npos};
        bool takesValue = false;
        bool known = false;
        for (const Listed& listed : options) {
            if (std::ranges::find(listed.names, name) != listed.names.end()) {
                given.option = listed.option;
                takesValue = !listed.valueName.empty();
                known = true;
            }
        }
        // Qt's names are tried after the program's own, so a name in both tables would be the
        // program's.
        if (!known && rules.qtOptions) {
            for (const QtOption& qt : kQtOptions) {
                if (qt.name == name) {
                    given.qt = &qt;
                    takesValue = qt.value != QtValue::None;
                    known = true;
                }
            }
        }
        // Reading goes on, so an unknown option's value may end up among the positional arguments.
        // ParseError looks at unknown options first and so names the cause.
        if (!known) {
            parsed.unknown.push_back(given.typed);
            continue;
        }
        if (takesValue && !given.attachedValue) {
            if (i + 1 == arguments.size()) {
                parsed.valueError = "Missing value after '" + Quoted(argument) + "'.";
                break;
            }
            // Taken even if it looks like an option: "--port --baud" asks for a port named
            // "--baud".
            given.value = arguments[++i];
        } else if (takesValue) {
            given.value = argument.substr(equals + 1);
        } else if (given.attachedValue) {
            // Options without a value refuse even an empty one, as in "--help=".
            parsed.valueError = "Unexpected value after '" + Quoted(given.typed) + "'.";
            continue;
        }
        parsed.given.push_back(std::move(given));
    }
    return parsed;
}

// What makes the arguments unreadable as a whole: an unknown option, a missing
// value, a stray argument, or a Qt option in a form Qt would not take, and so
// would silently leave.
std::optional<std::string> ParseError(const Parsed& parsed)
{
    if (!parsed.unknown.empty())
        return "Unknown option '" + Quoted(parsed.unknown.front()) + "'.";
    if (!parsed.valueError.empty())
        return parsed.valueError;
    if (!parsed.positional.empty())
        return "Unexpected argument '" + Quoted(parsed.positional.front()) + "'.";
    for (const Given& given : parsed.given) {
        // So "-platform=xcb" is refused, while "-style=fusion" passes, as its entry allows either
        // form.
        if (given.qt && given.qt->value == QtValue::Next && given.attachedValue)
            return "Qt takes the value of '" + Quoted(given.typed) + "' as the next argument, not after '='.";
    }
    return std::nullopt;
}

// These names are both what --brick is compared with and what its error message offers.
std::string_view BrickName(BrickKind kind)
{
    switch (kind) {
    case BrickKind::Simulated:
        return "simulated";
    case BrickKind::Control:
        return "control";
    case BrickKind::Board:
        return "board";
    }
    return {};
}

// Like the other Read functions, returns the error's text, or nothing if all is well. It must run
// before ReadEnableButton, which relies on start.virtualStick.
std::optional<std::string> ReadBrick(const Parsed& parsed, const CommandLineRules& rules, StartOptions& start)
{
    start.virtualStick = parsed.Has(Option::VirtualStick);
    start.brick = rules.defaultBrick;
    const std::vector<std::string> bricks = parsed.ValuesOf(Option::Brick);
    if (!bricks.empty()) {
        // The last --brick counts. Just the platform's default and board are taken, so "control"
        // is an error under the Linux rules although BrickName knows it.
        if (bricks.back() == BrickName(BrickKind::Board))
            start.brick = BrickKind::Board;
        else if (bricks.back() != BrickName(rules.defaultBrick))
            return "Unknown brick '" + Quoted(bricks.back()) + "': choose " + std::string(BrickName(rules.defaultBrick)) +
                   " or board.";
    }
    if (start.brick != BrickKind::Board) {
        // They would be ignored, and the user would drive something other than they meant.
        for (const auto& [option, name] : {std::pair{Option::Port, "--port"}, std::pair{Option::BoardConfig, "--board-config"},
                                           std::pair{Option::Baud, "--baud"}}) {
            // The order of the list decides which option is named: with both --baud and --port
            // given, the message is about --port.
            if (parsed.Has(option))
                return std::string(name) + " is for the board brick: add --brick board.";
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReadPorts(const Parsed& parsed, const CommandLineRules& rules, StartOptions& start)
{
    const std::vector<std::string> devices = parsed.ValuesOf(Option::Port);
    // Counted before any is looked at, so too many ports is the error reported even if one of them
    // is also malformed.
    if (devices.size() > kComPortCount)
        return "Too many --port options (" + Number(static_cast<long long>(devices.size())) + "): the brick has ports " +
               Number(kFirstComPort) + " to " + Number(kLastComPort) + ".";
    for (auto device = devices.cbegin(); device != devices.cend(); ++device) {
        if (device->empty())
            return "--port needs a serial device, such as " + std::string(rules.deviceExample) + ".";
        // Something written as a network address but malformed is refused here instead of passing
        // for a serial device's name.
        if (NamesTcpAddress(*device) && !ParseTcpAddress(*device))
            return "--port '" + text::Printable(*device) +
                   "' is no network address: give tcp://HOST or tcp://HOST:PORT (an IPv6 address in brackets, "
                   "tcp://[::1]:" + Number(TcpAddress::kDefaultPort) + ").";
        // Under the Windows rules "COM5" and "com5" are the same port; otherwise case matters, as
        // it does in Linux paths.
        const auto same = [&](const std::string& other) {
            return rules.windowsNames ? std::ranges::equal(other, *device, {}, Lower, Lower) : other == *device;
        };
        // Searches just the devices before this one, so it cannot find itself; the second of a
        // pair is the one reported.
        if (std::find_if(devices.cbegin(), device, same) != device)
            return "--port names '" + text::Printable(*device) + "' twice.";
        // The position gives the port number: the first entry is for port kFirstComPort, the next
        // for the one after it.
        start.ports.push_back(*device);
    }
    return std::nullopt;
}

// A whole number as the user may write one: white space around it and a sign
// are taken.
std::optional<int> Integer(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return std::nullopt;
    // For " -5 ", first is 1 and the last kept index is 2, which leaves "-5"; the sign is noted
    // and removed, and 5 is negated at the end.
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    // Nine digits reach 999999999 at most, which fits an int of 32 bits, so stoi cannot throw.
    // Leading zeros count towards the nine, and a second sign fails as a non-digit.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    return negative ? -value : value;
}

std::optional<std::string> ReadBaud(const Parsed& parsed, StartOptions& start)
{
    const std::vector<std::string> rates = parsed.ValuesOf(Option::Baud);
    // Without --baud, start keeps the rate it was created with.
    if (rates.empty())
        return std::nullopt;
    // Just the last --baud is read; an earlier one is not checked, even if it is no number.
    const std::optional<int> baud = Integer(rates.back());
    if (baud && IsSerialBaud(*baud)) {
        start.baud = *baud;
        return std::nullopt;
    }
    std::string choices;
    for (const int each : kSerialBauds)
        choices += (choices.empty() ? "" : ", ") + Number(each);
    return "Unknown --baud '" + Quoted(rates.back()) + "': choose one of " + choices + ".";
}

// The file is only named here: it is read once, with the wiring, where every
// way it can fail is told in one line.
std::optional<std::string> ReadBoardConfig(const Parsed& parsed, StartOptions& start)
{
    const std::vector<std::string> files = parsed.ValuesOf(Option::BoardConfig);
    if (files.empty())
        return std::nullopt;
    // An empty name is refused here, so that it cannot pass for a request for some file.
    if (files.back().empty())
        return "--board-config needs a file.";
    start.boardConfig = files.back();
    return std::nullopt;
}

std::optional<std::string> ReadEnableButton(const Parsed& parsed, StartOptions& start)
{
    const std::vector<std::string> buttons = parsed.ValuesOf(Option::EnableButton);
    if (buttons.empty())
        return std::nullopt;
    const std::optional<int> button = Integer(buttons.back());
    // The range is checked on the full int, before the cast to 16 bits below could change the
    // value.
    if (!button || *button < kFirstEnableButton || *button > kLastEnableButton)
        return "Unknown --enable-button '" + Quoted(buttons.back()) + "': choose a button from " +
               Number(kFirstEnableButton) + " to " + Number(kLastEnableButton) + " (buttons 1 to " +
               Number(kButtonCount) + " send commands).";
    // The on-screen stick has no button beyond the fourth: it could never drive.
    if (start.virtualStick)
        return "--enable-button is for a joystick: the on-screen stick has buttons 1 to " + Number(kButtonCount) +
               " only.";
    start.enableButton = static_cast<std::int16_t>(*button);
    return std::nullopt;
}

}  // namespace

// Nothing is printed here: the caller gets either the options to start with or the text and exit
// code to end with.
std::variant<StartOptions, CommandLineEnd> ParseCommandLine(const std::vector<std::string>& arguments,
                                                            const CommandLineRules& rules, std::string_view version)
{
    // With no arguments at all, not even a program name, the name is empty and the defaults apply.
    const std::string invokedAs = arguments.empty() ? std::string() : arguments.front();
    const std::string program = ProgramName(invokedAs, rules);
    const std::vector<Listed> options = ProgramOptions(rules);
    // Under rules without Qt options the debugger's option is not taken out, and so is reported as
    // unknown.
    const Parsed parsed = Parse(rules.qtOptions ? LessCoreOptions(arguments) : arguments, rules, options);

    StartOptions start;
    std::optional<std::string> error = ParseError(parsed);
    // Each step runs only if none before it failed, so one error is shown at a time. What start
    // holds after an error is dropped.
    if (!error)
        error = ReadBrick(parsed, rules, start);
    if (!error)
        error = ReadPorts(parsed, rules, start);
    if (!error)
        error = ReadBaud(parsed, start);
    if (!error)
        error = ReadBoardConfig(parsed, start);
    if (!error)
        error = ReadEnableButton(parsed, start);
    // Errors come before --help and --version: "--help --bogus" gives the error, followed by the
    // help, and the exit code for bad arguments.
    if (error)
        return CommandLineEnd{kExitBadArguments, program + ": " + *error + "\n" + HelpText(invokedAs, rules, options)};
    // Tested before --version, so help is shown when both are given.
    if (parsed.Has(Option::Help))
        return CommandLineEnd{kExitSuccess, HelpText(invokedAs, rules, options)};
    if (parsed.Has(Option::Version))
        return CommandLineEnd{kExitSuccess, program + " " + std::string(version) + "\n"};
    return start;
}

}  // namespace dorvane
