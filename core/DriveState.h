#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Direction.h"
#include "core/DriveSettings.h"
#include "core/BrickControl.h"

namespace dorvane {

// A joystick button that must be held for the stick to drive, a dead man's
// switch; buttons 1 to 4 keep their commands, so it is one above them. A
// reading's button bits go up to the 32nd.
inline constexpr std::int16_t kNoEnableButton = 0;
inline constexpr std::int16_t kFirstEnableButton = kButtonCount + 1;
inline constexpr std::int16_t kLastEnableButton = 32;

// Everything the drive path remembers between ticks. The program keeps one for
// its whole life and never resets it; tests build their own.
struct DriveState {
    DriveSettings Settings;
    Direction LastLeftDirection = kNoDirectionSent;
    Direction LastRightDirection = kNoDirectionSent;
    // Per output, whether the program's last commands set it running: a MotorsOn
    // with no MotorsOff to it since. An output keeps running after the side that
    // drove it is switched to another output, so the sides alone cannot tell.
    std::array<bool, kOutputCount> OutputRunning{};
    // Per side, the running outputs its own MotorsOn started. Those it no longer
    // drives once its output was switched are stopped at its next change.
    std::array<bool, kOutputCount> LeftStarted{};
    std::array<bool, kOutputCount> RightStarted{};
    std::array<bool, kButtonCount> LastButtons{};  // buttons 1 to 4, true while held
    // Set once at start: while this button is released the stick counts as
    // centred. kNoEnableButton: the stick always drives.
    std::int16_t EnableButton = kNoEnableButton;

    // A MotorsOff naming `output` went through: nothing drives it any more.
    void Stopped(std::size_t output)
    {
        OutputRunning[output] = false;
        LeftStarted[output] = false;
        RightStarted[output] = false;
    }

    // Every output was stopped outside the drive path (before the computer
    // slept): none runs now. The last directions stay, so that a stick held as
    // it was sends nothing, and the vehicle stays stopped until the stick changes.
    void AllStopped()
    {
        for (std::size_t output = 0; output < kOutputCount; ++output)
            Stopped(output);
    }
};

}  // namespace dorvane
