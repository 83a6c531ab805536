#pragma once

#include <cstdint>

namespace dorvane {

// Output numbers: 0 = A, 1 = B, 2 = C. The defaults match the window's stored checks.
struct DriveSettings {
    std::int32_t LeftMotor = 0;
    std::int32_t RightMotor = 2;
    bool LeftReversed = false;
    bool RightReversed = false;
};

}  // namespace dorvane
