#include <QApplication>
#include <QIcon>

#include "drive/DriveState.h"
#include "drive/SdlJoystick.h"
#include "link/SimulatedBrick.h"
#include "ui/qt/JoystickForm.h"
#include "ui/qt/Reporter.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/DorvaneJoystick.png")));

    dorvane::DriveState driveState;
    dorvane::SimulatedBrick brick;
    dorvane::SdlJoystick joystick;
    dorvane::MessageBoxReporter reporter;
    dorvane::TJoystickForm JoystickForm(driveState, brick, joystick, reporter);

    JoystickForm.show();
    return QApplication::exec();
}
