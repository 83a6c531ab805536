#include "linux/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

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
};

// The options as typed, in order, leaving out the values given as the next
// argument; the parser reads them the same way.
QList<TypedOption> TypedOptions(const QStringList& arguments, const QStringList& namesWithValues)
{
    QList<TypedOption> options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        TypedOption option;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        option.attachedValue = equals >= 0;
        option.typed = argument.left(equals);
        option.name = option.typed.mid(option.typed.startsWith(QLatin1String("--")) ? 2 : 1);
        if (!option.attachedValue && namesWithValues.contains(option.name))
            ++i;
        options.append(option);
    }
    return options;
}

// A Qt option written in a form Qt would not take, and so would silently leave.
std::optional<QString> QtOptionFormError(const TypedOption& option)
{
    for (const QtOption& qt : kQtOptions) {
        if (option.name != QLatin1String(qt.name))
            continue;
        if (qt.value == QtValue::Next && option.attachedValue)
            return QStringLiteral("Qt takes the value of '%1' as the next argument, not after '='.").arg(option.typed);
    }
    return std::nullopt;
}

std::optional<QString> CheckBoardConfig(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the board's wiring file '%1': %2.").arg(fileName, file.errorString());
    return std::nullopt;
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
    const QStringList arguments = QCoreApplication::arguments();

    QCommandLineParser parser;
    // As every Qt program: "-platform", not "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Drives a two-motor brick vehicle with a joystick. The brick is a simulated\n"
        "one, shown with its vehicle in the Brick window beside the main one, or a\n"
        "board running StandardFirmata on a serial port.\n"
        "Qt's standard options, such as -platform, -style and -qwindowgeometry, work\n"
        "as in any Qt program."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption virtualStick(
        QStringLiteral("virtual-stick"),
        QStringLiteral("Drive with an on-screen stick in the Brick window, read as the first joystick."));
    const QCommandLineOption brick(
        QStringLiteral("brick"),
        QStringLiteral("The brick to drive: simulated (the default), or board, an Arduino-class "
                       "board running StandardFirmata."),
        QStringLiteral("kind"), QStringLiteral("simulated"));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The serial device that a port stands for, for the board brick: the first "
                       "--port is port %1, the next port %2, up to port %3.")
            .arg(kFirstComPort)
            .arg(kFirstComPort + 1)
            .arg(kLastComPort),
        QStringLiteral("device"));
    const QCommandLineOption boardConfig(
        QStringLiteral("board-config"),
        QStringLiteral("The board's wiring file, for the board brick: the pins each output drives."),
        QStringLiteral("file"));
    parser.addOptions({help, version, virtualStick, brick, port, boardConfig});

    QStringList namesWithValues{brick.names() + port.names() + boardConfig.names()};
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.value != QtValue::None) {
            option.setValueName(QStringLiteral("value"));
            namesWithValues.append(option.names());
        }
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QList<TypedOption> typed = TypedOptions(arguments, namesWithValues);

    auto fail = [&](const QString& error) {
        Print(stderr, program + QStringLiteral(": ") + error + QLatin1Char('\n') + parser.helpText());
        return kExitBadArguments;
    };

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return fail(parser.errorText());
        const auto named = std::find_if(typed.cbegin(), typed.cend(),
                                        [&](const TypedOption& option) { return option.name == unknown.constFirst(); });
        return fail(QStringLiteral("Unknown option '%1'.").arg(named != typed.cend() ? named->typed : unknown.constFirst()));
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    for (const TypedOption& option : typed) {
        if (const std::optional<QString> error = QtOptionFormError(option))
            return fail(*error);
    }

    StartOptions options;
    options.virtualStick = parser.isSet(virtualStick);
    const QString brickKind = parser.value(brick);
    if (brickKind == QLatin1String("board"))
        options.brick = BrickKind::Board;
    else if (brickKind != QLatin1String("simulated"))
        return fail(QStringLiteral("Unknown brick '%1': choose simulated or board.").arg(brickKind));

    const QStringList devices = parser.values(port);
    const QString configFile = parser.value(boardConfig);
    if (options.brick == BrickKind::Simulated) {
        // They would be ignored, and the user would drive something other than they meant.
        if (parser.isSet(port))
            return fail(QStringLiteral("--port is for the board brick: add --brick board."));
        if (parser.isSet(boardConfig))
            return fail(QStringLiteral("--board-config is for the board brick: add --brick board."));
    }
    if (static_cast<std::size_t>(devices.size()) > kComPortCount)
        return fail(QStringLiteral("Too many --port options (%1): the brick has ports %2 to %3.")
                        .arg(devices.size())
                        .arg(kFirstComPort)
                        .arg(kLastComPort));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices.at(i).isEmpty())
            return fail(QStringLiteral("--port needs a serial device, such as /dev/ttyACM0."));
        if (devices.indexOf(devices.at(i)) != i)
            return fail(QStringLiteral("--port names '%1' twice.").arg(devices.at(i)));
        options.ports.push_back(QFile::encodeName(devices.at(i)).toStdString());
    }
    if (parser.isSet(boardConfig)) {
        if (const std::optional<QString> error = CheckBoardConfig(configFile))
            return fail(*error);
        options.boardConfig = std::filesystem::path(QFile::encodeName(configFile).toStdString());
    }

    // Asking for help or the version is answered even beside other options, but
    // not beside a bad one: that is reported first.
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        return kExitSuccess;
    }
    if (parser.isSet(version)) {
        Print(stdout, program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return kExitSuccess;
    }
    return options;
}

}  // namespace dorvane
