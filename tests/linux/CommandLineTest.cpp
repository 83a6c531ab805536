#include <csignal>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include "DorvaneJoystickVersion.h"

namespace {

enum class Display {
    None,  // the desktop's platform with no display: any window fails at once
    X,     // the tests' own X display
};

// The built program, run as a user would. A command line that answers cleanly
// without a display has opened no window. The process is killed with its
// parent: each test gives its own, so a failed check leaves no window behind.
QProcess* Start(const QStringList& arguments, Display display, QObject* parent,
                const QProcessEnvironment& extra = {})
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display == Display::None)
        environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_JOYSTICK_DISABLE_UDEV"), QStringLiteral("1"));
    environment.insert(extra);
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(DORVANE_PROGRAM), arguments);
    return process;
}

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

struct XWindow {
    QString title;
    QRect geometry;
};

// The top-level windows on the X display that a user can see, as the X server
// has them: mapped, with their title and place on the screen.
QList<XWindow> ViewableWindows()
{
    static const QRegularExpression child(QString::fromLatin1(R"re(^\s*(0x[0-9a-f]+) "(.*)": .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)re"),
                                          QRegularExpression::MultilineOption);
    QList<XWindow> windows;
    const QString tree = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (auto match = child.globalMatch(tree); match.hasNext();) {
        const QRegularExpressionMatch window = match.next();
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.captured(1)});
        if (!info.contains(QLatin1String("Map State: IsViewable")))
            continue;
        windows.append({window.captured(2), QRect(window.captured(5).toInt(), window.captured(6).toInt(),
                                                  window.captured(3).toInt(), window.captured(4).toInt())});
    }
    return windows;
}

QRect Screen()
{
    const QString root = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    static const QRegularExpression size(QString::fromLatin1(R"(Width: (\d+)\s+Height: (\d+))"));
    const QRegularExpressionMatch match = size.match(root);
    return QRect(0, 0, match.captured(1).toInt(), match.captured(2).toInt());
}

std::optional<XWindow> Find(const QList<XWindow>& windows, const QString& title)
{
    for (const XWindow& window : windows) {
        if (window.title == title)
            return window;
    }
    return std::nullopt;
}

// Waits until every title is up, or a while has passed; answers what is up then.
QList<XWindow> WaitForWindows(const QStringList& titles, QProcess* process)
{
    QList<XWindow> windows;
    for (int attempt = 0; attempt < 50 && process->state() == QProcess::Running; ++attempt) {
        windows = ViewableWindows();
        if (std::all_of(titles.cbegin(), titles.cend(), [&](const QString& title) { return Find(windows, title); }))
            break;
        QTest::qWait(200);
    }
    return windows;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void helpFitsATerminal();
    void badWiringFileEndsBeforeAnyWindow();
    void startsTheProgram_data();
    void startsTheProgram();
    void failedStartShowsABox_data();
    void failedStartShowsABox();

private:
    QProcess xServer_;
};

// An X display of the tests' own. It never resets between clients, so the
// program and xwininfo, coming and going, always find it.
void CommandLineTest::initTestCase()
{
    xServer_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QVERIFY2(xServer_.waitForStarted(), "Xvfb is needed: scripts/install-deps.sh linux installs it");
    while (!xServer_.canReadLine() && xServer_.state() == QProcess::Running)
        xServer_.waitForReadyRead(10000);
    const QByteArray display = xServer_.readLine().trimmed();
    QVERIFY2(!display.isEmpty(), xServer_.readAllStandardError().constData());
    qputenv("DISPLAY", ":" + display);
}

void CommandLineTest::cleanupTestCase()
{
    xServer_.terminate();
    xServer_.waitForFinished(5000);
}

