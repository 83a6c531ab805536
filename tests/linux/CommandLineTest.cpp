/*
 * Runs the built program as a child process and judges it from outside, by its exit code, its two
 * output streams and the windows the X server reports. An X server of the tests' own is started
 * first and its number put into this process's DISPLAY, which the program, xwininfo and xdotool
 * then inherit; tests that must see no window take the variable out of the child's environment
 * again. Command lines and failing starts come as table rows, while bad wiring files are made
 * afresh for each row by small functions that also give the refusal expected. Processes belong to
 * an object local to each test, so a check that returns early still ends the program.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "DorvaneJoystickVersion.h"
#include "board/SerialSpeed.h"
#include "board/TcpAddress.h"

namespace {

enum class Display {
    None,  // the desktop's platform with no display: any window fails at once
    X,     // the tests' own X display
};

// The built program, run as a user would. A command line that answers cleanly
// without a display has opened no window. The process is killed with its
// parent: each test gives its own, so a failed check leaves no window behind.
QProcess* StartProgram(const QString& program, const QStringList& arguments, Display display, QObject* parent,
                       const QProcessEnvironment& extra)
{
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With Display::X the variable stays as initTestCase set it, since systemEnvironment reads
    // this process's environment at the time of the call.
    if (display == Display::None)
        environment.remove(QStringLiteral("DISPLAY"));
    // On a Wayland desktop this variable would still lead to the user's own session, even with
    // DISPLAY gone.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_JOYSTICK_DISABLE_UDEV"), QStringLiteral("1"));
    // Put in last, so that a test's own variables win over those set above.
    environment.insert(extra);
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    return process;
}

QProcess* Start(const QStringList& arguments, Display display, QObject* parent,
                const QProcessEnvironment& extra = {})
{
    return StartProgram(QStringLiteral(DORVANE_PROGRAM), arguments, display, parent, extra);
}

// QProcess hands arguments over as text; bytes that are no UTF-8 go through
// the shell's printf, written as octal escapes, and reach the program as they are.
QProcess* StartWithBytes(const QByteArrayList& arguments, QObject* parent, const QProcessEnvironment& extra)
{
    // exec puts the program in the shell's place, so the exit status, the output and a kill
    // concern the program itself and not a shell around it. "$0" is the first argument after the
    // script, here the program's path.
    QString script = QStringLiteral("exec \"$0\"");
    QStringList shellArguments{QStringLiteral(DORVANE_PROGRAM)};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Two arguments give: exec "$0" "$(printf %b "${1}")" "$(printf %b "${2}")". The braces
        // keep a tenth argument from being read as $1 followed by a 0. Command substitution drops
        // newlines at the end, so an argument must not end in one.
        script += QStringLiteral(" \"$(printf %b \"${%1}\")\"").arg(i + 1);
        QString escaped;
        for (const char c : arguments.at(i)) {
            const auto byte = static_cast<unsigned char>(c);
            // Byte 0xfc is 252, octal 374, and becomes \0374; a backslash becomes \0134, as printf
            // would otherwise take it for the start of an escape. The width of three digits keeps
            // a digit that follows from being read as part of the escape. The unsigned type keeps
            // bytes from 0x80 up from turning negative.
            escaped += byte >= 0x20 && byte < 0x7f && byte != '\\' ? QString(QLatin1Char(c))
                                                                     : QStringLiteral("\\0%1").arg(byte, 3, 8, QLatin1Char('0'));
        }
        shellArguments.append(escaped);
    }
    return StartProgram(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script} + shellArguments,
                        Display::None, parent, extra);
}

// Gives the program's standard output, or an empty string if it could not start, took over ten
// seconds or ended with an error. Callers search the text, so a failed run reads as nothing found.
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
    // A line of xwininfo such as 0x400007 "Brick": (...) 300x200+10+-5 +10+-5 gives the id, the
    // title, then 300, 200, 10 and -5, which become QRect(10, -5, 300, 200). The sign after the
    // plus is needed for windows that start left of or above the screen. Windows without a name
    // are printed without quotes and so do not match.
    static const QRegularExpression child(QString::fromLatin1(R"re(^\s*(0x[0-9a-f]+) "(.*)": .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)re"),
                                          QRegularExpression::MultilineOption);
    QList<XWindow> windows;
    const QString tree = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (auto match = child.globalMatch(tree); match.hasNext();) {
        const QRegularExpressionMatch window = match.next();
        // The list of children does not say whether a window is mapped, so each one is asked about
        // by its id. One that closed since the list was made gives empty text and is left out like
        // an unmapped one.
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.captured(1)});
        if (!info.contains(QLatin1String("Map State: IsViewable")))
            continue;
        windows.append({window.captured(2), QRect(window.captured(5).toInt(), window.captured(6).toInt(),
                                                  window.captured(3).toInt(), window.captured(4).toInt())});
    }
    return windows;
}

// The root window's size, at 0,0: Width 1280 and Height 1024 give QRect(0, 0, 1280, 1024). If
// xwininfo fails, the captures are empty and the rectangle is null, which contains no window, so a
// check against it fails instead of passing by accident.
QRect Screen()
{
    const QString root = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    static const QRegularExpression size(QString::fromLatin1(R"(Width: (\d+)\s+Height: (\d+))"));
    const QRegularExpressionMatch match = size.match(root);
    return QRect(0, 0, match.captured(1).toInt(), match.captured(2).toInt());
}

// The whole title must match, case included; of several windows with the same title the first one
// listed is given. Callers that need there to be just one count for themselves.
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
    // Fifty looks with 200 ms between them make about ten seconds, plus the time xwininfo takes.
    // The process must already be running, or the loop ends before its first look; callers
    // therefore wait for the start first. If the program ends meanwhile, the last list is
    // returned, perhaps an empty one, so callers check more than its return.
    for (int attempt = 0; attempt < 50 && process->state() == QProcess::Running; ++attempt) {
        windows = ViewableWindows();
        if (std::all_of(titles.cbegin(), titles.cend(), [&](const QString& title) { return Find(windows, title); }))
            break;
        // qWait runs the event loop, through which QProcess learns that the program has ended; a
        // plain sleep would leave state() at Running.
        QTest::qWait(200);
    }
    return windows;
}

}  // namespace

// Qt Test runs initTestCase first, then the private slots in the order declared, and
// cleanupTestCase last. A slot whose name ends in _data is no test: it fills the table for the
// slot of the same name without the ending, which then runs once for each row.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersWithoutAWindow_data();
    void answersWithoutAWindow();
    void helpFitsATerminal();
    void badWiringFileEndsBeforeAnyWindow();
    void badWiringFileKindsEndInOneLine_data();
    void badWiringFileKindsEndInOneLine();
    void startsTheProgram_data();
    void startsTheProgram();
    void failedStartShowsABox_data();
    void failedStartShowsABox();

private:
    // A member, so that the server outlives the single tests: the windows, xwininfo and xdotool
    // depend on it until cleanupTestCase.
    QProcess xServer_;
};

// An X display of the tests' own. It never resets between clients, so the
// program and xwininfo, coming and going, always find it.
void CommandLineTest::initTestCase()
{
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here its standard output, once it is ready for clients. No number is fixed here,
    // so test runs side by side do not collide.
    xServer_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QVERIFY2(xServer_.waitForStarted(), "Xvfb is needed: scripts/install-deps.sh linux installs it");
    // A read may bring only part of the line, so this waits for a complete one, and gives up when
    // the server ends.
    while (!xServer_.canReadLine() && xServer_.state() == QProcess::Running)
        xServer_.waitForReadyRead(10000);
    // The server writes a bare number: "99" and a newline become DISPLAY=:99 below. An empty line
    // means that it ended or failed, and its own error text is then shown.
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
    // An empty text in out or err does not mean that anything will do: the stream must then be
    // empty. Exit code 0 goes with an answer on stdout, 2 with a refused command line and 1 with a
    // start that failed later.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // how stdout starts
    QTest::addColumn<QString>("err");  // how stderr starts

    const QString usage = QStringLiteral("Usage: ");
    const QString version = QStringLiteral("dorvane-joystick " DORVANE_VERSION_TEXT "\n");
    const QString error = QStringLiteral("dorvane-joystick: ");
    // The accepted rates and the default port come from the program's own constants, so that the
    // messages expected below follow a change there.
    QStringList bauds;
    for (const int baud : dorvane::kSerialBauds)
        bauds.append(QString::number(baud));
    const QString defaultPort = QString::number(dorvane::TcpAddress::kDefaultPort);
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--help with the stick option") << QStringList{"--virtual-stick", "--help"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    // Shows an option's value taken both as the next argument and after '=', and --port given more
    // than once.
    QTest::newRow("--version with the board's options")
        << QStringList{"--brick", "board", "--port", "/dev/ttyACM0", "--port=/dev/ttyUSB0", "--version"} << 0
        << version << "";
    // Qt's own options must pass the program's check of its arguments, with one dash or two, with
    // a value or without, and must not hide the --version that follows.
    QTest::newRow("Qt's options with --version")
        << QStringList{"-platform", "offscreen", "-style=Fusion", "--qwindowgeometry", "300x200+10+10",
                       "-reverse", "--version"}
        << 0 << version << "";
    QTest::newRow("a Qt option with --help") << QStringList{"--platform", "offscreen", "--help"} << 0 << usage << "";

    // From here on the command line is refused with 2. Each expected text runs on into "Usage: ",
    // which fixes the error as a whole line with the usage straight after it.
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
    // The error wins although --help comes first: a command line is judged as a whole before it is
    // answered.
    QTest::newRow("a bad argument beside --help") << QStringList{"--help", "--frobnicate"} << 2 << ""
                                                  << error + "Unknown option '--frobnicate'.\n" + usage;
    QTest::newRow("a Qt option without its value") << QStringList{"-platform"} << 2 << ""
                                                   << error + "Missing value after '-platform'.\n" + usage;
    // Qt would leave it in place and start on its usual platform.
    QTest::newRow("a Qt option's value after '='")
        << QStringList{"--platform=offscreen"} << 2 << ""
        << error + "Qt takes the value of '--platform' as the next argument, not after '='.\n" + usage;

    // The argument has 13 characters up to "red" and then 100 zeros. Its escape byte must come
    // back as the four characters \x1b, so that the quoted text cannot colour the terminal, and
    // the tail is cut to dots.
    QTest::newRow("a stray argument quoted short, its escape shown, not sent")
        << QStringList{QStringLiteral("drive\x1b[31mred") + QString(100, u'0')} << 2 << ""
        << error + "Unexpected argument 'drive\\x1b[31mred000000000000000000000000000...'.\n" + usage;
    QTest::newRow("unknown brick") << QStringList{"--brick", "lego"} << 2 << ""
                                   << error + "Unknown brick 'lego': choose simulated or board.\n" + usage;
    QTest::newRow("--port with the simulated brick")
        << QStringList{"--port", "/dev/ttyACM0"} << 2 << ""
        << error + "--port is for the board brick: add --brick board.\n" + usage;
    QTest::newRow("--board-config with the simulated brick")
        << QStringList{"--brick", "simulated", "--board-config", "/dev/null"} << 2 << ""
        << error + "--board-config is for the board brick: add --brick board.\n" + usage;
    // The message counts the options given, 5, against the bound of 4; the names are placeholders
    // that need not be devices.
    QTest::newRow("five ports")
        << QStringList{"--brick", "board", "--port", "a", "--port", "b", "--port", "c", "--port", "d", "--port", "e"}
        << 2 << "" << error + "Too many --port options (5): the brick has ports 1 to 4.\n" + usage;
    QTest::newRow("one device for two ports")
        << QStringList{"--brick", "board", "--port", "/dev/ttyACM0", "--port", "/dev/ttyACM0"} << 2 << ""
        << error + "--port names '/dev/ttyACM0' twice.\n" + usage;
    QTest::newRow("--baud with the simulated brick")
        << QStringList{"--baud", "9600"} << 2 << ""
        << error + "--baud is for the board brick: add --brick board.\n" + usage;
    QTest::newRow("a rate no serial port takes")
        << QStringList{"--brick", "board", "--baud", "56000"} << 2 << ""
        << error + "Unknown --baud '56000': choose one of " + bauds.join(", ") + ".\n" + usage;
    QTest::newRow("a network port without a port number after its colon")
        << QStringList{"--brick", "board", "--port", "tcp://rover:"} << 2 << ""
        << error + "--port 'tcp://rover:' is no network address: give tcp://HOST or tcp://HOST:PORT (an IPv6 "
                   "address in brackets, tcp://[::1]:" + defaultPort + ").\n" + usage;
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
    // Comes before the exit code, which means nothing for a process that crashed.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    // Written with QVERIFY2 so that a failure prints the program's own error text.
    QVERIFY2(process->exitCode() == exitCode, qPrintable(stdErr));
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.startsWith(err), qPrintable(stdErr));
    // The row reaches only as far as "Usage: "; finding an option's name shows that the list of
    // options is printed as well.
    if (exitCode == 2)
        QVERIFY2(stdErr.contains("--virtual-stick"), "the usage follows the error");
    // Here the row holds the whole output, so the comparison is exact: one line, with no usage
    // after it.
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
    // Closing writes the buffered text out, so that the program can read it. The file itself stays
    // until the object goes out of scope.
    wiring.close();

    QObject owner;
    QProcess* process = Start({"--brick", "board", "--board-config", wiring.fileName()}, Display::None, &owner);
    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(process->exitCode(), 2);
    const QString stdErr = QString::fromLocal8Bit(process->readAllStandardError());
    QCOMPARE(stdErr, "dorvane-joystick: " + wiring.fileName() + ":3: unknown key 'speed'\n");
}

namespace {

// A wiring file of a bad kind, made in a directory of its own.
struct BadWiring {
    QByteArrayList arguments;  // after those that choose the board brick
    QByteArray configHome;  // XDG_CONFIG_HOME, where it is the default file that is bad
    QByteArray refusal;  // the line after the program's name; empty where only its form is known
    // -1 means that nothing is held. The test that receives the struct closes the descriptor once
    // the program has ended.
    int heldOpen = -1;  // kept open while the program runs
};

// For a path that needs nothing made here: a device, something already there or a name left
// missing on purpose. The refusal has no line number, as the file is turned down before its text
// is parsed.
std::optional<BadWiring> Given(const QByteArray& path, const QByteArray& reason)
{
    return BadWiring{{"--board-config", path}, {}, path + ": " + reason};
}

// A file with `text` at `path`, made byte for byte; the refusal names its line.
std::optional<BadWiring> Written(const QByteArray& path, const QByteArray& text, int line, const QByteArray& reason)
{
    // The system call takes the path's bytes as they are, with no conversion of the name in
    // between. O_EXCL makes a file that already exists a failure instead of writing into it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    // A short write counts as a failure too, since a cut file could earn another refusal than the
    // one expected.
    const bool written = ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) == text.size();
    ::close(fd);
    if (!written)
        return std::nullopt;
    BadWiring bad{{"--board-config", path}, {}, {}};
    if (line > 0)
        bad.refusal = path + ":" + QByteArray::number(line) + ": " + reason;
    else if (!reason.isEmpty())
        bad.refusal = path + ": " + reason;
    return bad;
}

// A plain open for reading waits until a FIFO has a writer; with a writer that stays, a reader
// gets the one line and then waits for more. Both must be refused by kind, without such a wait.
std::optional<BadWiring> Fifo(const QByteArray& dir, bool withWriter)
{
    const QByteArray path = dir + "/board.conf";
    if (::mkfifo(path.constData(), 0600) != 0)
        return std::nullopt;
    std::optional<BadWiring> bad = Given(path, "not a regular file: a FIFO");
    if (withWriter) {
        // Open for both, as a writer alone would wait for a reader; with a line waiting.
        bad->heldOpen = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (bad->heldOpen < 0 || ::write(bad->heldOpen, "[A]\n", 4) != 4)
            return std::nullopt;
    }
    return bad;
}

std::optional<BadWiring> Socket(const QByteArray& dir)
{
    const QByteArray path = dir + "/board.conf";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, not just as long: the copy brings no terminating
    // NUL, which is left over from the zeroed struct. With the 108 bytes Linux has, 107 characters
    // fit.
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::copy(path.cbegin(), path.cend(), address.sun_path);
    std::optional<BadWiring> bad = Given(path, "not a regular file: a socket");
    bad->heldOpen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind makes the socket file at the path, and listen makes it one that a client could connect
    // to. The descriptor stays in heldOpen, so the socket is live while the program looks at it.
    if (bad->heldOpen < 0 || ::bind(bad->heldOpen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(bad->heldOpen, 1) != 0)
        return std::nullopt;
    return bad;
}

// mkpath makes board.conf itself a directory. There are no arguments: the path is reached through
// XDG_CONFIG_HOME, which is set to dir, so this row also shows where the default file is looked
// for.
std::optional<BadWiring> DirectoryAtTheDefaultPath(const QByteArray& dir)
{
    const QByteArray path = dir + "/dorvane-joystick/board.conf";
    if (!QDir().mkpath(QFile::decodeName(path)))
        return std::nullopt;
    return BadWiring{{}, dir, path + ": not a regular file: a directory"};
}

QByteArray RandomBytes(std::size_t count)
{
    // The fixed seed gives the same bytes on each run with the same standard library, so that a
    // failure can be repeated.
    std::mt19937 generator(18);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.append(static_cast<char>(byte(generator)));
    return bytes;
}

using MakeBadWiring = std::optional<BadWiring> (*)(const QByteArray& dir);

// Each row has its name and the function that makes its file in the test's temporary directory;
// these are plain function pointers, so the lambdas must capture nothing. /dev/zero would never
// come to an end, and /proc/self/mem opens as a regular file but fails at its first read. The row
// over the bound has 64 * 1024 + 1 = 65537 bytes, a single one too many.
const std::pair<const char*, MakeBadWiring> kBadWirings[] = {
    {"a FIFO", [](const QByteArray& dir) { return Fifo(dir, false); }},
    {"a FIFO with a writer", [](const QByteArray& dir) { return Fifo(dir, true); }},
    {"a socket", Socket},
    {"/dev/zero", [](const QByteArray&) { return Given("/dev/zero", "not a regular file: a device"); }},
    {"a directory given", [](const QByteArray& dir) { return Given(dir, "not a regular file: a directory"); }},
    {"a directory at the default path", DirectoryAtTheDefaultPath},
    {"not there", [](const QByteArray& dir) { return Given(dir + "/none.conf", "cannot be read: No such file or directory"); }},
    {"a read that fails", [](const QByteArray&) { return Given("/proc/self/mem", "cannot be read: Input/output error"); }},
    {"over the bound",
     [](const QByteArray& dir) { return Written(dir + "/board.conf", QByteArray(64 * 1024 + 1, '#'), 0, "too large: over 64 KiB"); }},
    {"a NUL in a key",
     [](const QByteArray& dir) {
         // The length is given because the text holds a NUL, where a plain C string would end: 10
         // bytes for the section's line and 7 for the key's make 17. The refusal must show the NUL
         // as \0 and not stop at it.
         return Written(dir + "/board.conf", QByteArray("[buttons]\n1\0 = 4\n", 17), 2,
                        "unknown key '1\\0' in [buttons] (expected 1, 2, 3 or 4)");
     }},
    {"terminal controls and no UTF-8",
     [](const QByteArray& dir) {
         // Printed raw, the key would set the terminal's title and clear its screen, and its last
         // two bytes are not valid UTF-8. The expected line has each such byte spelt out as \x and
         // two hex digits.
         return Written(dir + "/board.conf", "\x1b]0;owned\x07\x1b[2J\xfc\xff = 1\n", 1,
                        "key '\\x1b]0;owned\\x07\\x1b[2J\\xfc\\xff' comes before any section ([A], [B], [C], [buttons], [failsafe], [protection] or [battery])");
     }},
    {"random bytes", [](const QByteArray& dir) { return Written(dir + "/board.conf", RandomBytes(4096), 0, {}); }},
    {"a name that is no UTF-8",
     [](const QByteArray& dir) {
         // The refusal is set afterwards because Written would put the raw path into it, while the
         // program must show the byte 0xfc in the name as the four characters \xfc.
         std::optional<BadWiring> bad = Written(dir + "/w\xfc.conf", "[E]\n", 0, {});
         if (bad)
             bad->refusal = dir + "/w\\xfc.conf:1: unknown section '[E]' (expected [A], [B], [C], [buttons], [failsafe], [protection] or [battery])";
         return bad;
     }},
    {"a very long key",
     [](const QByteArray& dir) {
         return Written(dir + "/board.conf", "[A]\n" + QByteArray(60000, 'k') + " = 3\n", 2,
                        "unknown key '" + QByteArray(32, 'k') + "...'");
     }},
};

}  // namespace

void CommandLineTest::badWiringFileKindsEndInOneLine_data()
{
    QTest::addColumn<int>("kind");
    // The column holds an index into the table, which spares registering the struct or the
    // function pointer with Qt's type system.
    for (std::size_t i = 0; i < std::size(kBadWirings); ++i)
        QTest::newRow(kBadWirings[i].first) << static_cast<int>(i);
}

// Whatever the wiring file is, the program neither waits on it nor reads
// without end: it names the file in one short line that a terminal shows as it
// is, and ends with 2 before any window.
void CommandLineTest::badWiringFileKindsEndInOneLine()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::optional<BadWiring> bad = kBadWirings[kind].second(QFile::encodeName(dir.path()));
    QVERIFY2(bad, "the file could not be made");
    // A failed check returns from the test at once, so the cleaning up hangs on the scope. Locals
    // go in reverse order: first owner, which kills a program still running, then this guard,
    // which closes the descriptor and empties the directory, then dir. The descriptor therefore
    // stays open as long as the program may run.
    const auto cleanUp = qScopeGuard([&] {
        if (bad->heldOpen >= 0)
            ::close(bad->heldOpen);
        // QTemporaryDir cannot remove a name that is no UTF-8.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString(), ignored);
    });

    QProcessEnvironment environment;
    // Only the row for the default path sets it; the other rows name their file, and the variable
    // stays as the user has it.
    if (!bad->configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QFile::decodeName(bad->configHome));
    QObject owner;
    // Started through the shell because one row's path is not UTF-8 and would be changed on its
    // way through QString.
    QProcess* process =
        StartWithBytes(QByteArrayList{"--brick", "board", "--port", "/nonexistent/ttyACM0"} + bad->arguments, &owner,
                       environment);
    // A program that waits on the FIFO or reads the endless device shows up here, after ten
    // seconds.
    QVERIFY2(process->waitForFinished(10000), "hangs");
    const QByteArray stdErr = process->readAllStandardError();
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 2);
    QCOMPARE(process->readAllStandardOutput(), QByteArray());

    const QByteArray name = "dorvane-joystick: ";
    // value(1) is the path that follows --board-config. For the random bytes only this start is
    // fixed, as the line and the reason depend on the bytes.
    if (bad->refusal.isEmpty())
        QVERIFY2(stdErr.startsWith(name + bad->arguments.value(1) + ":"), stdErr.constData());
    else
        QCOMPARE(stdErr, name + bad->refusal + "\n");
    QVERIFY2(stdErr.size() < 300, stdErr.constData());
    // The first newline must be the last byte, which means exactly one line. Empty output would
    // give -1 on both sides, but the checks above have already turned it down.
    QCOMPARE(stdErr.indexOf('\n'), stdErr.size() - 1);
    // The closing newline is left out of the search. The cast matters where char is signed: a byte
    // from 0x80 up would be negative there and count as a control character.
    QVERIFY2(std::none_of(stdErr.cbegin(), stdErr.cend() - 1, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
             stdErr.constData());
    // Decoding puts U+FFFD in place of invalid bytes, which is written back as three other bytes,
    // so only valid UTF-8 survives the round trip.
    QVERIFY2(QString::fromUtf8(stdErr).toUtf8() == stdErr, "not UTF-8");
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
    // Empty output splits into one empty line, which the loop would accept; this makes sure that
    // there was a help text to measure.
    QVERIFY(lines.size() > 5);
}

void CommandLineTest::startsTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("--virtual-stick") << QStringList{"--virtual-stick"};
    QTest::newRow("Qt's style option") << QStringList{"-style", "Fusion"};
    // A missing board must not keep the program from starting: both windows are expected here as
    // in the other rows.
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
    // Looked at before the windows, so that a program that ended early is reported with its own
    // error text and not as a missing window.
    QVERIFY2(process->state() == QProcess::Running, qPrintable(process->readAllStandardError()));
    const QRect screen = Screen();
    for (const QString& title : titles) {
        const std::optional<XWindow> window = Find(windows, title);
        QVERIFY2(window, qPrintable(title + QStringLiteral(" is not shown")));
        // The whole rectangle must lie inside: on a screen 1280 wide, a window 300 wide placed at
        // x = 1000 would reach 1300 and fail.
        QVERIFY2(screen.contains(window->geometry), qPrintable(title + QStringLiteral(" is not fully on the screen")));
    }
    process->terminate();
    QVERIFY(process->waitForFinished(5000));
    // SIGTERM went through the program's own stop, which closes the link, not
    // through the default action.
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    // The shell's convention for an end by signal: SIGTERM is 15 on Linux, so the code is 143. Had
    // the signal itself killed the process, QProcess would have reported a crash above.
    QCOMPARE(process->exitCode(), 128 + SIGTERM);
    QCOMPARE(QString::fromLocal8Bit(process->readAllStandardOutput()), QString());
}

void CommandLineTest::failedStartShowsABox_data()
{
    // failingCall is the word handed to the preloaded library, and reason is the text that must
    // turn up on stderr once the box is closed.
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
    // The dynamic linker loads this library ahead of the others, so its functions take the place
    // of SDL's of the same name, and the program itself runs unchanged. The variables reach only
    // this child, not the test's own process.
    failure.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DORVANE_SDL_FAILURE));
    failure.insert(QStringLiteral("DORVANE_SDL_FAIL"), failingCall);
    QObject owner;
    QProcess* process = Start(arguments, Display::X, &owner, failure);
    QVERIFY(process->waitForStarted());
    // The box bears the program's name, as the main window would: only one
    // window has it, and the Brick window, which comes with the main window, is not up.
    const QString box = QStringLiteral("Dorvane Joystick");
    const QList<XWindow> windows = WaitForWindows({box}, process);
    if (!Find(windows, box))
        QFAIL(qPrintable(QStringLiteral("no box; stderr: ") + process->readAllStandardError()));
    // Find gives the first match and would not notice a second window of that name, so the matches
    // are counted.
    QCOMPARE(std::ranges::count_if(windows, [&](const XWindow& window) { return window.title == box; }), 1);
    QVERIFY(!Find(windows, QStringLiteral("Brick")));
    // Gives a program that does not wait for the user time to end, and runs the event loop so that
    // state() below would show it.
    QTest::qWait(300);
    QCOMPARE(process->state(), QProcess::Running);

    // The key goes to the window with the focus, which the box takes once it is
    // up; a press that came before that is pressed again.
    for (int press = 0; press < 5 && process->state() == QProcess::Running; ++press) {
        // execute gives a negative number if xdotool is missing or crashes, which fails here too.
        // Up to five presses, each followed by a wait of up to two seconds, make about ten
        // seconds; the loop stops as soon as the program is gone.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        process->waitForFinished(2000);
    }
    QCOMPARE(process->state(), QProcess::NotRunning);
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 1);
    // Searched for and not compared whole, as libraries may write lines of their own to stderr.
    QVERIFY(QString::fromLocal8Bit(process->readAllStandardError()).contains(reason));
}

// The guiless main makes a QCoreApplication, which needs no display; a GUI application would want
// one before initTestCase has started the server. The .moc file is included below because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
