/*
 * Clamps the vehicle's centre so that its turned body stays within the floor.
 */
#include "sim/Floor.h"

#include <algorithm>

namespace dorvane::sim {

Pose Floor::KeepInside(const Pose& pose, const VehicleShape& shape) const
{
    const Point reach = HalfExtents(shape, pose.heading);
    Pose inside = pose;
    // std::clamp needs the floor to be at least twice the reach; facing up, the default shape
    // keeps x within 0.09..1.91.
    inside.position.x = std::clamp(pose.position.x, reach.x, width - reach.x);
    inside.position.y = std::clamp(pose.position.y, reach.y, depth - reach.y);
    return inside;
}

}  // namespace dorvane::sim
