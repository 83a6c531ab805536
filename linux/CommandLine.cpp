#include "linux/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "board/TcpAddress.h"
#include "text/Printable.h"

#include "linux/ExitCodes.h"

namespace dorvane {

namespace {

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// How Qt takes an option's value: as the next argument, or also after '='.
enum class QtValue { None, Next, Either };

struct QtOption {
    const char* name;
    QtValue value;
};

// The options the application object takes out of argv itself, with one dash or
// two: QGuiApplication's, QApplication's, and those of the X11 platform, Linux's
// usual one. QCoreApplication's own -qmljsdebugger never reaches the parser.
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

struct TypedOption {
    QString typed;  // as on the command line, without any "=value"
    QString name;
    bool attachedValue = false;
    // Its value's bytes as the system gave them, which the parser's text may
    // not keep: a file name need not be UTF-8.
    std::string value;
};

// The options as typed, in order, with their values, after '=' or as the next
// argument; the parser reads them the same way.
QList<TypedOption> TypedOptions(const std::vector<std::string>& arguments, const QStringList& namesWithValues)
{
    QList<TypedOption> options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--")
            break;
        if (argument.size() < 2 || argument.front() != '-')
            continue;
        TypedOption option;
        const std::size_t equals = argument.find('=');
        option.attachedValue = equals != std::string::npos;
        option.typed = QString::fromLocal8Bit(argument.substr(0, equals));
        option.name = option.typed.mid(option.typed.startsWith(QLatin1String("--")) ? 2 : 1);
        if (option.attachedValue)
            option.value = argument.substr(equals + 1);
        else if (namesWithValues.contains(option.name) && i + 1 < arguments.size())
            option.value = arguments[++i];
        options.append(option);
    }
    return options;
}

// The values given to an option, as their bytes, in order.
std::vector<std::string> ValuesOf(const QList<TypedOption>& typed, const QCommandLineOption& option)
{
    std::vector<std::string> values;
    for (const TypedOption& given : typed) {
        if (option.names().contains(given.name))
            values.push_back(given.value);
    }
    return values;
}

QString Shown(const std::string& path) { return QString::fromStdString(text::Printable(path)); }

// What was typed, quoted in an error: a few dozen characters at most, with
// anything a terminal would not show as it is escaped.
QString Quoted(const QString& typed) { return QString::fromStdString(text::Printable(typed.toStdString(), 40)); }

// A Qt option written in a form Qt would not take, and so would silently leave.
std::optional<QString> QtOptionFormError(const TypedOption& option)
{
    for (const QtOption& qt : kQtOptions) {
        if (option.name != QLatin1String(qt.name))
            continue;
        if (qt.value == QtValue::Next && option.attachedValue)
            return QStringLiteral("Qt takes the value of '%1' as the next argument, not after '='.").arg(Quoted(option.typed));
    }
    return std::nullopt;
}

// The program's own options, as the help lists them.
struct ProgramOptions {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption virtualStick{
        QStringLiteral("virtual-stick"),
        QStringLiteral("Drive with an on-screen stick in the Brick window, read as the first joystick.")};
    QCommandLineOption brick{
        QStringLiteral("brick"),
        QStringLiteral("The brick to drive: simulated (the default), or board, an Arduino-class "
                       "board running StandardFirmata."),
        QStringLiteral("kind"), QStringLiteral("simulated")};
    QCommandLineOption port{
        QStringLiteral("port"),
        QStringLiteral("The serial device, or tcp://HOST[:PORT] for a board on the network (port "
                       "%1 if none is given), that a port stands for, for the board brick: the first "
                       "--port is port %2, the next port %3, up to port %4.")
            .arg(TcpAddress::kDefaultPort)
            .arg(kFirstComPort)
            .arg(kFirstComPort + 1)
            .arg(kLastComPort),
        QStringLiteral("device")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            QStringLiteral("The serial devices' rate, for the board brick (default %1).")
                                .arg(kFirmataBaud),
                            QStringLiteral("rate")};
    QCommandLineOption boardConfig{
        QStringLiteral("board-config"),
        QStringLiteral("The board's wiring file, for the board brick: the pins each output drives."),
        QStringLiteral("file")};
};

// The parser with the program's options and, hidden from the help, Qt's. Answers
// the names of the options that take a value.
QStringList SetUpParser(QCommandLineParser& parser, const ProgramOptions& options)
{
    // As every Qt program: "-platform", not "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Drives a two-motor brick vehicle with a joystick. The brick is a simulated\n"
        "one, shown with its vehicle in the Brick window beside the main one, or a\n"
        "board running StandardFirmata on a serial port.\n"
        "Qt's standard options, such as -platform, -style and -qwindowgeometry, work\n"
        "as in any Qt program."));
    parser.addOptions(
        {options.help, options.version, options.virtualStick, options.brick, options.port, options.baud,
         options.boardConfig});

    QStringList namesWithValues{options.brick.names() + options.port.names() + options.baud.names() +
                                options.boardConfig.names()};
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.value != QtValue::None) {
            option.setValueName(QStringLiteral("value"));
            namesWithValues.append(option.names());
        }
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    return namesWithValues;
}

