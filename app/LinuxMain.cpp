#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <variant>

#include <QApplication>
#include <QIcon>

#include "DorvaneJoystickVersion.h"
#include "app/CommandLine.h"
#include "app/StartApplication.h"
#include "drive/DriveState.h"
#include "drive/SdlJoystick.h"
#include "drive/SdlVirtualStick.h"
#include "link/SimulatedBrick.h"
#include "ui/qt/brick/BrickWindow.h"
#include "ui/qt/JoystickForm.h"
#include "ui/qt/Reporter.h"

namespace {

constexpr int kStartUpFailed = 1;

// Attached before the first poll tick, and read in place of any real joystick.
std::unique_ptr<dorvane::SdlVirtualStick> AttachVirtualStick(dorvane::SdlJoystick& reader)
{
    auto stick = std::make_unique<dorvane::SdlVirtualStick>();
    reader.ReadAsFirst(stick->instanceId());
    return stick;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationVersion(QStringLiteral(DORVANE_VERSION_TEXT));
    const std::variant<dorvane::StartOptions, int> start = dorvane::ReadCommandLine(argc, argv);
    if (const int* exitCode = std::get_if<int>(&start))
        return *exitCode;
    const dorvane::StartOptions& options = std::get<dorvane::StartOptions>(start);

    // The board brick is wired here once it exists; its options are read already.
    if (options.brick == dorvane::BrickKind::Board) {
        std::fprintf(stderr, "%s: this build cannot drive the board brick yet; leave out --brick board.\n",
                     std::filesystem::path(argv[0]).filename().c_str());
        return kStartUpFailed;
    }

    // The frames repaint a small rectangle 60 times a second; X takes that faster
    // as a plain image than through shared memory, which costs a round trip each.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    const std::unique_ptr<QApplication> application = dorvane::StartApplication(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/DorvaneJoystick.png")));

    dorvane::DriveState driveState;
    dorvane::SimulatedBrick brick;
    dorvane::MessageBoxReporter reporter;
    std::unique_ptr<dorvane::SdlJoystick> joystick;
    std::unique_ptr<dorvane::SdlVirtualStick> stick;
    try {
        joystick = std::make_unique<dorvane::SdlJoystick>();
        if (options.virtualStick)
            stick = AttachVirtualStick(*joystick);
    } catch (const std::runtime_error& error) {
        // Started from the desktop's menu, a line on stderr alone would go unseen.
        std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()), error.what());
        reporter.ShowError(QStringLiteral("%1.\n\nThe program cannot start.").arg(QString::fromUtf8(error.what())));
        return kStartUpFailed;
    }
    dorvane::TJoystickForm JoystickForm(driveState, brick, *joystick, reporter);
    dorvane::BrickWindow brickWindow(brick, stick.get());

    JoystickForm.show();
    brickWindow.ShowBeside(JoystickForm);
    return QApplication::exec();
}
