/*
 * Runs the built program as a child process and judges it from outside, by its exit code, its two
 * output streams and whether it stays alive. One data-driven test takes command lines that print
 * an answer and end, the other takes those that keep running until told to stop. Both go through
 * Start, whose display flag chooses between a platform that needs no screen and one that cannot
 * come up without one.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "DorvaneJoystickVersion.h"

namespace {

// The built program, run as a user would. Without a display and with the
// platform Qt would use on a desktop, any attempt to open a window fails at
// once, so a command line that answers cleanly has opened none.
QProcess* Start(const QStringList& arguments, bool display, QObject* parent)
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The xcb platform needs an X server, and with both display variables removed it finds none.
    // The offscreen one draws without a screen, so windows can come up on a machine that has no
    // desktop.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_JOYSTICK_DISABLE_UDEV"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    // Returns without waiting, so the caller has to wait for the start or the end itself.
    process->start(QStringLiteral(DORVANE_PROGRAM), arguments);
    return process;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void startsTheProgram_data();
    void startsTheProgram();
};

void CommandLineTest::answersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // how stdout starts
    QTest::addColumn<QString>("err");  // how stderr starts

    const QString usage = QStringLiteral("Usage: ");
    // The newline is part of what is expected, so extra text after the version on the same line
    // fails.
    const QString version = QStringLiteral("dorvane-joystick " DORVANE_VERSION_TEXT "\n");
    const QString error = QStringLiteral("dorvane-joystick: ");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--help with the stick option") << QStringList{"--virtual-stick", "--help"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << error + "Unknown option 'frobnicate'.\n" + usage;
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << "" << error + "Unknown option 'x'.\n" + usage;
    QTest::newRow("stray argument") << QStringList{"drive"} << 2 << ""
                                    << error + "Unexpected argument 'drive'.\n" + usage;
    QTest::newRow("stray argument after the option")
        << QStringList{"--virtual-stick", "now"} << 2 << "" << error + "Unexpected argument 'now'.\n" + usage;
    QTest::newRow("a value for the option") << QStringList{"--virtual-stick=yes"} << 2 << ""
                                            << error + "Unexpected value after '--virtual-stick'.\n" + usage;
    // The bad argument wins although --help comes first: exit code 2, and nothing on stdout.
    QTest::newRow("a bad argument beside --help") << QStringList{"--help", "--frobnicate"} << 2 << ""
                                                  << error + "Unknown option 'frobnicate'.\n" + usage;
}

void CommandLineTest::answersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess* process = Start(arguments, false, this);
    QVERIFY(process->waitForFinished(10000));
    const QString stdOut = QString::fromLocal8Bit(process->readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process->readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY2(process->exitCode() == exitCode, qPrintable(stdErr));
    // An empty expectation does not skip the check: the stream must then be empty too. Otherwise
    // only its start is compared.
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    if (exitCode == 2)
        QVERIFY2(stdErr.contains("--virtual-stick"), "the usage follows the error");
}

void CommandLineTest::startsTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("--virtual-stick") << QStringList{"--virtual-stick"};
}

// Still running with its windows up after a while, until it is told to end.
void CommandLineTest::startsTheProgram()
{
    QFETCH(QStringList, arguments);
    QProcess* process = Start(arguments, true, this);
    QVERIFY(process->waitForStarted());
    // waitForFinished gives false when the time runs out, so a program still running after 1.5
    // seconds passes. One that ended early fails and shows its stderr.
    QVERIFY2(!process->waitForFinished(1500), qPrintable(process->readAllStandardError()));
    process->terminate();
    QVERIFY(process->waitForFinished(5000));
    QCOMPARE(QString::fromLocal8Bit(process->readAllStandardOutput()), QString());
}

// The test itself runs without a GUI application, so it needs no display of its own.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
