#include "drive/JoystickPoller.h"

#include <cstdint>
#include <exception>

#include "drive/DriveMixer.h"
#include "drive/JoystickReader.h"
#include "drive/MotorList.h"
#include "link/BrickControl.h"

namespace dorvane {

namespace {

void StopSide(TBrickControl& brick, std::int32_t motor, Direction& lastDirection)
{
    if (lastDirection != kForward && lastDirection != kBackward)
        return;
    brick.MotorsOff(MotorList(motor));
    lastDirection = kStopped;
}

void StopDrivingSides(DriveState& state, TBrickControl& brick)
{
    StopSide(brick, state.Settings.LeftMotor, state.LastLeftDirection);
    StopSide(brick, state.Settings.RightMotor, state.LastRightDirection);
}

void ForwardButtonPresses(std::uint32_t buttons, DriveState& state, TBrickControl& brick)
{
    std::array<bool, 4> pressed{};
    for (std::size_t i = 0; i < pressed.size(); ++i)
        pressed[i] = (buttons >> i) & 1U;

    for (std::size_t i = 0; i < pressed.size(); ++i) {
        if (pressed[i] == state.LastButtons[i])
            continue;
        // Stored before the call, so a press whose command failed is not sent again.
        state.LastButtons[i] = pressed[i];
        if (pressed[i])
            brick.ButtonAction(static_cast<std::int16_t>(i + 1));
    }
}

}  // namespace

void PollTick(JoystickReader& reader, PollHost& host, DriveState& state, TBrickControl& brick)
{
    const std::optional<JoyReading> reading = reader.Read();
    if (!reading) {
        host.StopTimer();
        // The user must still learn the joystick is gone when the stop itself fails;
        // the brick's error goes on to the report after the message.
        std::exception_ptr stopFailure;
        try {
            StopDrivingSides(state, brick);
        } catch (...) {
            stopFailure = std::current_exception();
        }
        host.ShowJoystickMissing();
        if (stopFailure)
            std::rethrow_exception(stopFailure);
        return;
    }

    MixStick(static_cast<std::int32_t>(reading->wXpos), static_cast<std::int32_t>(reading->wYpos), state,
             brick);
    ForwardButtonPresses(reading->wButtons, state, brick);
}

}  // namespace dorvane
