#include <cstdio>
#include <memory>
#include <stdexcept>
#include <variant>

#include <QApplication>
#include <QIcon>

#include "DorvaneJoystickVersion.h"
#include "app/CommandLine.h"
#include "drive/DriveState.h"
#include "drive/SdlJoystick.h"
#include "drive/SdlVirtualStick.h"
#include "link/SimulatedBrick.h"
#include "ui/qt/brick/BrickWindow.h"
#include "ui/qt/JoystickForm.h"
#include "ui/qt/Reporter.h"

namespace {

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

    // The frames repaint a small rectangle 60 times a second; X takes that faster
    // as a plain image than through shared memory, which costs a round trip each.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/DorvaneJoystick.png")));

    dorvane::DriveState driveState;
    dorvane::SimulatedBrick brick;
    dorvane::SdlJoystick joystick;
    std::unique_ptr<dorvane::SdlVirtualStick> stick;
    if (options.virtualStick) {
        try {
            stick = AttachVirtualStick(joystick);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()), error.what());
            return 1;
        }
    }
    dorvane::MessageBoxReporter reporter;
    dorvane::TJoystickForm JoystickForm(driveState, brick, joystick, reporter);
    dorvane::BrickWindow brickWindow(brick, stick.get());

    JoystickForm.show();
    brickWindow.ShowBeside(JoystickForm);
    return QApplication::exec();
}
