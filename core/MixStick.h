#pragma once

#include <cstdint>

#include "core/Direction.h"
#include "core/DriveState.h"

namespace dorvane {

class TBrickControl;

// Where one axis stands. Low is left on X and forward on Y (Y grows as the
// stick is pulled back).
enum class Zone { Low, Centre, High };

// The centre band, both ends included. It sits off the middle of the 0..65535
// travel on purpose, reaching further below it than above.
inline constexpr std::int32_t kCentreBandLow = 20000;
inline constexpr std::int32_t kCentreBandHigh = 44000;
// A stick let go: the middle of the travel, inside the centre band on both axes.
inline constexpr std::int32_t kStickCentre = 32768;

constexpr Zone ClassifyAxis(std::int32_t position)
{
    if (position < kCentreBandLow)
        return Zone::Low;
    if (position > kCentreBandHigh)
        return Zone::High;
    return Zone::Centre;
}

struct SideDirections {
    Direction Left;
    Direction Right;
    friend constexpr bool operator==(SideDirections, SideDirections) = default;
};

// Tank steering: turning while moving stops one side, turning in place spins.
constexpr SideDirections StickDirections(Zone x, Zone y)
{
    constexpr SideDirections table[3][3] = {
        // x: left           centre                right
        {{kStopped, kForward}, {kForward, kForward}, {kForward, kStopped}},      // forward
        {{kBackward, kForward}, {kStopped, kStopped}, {kForward, kBackward}},    // level
        {{kStopped, kBackward}, {kBackward, kBackward}, {kBackward, kStopped}},  // back
    };
    return table[static_cast<int>(y)][static_cast<int>(x)];
}

// Turns one stick position into direction and on/off commands, sent only for a
// side whose direction changed; the last-direction cells are stored only once
// every command of the call went out, so a failed call is sent again next tick.
// Which outputs run is kept call by call, as the commands reach the brick. A side
// switched to another output while it drove leaves the old one running until its
// next change, which first stops it with a MotorsOff of its own, unless the other
// side drives that output by then.
void MixStick(std::int32_t X, std::int32_t Y, DriveState& state, TBrickControl& brick);

}  // namespace dorvane
