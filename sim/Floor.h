#pragma once

#include "sim/Geometry.h"
#include "sim/Vehicle.h"

namespace dorvane::sim {

// A walled rectangle; the walls stand just outside it.
struct Floor {
    double width = 2.0;  // along x
    double depth = 1.5;  // along y

    Point Middle() const { return {width / 2, depth / 2}; }

    // Pushes the vehicle back from any wall its body reaches past, square to that
    // wall, so it slides along a wall it meets at an angle and leaves as soon as
    // it is driven away. The heading stays.
    Pose KeepInside(const Pose& pose, const VehicleShape& shape) const;
};

}  // namespace dorvane::sim
