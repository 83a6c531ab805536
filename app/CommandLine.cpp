/*
 * Turns the program's arguments into start options or a finished exit code, using a short-lived
 * application object and Qt's parser. Mistakes are looked for first, then help, then version; only
 * a command line that stops at none of them yields StartOptions.
 */
#include "app/CommandLine.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>

namespace dorvane {

namespace {

constexpr int kBadArguments = 2;

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[])
{
    // Only for the program's name in the texts; the real application object
    // comes after, and only if the program runs.
    int probeArgc = argc;
    // Holds a reference to probeArgc, which must therefore outlive it. As a local it is gone on
    // return, before the caller makes its own application object; Qt allows one at a time.
    const QCoreApplication probe(probeArgc, argv);
    const QString program = QCoreApplication::applicationName();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Drives a two-motor brick vehicle with a joystick. This build drives a simulated brick, shown\n"
        "with its vehicle in the Brick window beside the main one."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption virtualStick(
        QStringLiteral("virtual-stick"),
        QStringLiteral("Drive with an on-screen stick in the Brick window, read as the first joystick."));
    parser.addOptions({help, version, virtualStick});

    QString error;
    // parse() only reports a failure, where process() would print and exit by itself, so the exit
    // code stays the caller's to use.
    if (!parser.parse(QCoreApplication::arguments()))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    // Comes before help and version: "--help extra" is an error and gives 2.
    if (!error.isEmpty()) {
        Print(stderr, program + QStringLiteral(": ") + error + QLatin1Char('\n') + parser.helpText());
        return kBadArguments;
    }
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    return StartOptions{parser.isSet(virtualStick)};
}

}  // namespace dorvane
