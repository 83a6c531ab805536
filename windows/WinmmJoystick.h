#pragma once

#include "core/JoystickReader.h"

namespace dorvane {

// Reads the first joystick through winmm's joyGetPos, or with `allButtons`
// through joyGetPosEx, which tells of 32 buttons rather than 4; any result but
// success is no reading.
class WinmmJoystick : public JoystickReader {
public:
    explicit WinmmJoystick(bool allButtons = false) : allButtons_(allButtons) {}
    std::optional<JoyReading> Read() override;

private:
    bool allButtons_;
};

}  // namespace dorvane
