#pragma once

#include "core/JoystickReader.h"

namespace dorvane {

// Reads the first joystick through winmm's joyGetPos; any result but success
// is no reading.
class WinmmJoystick : public JoystickReader {
public:
    std::optional<JoyReading> Read() override;
};

}  // namespace dorvane