void CommandLineTest::answersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // how stdout starts
    QTest::addColumn<QString>("err");  // how stderr starts

    const QString usage = QStringLiteral("Usage: ");
    const QString version = QStringLiteral("dorvane-joystick " DORVANE_VERSION_TEXT "\n");
    const QString error = QStringLiteral("dorvane-joystick: ");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--help with the stick option") << QStringList{"--virtual-stick", "--help"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    QTest::newRow("--version with the board's options")
        << QStringList{"--brick", "board", "--port", "/dev/ttyACM0", "--port=/dev/ttyUSB0", "--version"} << 0
        << version << "";
    QTest::newRow("Qt's options with --version")
        << QStringList{"-platform", "offscreen", "-style=Fusion", "--qwindowgeometry", "300x200+10+10",
                       "-reverse", "--version"}
        << 0 << version << "";
    QTest::newRow("a Qt option with --help") << QStringList{"--platform", "offscreen", "--help"} << 0 << usage << "";

    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << error + "Unknown option '--frobnicate'.\n" + usage;
    QTest::newRow("unknown option with a value")
        << QStringList{"--bogus=1"} << 2 << "" << error + "Unknown option '--bogus'.\n" + usage;
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << "" << error + "Unknown option '-x'.\n" + usage;
    QTest::newRow("stray argument") << QStringList{"drive"} << 2 << ""
                                    << error + "Unexpected argument 'drive'.\n" + usage;
    QTest::newRow("stray argument after the option")
        << QStringList{"--virtual-stick", "now"} << 2 << "" << error + "Unexpected argument 'now'.\n" + usage;
    QTest::newRow("a value for the option") << QStringList{"--virtual-stick=yes"} << 2 << ""
                                            << error + "Unexpected value after '--virtual-stick'.\n" + usage;
    QTest::newRow("a bad argument beside --help") << QStringList{"--help", "--frobnicate"} << 2 << ""
                                                  << error + "Unknown option '--frobnicate'.\n" + usage;
    QTest::newRow("a Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                   << error + "Missing value after '-platform'.\n" + usage;
    // Qt would leave it in place and start on its usual platform.
    QTest::newRow("a Qt option's value after '='")
        << QStringList{"--platform=offscreen"} << 2 << ""
        << error + "Qt takes the value of '--platform' as the next argument, not after '='.\n" + usage;

    QTest::newRow("unknown brick") << QStringList{"--brick", "lego"} << 2 << ""
                                   << error + "Unknown brick 'lego': choose simulated or board.\n" + usage;
    QTest::newRow("--port with the simulated brick")
        << QStringList{"--port", "/dev/ttyACM0"} << 2 << ""
        << error + "--port is for the board brick: add --brick board.\n" + usage;
    QTest::newRow("--board-config with the simulated brick")
        << QStringList{"--brick", "simulated", "--board-config", "/dev/null"} << 2 << ""
        << error + "--board-config is for the board brick: add --brick board.\n" + usage;
    QTest::newRow("five ports")
        << QStringList{"--brick", "board", "--port", "a", "--port", "b", "--port", "c", "--port", "d", "--port", "e"}
        << 2 << "" << error + "Too many --port options (5): the brick has ports 1 to 4.\n" + usage;
    QTest::newRow("one device for two ports")
        << QStringList{"--brick", "board", "--port", "/dev/ttyACM0", "--port", "/dev/ttyACM0"} << 2 << ""
        << error + "--port names '/dev/ttyACM0' twice.\n" + usage;
    QTest::newRow("an empty port") << QStringList{"--brick", "board", "--port="} << 2 << ""
                                   << error + "--port needs a serial device, such as /dev/ttyACM0.\n" + usage;
    QTest::newRow("an empty wiring file name") << QStringList{"--brick", "board", "--board-config="} << 2 << ""
                                               << error + "--board-config needs a file.\n" + usage;

    // Past the command line: exits 1 with one line, before any window.
    QTest::newRow("no display") << QStringList{} << 1 << ""
                                << error + "cannot open a window: could not connect to display (DISPLAY is not set)\n";
    QTest::newRow("the board brick, no display")
        << QStringList{"--brick", "board", "--port", "/dev/ttyACM0"} << 1 << ""
        << error + "cannot open a window: could not connect to display (DISPLAY is not set)\n";
}

void CommandLineTest::answersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QObject owner;
    QProcess* process = Start(arguments, Display::None, &owner);
    QVERIFY(process->waitForFinished(10000));
    const QString stdOut = QString::fromLocal8Bit(process->readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process->readAllStandardError());
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY2(process->exitCode() == exitCode, qPrintable(stdErr));
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    if (exitCode == 2)
        QVERIFY2(stdErr.contains("--virtual-stick"), "the usage follows the error");
    if (exitCode == 1)
        QCOMPARE(stdErr, err);
}

