#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/BrickControl.h"

namespace dorvane {

// Which way an output turns while it is on; the value is the sign of its speed.
enum class Turning : int { Backward = -1, Forward = 1 };

// One output of a brick as its commands left it.
struct OutputState {
    Turning direction = Turning::Forward;  // a brick powers up set to forward
    bool on = false;
    std::int16_t power = kMaxPowerLevel;

    friend bool operator==(const OutputState&, const OutputState&) = default;
};

// The outputs a MotorList text names. Checks the whole text before anything
// changes, so a bad text changes nothing.
inline std::array<bool, kOutputCount> ParseMotorList(std::u16string_view motorList)
{
    if (motorList.empty())
        throw BrickError("Motor list is empty.");
    std::array<bool, kOutputCount> named{};
    for (char16_t c : motorList) {
        if (c < u'0' || c >= u'0' + static_cast<char16_t>(kOutputCount))
            throw BrickError("Motor list names no output of the brick.");
        named[c - u'0'] = true;
    }
    return named;
}

inline void CheckPowerLevel(std::int16_t level)
{
    if (level < 0 || level > kMaxPowerLevel)
        throw BrickError("Power level " + std::to_string(level) + " is out of range.");
}

}  // namespace dorvane
