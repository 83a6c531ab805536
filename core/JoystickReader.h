#pragma once

#include <cstdint>
#include <optional>

namespace dorvane {

// One reading of the first joystick: X and Y on 0..65535 (X grows to the right,
// Y grows as the stick is pulled back), buttons 1 to 4 in bits 0 to 3.
struct JoyReading {
    std::uint32_t wXpos = 0;
    std::uint32_t wYpos = 0;
    std::uint32_t wZpos = 0;
    std::uint32_t wButtons = 0;
};

// A read either fills in a whole reading or fails as a whole.
class JoystickReader {
public:
    virtual ~JoystickReader() = default;
    virtual std::optional<JoyReading> Read() = 0;
};

}  // namespace dorvane