// What makes the arguments unreadable as a whole: an unknown option, a missing
// value, a stray argument, or a Qt option in a form Qt would not take.
std::optional<QString> ParseError(QCommandLineParser& parser, const QStringList& arguments,
                                  const QList<TypedOption>& typed)
{
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return parser.errorText();
        const auto named = std::find_if(typed.cbegin(), typed.cend(),
                                        [&](const TypedOption& option) { return option.name == unknown.constFirst(); });
        return QStringLiteral("Unknown option '%1'.").arg(Quoted(named != typed.cend() ? named->typed : unknown.constFirst()));
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(Quoted(parser.positionalArguments().constFirst()));
    for (const TypedOption& option : typed) {
        if (const std::optional<QString> error = QtOptionFormError(option))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> ReadBrick(const QCommandLineParser& parser, const ProgramOptions& options, StartOptions& start)
{
    start.virtualStick = parser.isSet(options.virtualStick);
    const QString brickKind = parser.value(options.brick);
    if (brickKind == QLatin1String("board"))
        start.brick = BrickKind::Board;
    else if (brickKind != QLatin1String("simulated"))
        return QStringLiteral("Unknown brick '%1': choose simulated or board.").arg(Quoted(brickKind));
    if (start.brick == BrickKind::Simulated) {
        // They would be ignored, and the user would drive something other than they meant.
        if (parser.isSet(options.port))
            return QStringLiteral("--port is for the board brick: add --brick board.");
        if (parser.isSet(options.boardConfig))
            return QStringLiteral("--board-config is for the board brick: add --brick board.");
        if (parser.isSet(options.baud))
            return QStringLiteral("--baud is for the board brick: add --brick board.");
    }
    return std::nullopt;
}

std::optional<QString> ReadPorts(const QList<TypedOption>& typed, const ProgramOptions& options, StartOptions& start)
{
    const std::vector<std::string> devices = ValuesOf(typed, options.port);
    if (devices.size() > kComPortCount)
        return QStringLiteral("Too many --port options (%1): the brick has ports %2 to %3.")
            .arg(devices.size())
            .arg(kFirstComPort)
            .arg(kLastComPort);
    for (auto device = devices.cbegin(); device != devices.cend(); ++device) {
        if (device->empty())
            return QStringLiteral("--port needs a serial device, such as /dev/ttyACM0.");
        if (NamesTcpAddress(*device) && !ParseTcpAddress(*device))
            return QStringLiteral("--port '%1' is no network address: give tcp://HOST or tcp://HOST:PORT "
                                  "(an IPv6 address in brackets, tcp://[::1]:%2).")
                .arg(Shown(*device), QString::number(TcpAddress::kDefaultPort));
        if (std::find(devices.cbegin(), device, *device) != device)
            return QStringLiteral("--port names '%1' twice.").arg(Shown(*device));
        start.ports.push_back(*device);
    }
    return std::nullopt;
}

std::optional<QString> ReadBaud(const QCommandLineParser& parser, const ProgramOptions& options, StartOptions& start)
{
    if (!parser.isSet(options.baud))
        return std::nullopt;
    bool number = false;
    const QString rate = parser.value(options.baud);
    start.baud = rate.toInt(&number);
    if (number && IsSerialBaud(start.baud))
        return std::nullopt;
    QStringList rates;
    for (int each : kSerialBauds)
        rates.append(QString::number(each));
    return QStringLiteral("Unknown --baud '%1': choose one of %2.")
        .arg(Quoted(rate), rates.join(QStringLiteral(", ")));
}

// The file is only named here: it is read once, with the wiring, where every
// way it can fail is told in one line.
std::optional<QString> ReadBoardConfig(const QList<TypedOption>& typed, const ProgramOptions& options,
                                       StartOptions& start)
{
    const std::vector<std::string> files = ValuesOf(typed, options.boardConfig);
    if (files.empty())
        return std::nullopt;
    if (files.back().empty())
        return QStringLiteral("--board-config needs a file.");
    start.boardConfig = std::filesystem::path(files.back());
    return std::nullopt;
}

// Asking for help or the version is answered even beside other options, but
// not beside a bad one: that is reported first.
std::optional<int> AnswerHelpOrVersion(const QCommandLineParser& parser, const ProgramOptions& options,
                                       const QString& program)
{
    if (parser.isSet(options.help)) {
        Print(stdout, parser.helpText());
        return kExitSuccess;
    }
    if (parser.isSet(options.version)) {
        Print(stdout, program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return kExitSuccess;
    }
    return std::nullopt;
}

int Fail(const QString& program, const QCommandLineParser& parser, const QString& error)
{
    Print(stderr, program + QStringLiteral(": ") + error + QLatin1Char('\n') + parser.helpText());
    return kExitBadArguments;
}

}  // namespace

std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[])
{
    // Only for the program's name in the texts; the real application object
    // comes after, and only if the program runs. The probe takes its own options
    // out of the list it is given, so it gets a copy: argv stays whole for that one.
    std::vector<char*> probeArgv(argv, argv + argc);
    probeArgv.push_back(nullptr);
    int probeArgc = argc;
    const QCoreApplication probe(probeArgc, probeArgv.data());
    const QString program = QCoreApplication::applicationName();
    // The probe's list, less its own options: the parser reads the text, the
    // values are taken from the bytes.
    const std::vector<std::string> given(probeArgv.begin(), probeArgv.begin() + probeArgc);
    QStringList arguments;
    for (const std::string& argument : given)
        arguments.append(QString::fromLocal8Bit(argument));

    QCommandLineParser parser;
    const ProgramOptions options;
    const QList<TypedOption> typed = TypedOptions(given, SetUpParser(parser, options));

    StartOptions start;
    if (const std::optional<QString> error = ParseError(parser, arguments, typed))
        return Fail(program, parser, *error);
    if (const std::optional<QString> error = ReadBrick(parser, options, start))
        return Fail(program, parser, *error);
    if (const std::optional<QString> error = ReadPorts(typed, options, start))
        return Fail(program, parser, *error);
    if (const std::optional<QString> error = ReadBaud(parser, options, start))
        return Fail(program, parser, *error);
    if (const std::optional<QString> error = ReadBoardConfig(typed, options, start))
        return Fail(program, parser, *error);
    if (const std::optional<int> answer = AnswerHelpOrVersion(parser, options, program))
        return *answer;
    return start;
}

}  // namespace dorvane
