/*
 * Turns a stick position into motor commands for each side by comparing the wanted directions with
 * those kept in DriveState, so a stick held still sends nothing new.
 */
#include "drive/DriveMixer.h"

#include "drive/MotorList.h"
#include "link/BrickControl.h"

namespace dorvane {

void SendSideDirection(TBrickControl& brick, std::int32_t motor, Direction last, Direction direction)
{
    if (direction == last)
        return;
    const std::u16string motorList = MotorList(motor);
    if (direction == kStopped) {
        brick.MotorsOff(motorList);
        return;
    }
    // The direction goes out before MotorsOn, so the output does not start up in its old
    // direction.
    if (direction == kForward)
        brick.MotorsForward(motorList);
    else
        brick.MotorsBackward(motorList);
    brick.MotorsOn(motorList);
}

void MixStick(std::int32_t X, std::int32_t Y, DriveState& state, TBrickControl& brick)
{
    const DriveSettings& settings = state.Settings;
    SideDirections directions = StickDirections(ClassifyAxis(X), ClassifyAxis(Y));
    if (settings.LeftReversed)
        directions.Left = -directions.Left;
    if (settings.RightReversed)
        directions.Right = -directions.Right;

    SendSideDirection(brick, settings.LeftMotor, state.LastLeftDirection, directions.Left);
    SendSideDirection(brick, settings.RightMotor, state.LastRightDirection, directions.Right);

    // Stored after both sides are sent: if the right side's command throws, the left side's change
    // stays due for the next call as well.
    state.LastLeftDirection = directions.Left;
    state.LastRightDirection = directions.Right;
}

}  // namespace dorvane
