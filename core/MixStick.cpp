#include "core/MixStick.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "core/MotorList.h"
#include "core/BrickControl.h"

namespace dorvane {

namespace {

// One side of the vehicle as the mixer sees it.
struct Side {
    std::int32_t motor;
    Direction last;
    std::array<bool, kOutputCount>& started;
};

bool Driving(Direction direction)
{
    return direction == kForward || direction == kBackward;
}

// The outputs this side started that run on after it was switched away from
// them, but for the one the other side drives now: that one is the other side's
// to stop.
std::u16string LeftBehind(const Side& side, const Side& other, const DriveState& state)
{
    std::u16string outputs;
    for (std::int32_t output = 0; output < kOutputCount; ++output) {
        const auto i = static_cast<std::size_t>(output);
        const bool otherDrives = output == other.motor && Driving(other.last);
        if (state.OutputRunning[i] && side.started[i] && output != side.motor && !otherDrives)
            outputs += MotorList(output);
    }
    return outputs;
}

// Sends the commands that move one side from its last direction to `direction`,
// after a stop for the outputs it left behind.
void SendSideDirection(TBrickControl& brick, const Side& side, const Side& other, Direction direction,
                       DriveState& state)
{
    if (direction == side.last)
        return;
    if (const std::u16string behind = LeftBehind(side, other, state); !behind.empty()) {
        brick.MotorsOff(behind);
        for (char16_t digit : behind)
            state.Stopped(static_cast<std::size_t>(digit - u'0'));
    }

    assert(side.motor >= 0 && side.motor < kOutputCount);
    const auto motor = static_cast<std::size_t>(side.motor);
    const std::u16string motorList = MotorList(side.motor);
    if (direction == kStopped) {
        brick.MotorsOff(motorList);
        state.Stopped(motor);
        return;
    }
    if (direction == kForward)
        brick.MotorsForward(motorList);
    else
        brick.MotorsBackward(motorList);
    // Counted before the call: a MotorsOn the brick failed may still have started the output.
    state.OutputRunning[motor] = true;
    side.started[motor] = true;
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

    const Side left{settings.LeftMotor, state.LastLeftDirection, state.LeftStarted};
    const Side right{settings.RightMotor, state.LastRightDirection, state.RightStarted};
    SendSideDirection(brick, left, right, directions.Left, state);
    // The right side sees the left as its commands just left it: an output the
    // left side started in this tick is the left side's, not one left behind.
    const Side leftNow{left.motor, directions.Left, left.started};
    SendSideDirection(brick, right, leftNow, directions.Right, state);

    state.LastLeftDirection = directions.Left;
    state.LastRightDirection = directions.Right;
}

}  // namespace dorvane
