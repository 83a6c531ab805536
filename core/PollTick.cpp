#include "core/PollTick.h"

#include <cstdint>
#include <exception>
#include <string>

#include "core/MixStick.h"
#include "core/JoystickReader.h"
#include "core/MotorList.h"
#include "core/BrickControl.h"

namespace dorvane {

namespace {

// One MotorsOff names every output still running, so one failed call cannot
// leave half the vehicle driving. Once it went out, nothing runs and a side that
// was driving counts as stopped.
void StopRunningOutputs(DriveState& state, TBrickControl& brick)
{
    std::u16string running;
    for (std::int32_t output = 0; output < kOutputCount; ++output) {
        if (state.OutputRunning[static_cast<std::size_t>(output)])
            running += MotorList(output);
    }
    if (!running.empty()) {
        brick.MotorsOff(running);
        for (std::size_t output = 0; output < state.OutputRunning.size(); ++output)
            state.Stopped(output);
    }
    for (Direction* last : {&state.LastLeftDirection, &state.LastRightDirection}) {
        if (*last == kForward || *last == kBackward)
            *last = kStopped;
    }
}

void ForwardButtonPresses(std::uint32_t buttons, DriveState& state, TBrickControl& brick)
{
    std::array<bool, kButtonCount> pressed{};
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
            StopRunningOutputs(state, brick);
        } catch (...) {
            stopFailure = std::current_exception();
        }
        host.ShowJoystickMissing();
        if (stopFailure)
            std::rethrow_exception(stopFailure);
        return;
    }

    std::int32_t x = static_cast<std::int32_t>(reading->wXpos);
    std::int32_t y = static_cast<std::int32_t>(reading->wYpos);
    // A released enable button is a stick let go: the next tick stops the drive.
    if (state.EnableButton != kNoEnableButton && !((reading->wButtons >> (state.EnableButton - 1)) & 1U)) {
        x = kStickCentre;
        y = kStickCentre;
    }
    MixStick(x, y, state, brick);
    ForwardButtonPresses(reading->wButtons, state, brick);
}

}  // namespace dorvane
