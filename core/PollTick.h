#pragma once

#include "core/DriveState.h"

namespace dorvane {

class JoystickReader;
class TBrickControl;

inline constexpr int kPollIntervalMs = 100;
inline constexpr char kJoystickMissingText[] = "Cannot find the joystick.";

// What a poll tick needs from the window that owns the timer.
class PollHost {
public:
    virtual void StopTimer() = 0;
    // Modal box with kJoystickMissingText, no icon, one OK button.
    virtual void ShowJoystickMissing() = 0;

protected:
    ~PollHost() = default;
};

// One timer tick: read the joystick, mix the stick, then forward new presses of
// buttons 1 to 4. A failed read stops polling for good; every output the program
// set running is stopped first, so losing the joystick never leaves the vehicle
// running.
void PollTick(JoystickReader& reader, PollHost& host, DriveState& state, TBrickControl& brick);

}  // namespace dorvane