// The wiring is read before anything graphical: a bad file is named with its
// line, whether or not a display could be had.
void CommandLineTest::badWiringFileEndsBeforeAnyWindow()
{
    QTemporaryFile wiring;
    QVERIFY(wiring.open());
    wiring.write("[A]\ndriver = direction-pwm\nspeed = 3\n");
    wiring.close();

    QObject owner;
    QProcess* process = Start({"--brick", "board", "--board-config", wiring.fileName()}, Display::None, &owner);
    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(process->exitCode(), 2);
    const QString stdErr = QString::fromLocal8Bit(process->readAllStandardError());
    QCOMPARE(stdErr, "dorvane-joystick: " + wiring.fileName() + ":3: unknown key 'speed'\n");

    process = Start({"--brick", "board", "--board-config", "/nonexistent/board.conf"}, Display::None, &owner);
    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(process->exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(process->readAllStandardError()),
             "dorvane-joystick: /nonexistent/board.conf: cannot be read: No such file or directory\n");
}

void CommandLineTest::helpFitsATerminal()
{
    QObject owner;
    QProcess* process = Start({QStringLiteral("--help")}, Display::None, &owner);
    QVERIFY(process->waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(process->readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The usage line names the program as it was started, which the user chose.
        if (!line.startsWith(QLatin1String("Usage: ")))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    QVERIFY(lines.size() > 5);
}

void CommandLineTest::startsTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("--virtual-stick") << QStringList{"--virtual-stick"};
    QTest::newRow("Qt's style option") << QStringList{"-style", "Fusion"};
    QTest::newRow("the board brick, with no board plugged in")
        << QStringList{"--brick", "board", "--port", "/nonexistent/ttyACM0", "--virtual-stick"};
}

// Both windows up and fully on the screen, and the program running on until it
// is told to end.
void CommandLineTest::startsTheProgram()
{
    QFETCH(QStringList, arguments);
    QObject owner;
    QProcess* process = Start(arguments, Display::X, &owner);
    QVERIFY(process->waitForStarted());
    const QStringList titles{QStringLiteral("Dorvane Joystick"), QStringLiteral("Brick")};
    const QList<XWindow> windows = WaitForWindows(titles, process);
    QVERIFY2(process->state() == QProcess::Running, qPrintable(process->readAllStandardError()));
    const QRect screen = Screen();
    for (const QString& title : titles) {
        const std::optional<XWindow> window = Find(windows, title);
        QVERIFY2(window, qPrintable(title + QStringLiteral(" is not shown")));
        QVERIFY2(screen.contains(window->geometry), qPrintable(title + QStringLiteral(" is not fully on the screen")));
    }
    process->terminate();
    QVERIFY(process->waitForFinished(5000));
    // SIGTERM went through the program's own stop, which closes the link, not
    // through the default action.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 128 + SIGTERM);
    QCOMPARE(QString::fromLocal8Bit(process->readAllStandardOutput()), QString());
}

void CommandLineTest::failedStartShowsABox_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failingCall");
    QTest::addColumn<QString>("reason");

    QTest::newRow("SDL's joysticks cannot start")
        << QStringList{} << "init" << "Cannot start SDL's joysticks: no joystick subsystem on this test machine";
    QTest::newRow("the on-screen stick cannot be attached")
        << QStringList{"--virtual-stick"} << "attach"
        << "Cannot attach the on-screen stick: no virtual joysticks on this test machine";
}

// Started from the desktop's menu, nobody reads stderr: the reason stays on the
// screen until the user closes it, and only then does the program end, with 1.
void CommandLineTest::failedStartShowsABox()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, failingCall);
    QFETCH(QString, reason);

    QProcessEnvironment failure;
    failure.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DORVANE_SDL_FAILURE));
    failure.insert(QStringLiteral("DORVANE_SDL_FAIL"), failingCall);
    QObject owner;
    QProcess* process = Start(arguments, Display::X, &owner, failure);
    QVERIFY(process->waitForStarted());
    const QString box = QStringLiteral("dorvane-joystick");
    const QList<XWindow> windows = WaitForWindows({box}, process);
    if (!Find(windows, box))
        QFAIL(qPrintable(QStringLiteral("no box; stderr: ") + process->readAllStandardError()));
    QVERIFY(!Find(windows, QStringLiteral("Dorvane Joystick")));
    QTest::qWait(300);
    QCOMPARE(process->state(), QProcess::Running);

    // The key goes to the window with the focus, which the box takes once it is
    // up; a press that came before that is pressed again.
    for (int press = 0; press < 5 && process->state() == QProcess::Running; ++press) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        process->waitForFinished(2000);
    }
    QCOMPARE(process->state(), QProcess::NotRunning);
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 1);
    QVERIFY(QString::fromLocal8Bit(process->readAllStandardError()).contains(reason));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
