#pragma once

#include <numbers>

namespace dorvane::sim {

// Metres on the floor, seen from above: x to the right, y away from the viewer
// (up on the screen), the origin in the floor's lower left corner.
struct Point {
    double x = 0;
    double y = 0;
};

// The heading is in radians, counter-clockwise from the x axis: 0 faces right,
// pi/2 faces up. Kept within -pi..pi.
struct Pose {
    Point position;
    double heading = 0;
};

inline constexpr double kFacingUp = std::numbers::pi / 2;

double NormalisedHeading(double heading);

}  // namespace dorvane::sim
