#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLocale>
#include <QWindow>

#include "DorvaneJoystickVersion.h"
#include "linux/ChosenBrick.h"
#include "linux/CommandLine.h"
#include "linux/ExitCodes.h"
#include "linux/Guardian.h"
#include "linux/StartApplication.h"
#include "linux/StartedFrom.h"
#include "linux/Translations.h"
#include "core/DriveState.h"
#include "linux/sdl/SdlJoystick.h"
#include "linux/sdl/SdlVirtualStick.h"
#include "core/BrickControl.h"
#include "firmata/BoardConfig.h"
#include "linux/qt/JoystickForm.h"
#include "linux/qt/Reporter.h"
#include "linux/ExitStop.h"
#include "linux/SignalStop.h"
#include "linux/SleepStop.h"
#include "linux/qt/brick/BrickSearch.h"
#include "linux/qt/brick/BrickWindow.h"

namespace {

constexpr int kLongestWaitForAWindowMs = 1000;

// Attached before the first poll tick, and read in place of any real joystick.
std::unique_ptr<dorvane::SdlVirtualStick> AttachVirtualStick(dorvane::SdlJoystick& reader)
{
    auto stick = std::make_unique<dorvane::SdlVirtualStick>();
    reader.ReadAsFirst(stick->instanceId());
    return stick;
}

void PrintError(const char* program, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", program, text);
}

// The Brick window is to show the board's search from its first port, so it
// must be on the screen first. No timer fires meanwhile: the first poll tick
// comes after the search, as always.
void WaitUntilShown(QWidget& window)
{
    constexpr auto kWindowEventsOnly = QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers;
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           waited.elapsed() < kLongestWaitForAWindowMs)
        QCoreApplication::processEvents(kWindowEventsOnly, 20);
    QCoreApplication::processEvents(kWindowEventsOnly);
}

