#pragma once

#include <cstdint>

namespace dorvane {

using Direction = std::int32_t;

inline constexpr Direction kBackward = -1;
inline constexpr Direction kStopped = 0;
inline constexpr Direction kForward = 1;

// Held by the last-direction cells until the first command goes out; no direction
// takes it, so the first tick always sends for both sides.
inline constexpr Direction kNoDirectionSent = 100;

}  // namespace dorvane
