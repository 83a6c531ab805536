#include "core/MixStick.h"

#include <cassert>

#include "core/MotorList.h"
#include "core/BrickControl.h"

namespace dorvane {

namespace {

// Sends the commands that move one side from its last direction to `direction`.
void SendSideDirection(TBrickControl& brick, std::int32_t motor, Direction last, Direction direction,
                       DriveState& state)
{
    if (direction == last)
        return;
    assert(motor >= 0 && motor < kOutputCount);
    bool& running = state.OutputRunning[static_cast<std::size_t>(motor)];
    const std::u16string motorList = MotorList(motor);
    if (direction == kStopped) {
        brick.MotorsOff(motorList);
        running = false;
        return;
    }
    if (direction == kForward)
        brick.MotorsForward(motorList);
    else
        brick.MotorsBackward(motorList);
    // Counted before the call: a MotorsOn the brick failed may still have started the output.
    running = true;
    brick.MotorsOn(motorList);
}

}  // namespace

void MixStick(std::int32_t X, std::int32_t Y, DriveState& state, TBrickControl& brick)
{
    const DriveSettings& settings = state.Settings;
    SideDirections directions = StickDirections(ClassifyAxis(X), ClassifyAxis(Y));
    if (settings.LeftReversed)
        directions.Left = -directions.Left;
    if (settings.RightReversed)
        directions.Right = -directions.Right;

    SendSideDirection(brick, settings.LeftMotor, state.LastLeftDirection, directions.Left, state);
    SendSideDirection(brick, settings.RightMotor, state.LastRightDirection, directions.Right, state);

    state.LastLeftDirection = directions.Left;
    state.LastRightDirection = directions.Right;
}

}  // namespace dorvane