// While the board is searched for, the Brick window shows it, under a busy pointer.
class SearchRunning {
public:
    explicit SearchRunning(dorvane::BrickSearch& search) : search_(search)
    {
        search_.SetRunning(true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~SearchRunning()
    {
        QApplication::restoreOverrideCursor();
        search_.SetRunning(false);
    }
    SearchRunning(const SearchRunning&) = delete;
    SearchRunning& operator=(const SearchRunning&) = delete;

private:
    dorvane::BrickSearch& search_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationVersion(QStringLiteral(DORVANE_VERSION_TEXT));
    const std::variant<dorvane::StartOptions, int> start = dorvane::ReadCommandLine(argc, argv);
    if (const int* exitCode = std::get_if<int>(&start))
        return *exitCode;
    const dorvane::StartOptions& options = std::get<dorvane::StartOptions>(start);

    // A copy of the program as it is now, before any thread or the toolkit: it
    // stops the board should the program die without running code.
    std::unique_ptr<dorvane::Guardian> guardian;
    if (options.brick == dorvane::BrickKind::Board) {
        try {
            guardian = dorvane::Guardian::Start();
        } catch (const std::runtime_error& error) {
            PrintError(std::filesystem::path(argv[0]).filename().c_str(), error.what());
        }
    }

    // A wiring file that cannot be used ends the program before any window.
    std::unique_ptr<dorvane::ChosenBrick> brick;
    try {
        brick = std::make_unique<dorvane::ChosenBrick>(options);
    } catch (const dorvane::firmata::BoardConfigError& error) {
        PrintError(std::filesystem::path(argv[0]).filename().c_str(), error.what());
        return dorvane::kExitBadArguments;
    }
    brick->SetLinkGuard(guardian.get());

    // The frames repaint a small rectangle 60 times a second; X takes that faster
    // as a plain image than through shared memory, which costs a round trip each.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    const std::unique_ptr<QApplication> application = dorvane::StartApplication(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/DorvaneJoystick.png")));
    // A Wayland desktop finds the menu entry's name and icon for the windows by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.dorvane.DorvaneJoystick"));
    const dorvane::Translations translations{QLocale()};
    const QByteArray program = QApplication::applicationName().toLocal8Bit();

    dorvane::DriveState driveState;
    driveState.EnableButton = options.enableButton;
    dorvane::MessageBoxReporter reporter;
    std::unique_ptr<dorvane::SdlJoystick> joystick;
    std::unique_ptr<dorvane::SdlVirtualStick> stick;
    try {
        joystick = std::make_unique<dorvane::SdlJoystick>();
        if (options.virtualStick)
            stick = AttachVirtualStick(*joystick);
    } catch (const std::runtime_error& error) {
        // Started from the desktop's menu, a line on stderr alone would go unseen.
        PrintError(program.constData(), error.what());
        reporter.ShowError(QCoreApplication::translate("main", "%1.\n\nThe program cannot start.")
                               .arg(QString::fromUtf8(error.what())));
        return dorvane::kExitStartUpFailed;
    }
    dorvane::TBrickControl& control = brick->control();
    dorvane::TJoystickForm JoystickForm(driveState, control, *joystick, reporter);
    reporter.StandOver(&JoystickForm);
    JoystickForm.SetLinkCare(brick->linkCare());
    const std::unique_ptr<dorvane::BrickWindow> brickWindow = brick->MakeWindow(stick.get(), dorvane::StartedFrom());

    dorvane::BrickSearch& search = brickWindow->search();
    // Where the windows cannot be placed, one window holds both.
    if (!dorvane::BrickWindow::PlatformPlacesWindows())
        brickWindow->TakeIn(JoystickForm);
    else
        reporter.KeepClearOf(brickWindow.get());

    // A signal ends the program with the brick's outputs stopped, with no box:
    // nobody may be there to close it. During a search it also ends the search.
    std::optional<int> signalled;
    const dorvane::SignalStop signalStop([&control, &program, &signalled](int signal) {
        signalled = dorvane::SignalStop::ExitCode(signal);
        try {
            control.CloseLink();
        } catch (const std::exception& error) {
            PrintError(program.constData(), error.what());
        }
        QCoreApplication::exit(*signalled);
    });
    // Before the computer sleeps the vehicle is stopped, and stays so after it
    // wakes until the stick changes: the brick holds its outputs stopped, and
    // the drive path keeps the stick's last directions.
    const dorvane::SleepStop sleepStop([&brick, &driveState] {
        brick->StopForSleep();
        driveState.AllStopped();
    });
    // The search waits seconds a port for a board. The windows answer meanwhile,
    // with no timer's work (the poll tick, the link's care) between its calls, and
    // the search is abandoned as soon as the program is to end: its main window
    // closed, from either window, or a signal.
    brick->SetSearchWait([&JoystickForm, &signalled] {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
        return !JoystickForm.closed() && !signalled;
    });
    QObject::connect(&search, &dorvane::BrickSearch::requested, &JoystickForm, [&search, &JoystickForm] {
        const SearchRunning running(search);
        JoystickForm.SearchAgain();
    });

    if (brick->SearchTakesTime()) {
        // The Brick window shows the first search port by port.
        const SearchRunning running(search);
        brickWindow->ShowBeside(JoystickForm);
        WaitUntilShown(*brickWindow);
        JoystickForm.show();
    } else {
        JoystickForm.show();
        brickWindow->ShowBeside(JoystickForm);
    }
    // The first search runs inside show(), before the event loop that a close or
    // a signal would quit.
    if (signalled)
        return *signalled;
    if (JoystickForm.closed())
        return dorvane::kExitSuccess;
    // The keys belong to the pad, as when the Brick window comes up last.
    if (stick && brick->SearchTakesTime())
        brickWindow->activateWindow();

    // The display going away ends the process through exit() in Qt's X11 back end,
    // with main's objects left standing: the vehicle is stopped from there.
    const dorvane::ExitStop exitStop([&control, &program] {
        try {
            control.CloseLink();
        } catch (const std::exception& error) {
            PrintError(program.constData(), error.what());
        }
    });
    return QApplication::exec();
}
