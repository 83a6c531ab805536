#pragma once

#include "sim/Geometry.h"
#include "sim/Drivetrain.h"

namespace dorvane::sim {

// A small two-track vehicle, seen from above.
struct VehicleShape {
    double length = 0.24;      // along its heading, tracks included
    double width = 0.18;       // across both tracks
    double trackGauge = 0.15;  // between the tracks' centre lines
    double trackWidth = 0.03;
};

// Moves the vehicle for `seconds` with both track speeds held: differential
// drive, integrated exactly along the arc, so straight runs, spins in place and
// pivots on a stopped track come out true at any step length.
Pose Drive(const Pose& pose, const TrackSpeeds& speeds, const VehicleShape& shape, double seconds);

// How far the body reaches from its centre along x and along y at a heading.
Point HalfExtents(const VehicleShape& shape, double heading);

}  // namespace dorvane::sim
