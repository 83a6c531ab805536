/*
 * Works out the vehicle's motion and outline from its track speeds, shape and heading.
 */
#include "sim/Vehicle.h"

#include <cmath>

namespace dorvane::sim {

double NormalisedHeading(double heading)
{
    const double turn = 2 * std::numbers::pi;
    heading = std::remainder(heading, turn);
    // The remainder may be -pi, which becomes pi so that facing left has a single value; 3*pi/2
    // comes out as -pi/2.
    return heading <= -std::numbers::pi ? heading + turn : heading;
}

Pose Drive(const Pose& pose, const TrackSpeeds& speeds, const VehicleShape& shape, double seconds)
{
    const double speed = (speeds.left + speeds.right) / 2;
    const double turnRate = (speeds.right - speeds.left) / shape.trackGauge;
    const double h0 = pose.heading;
    const double h1 = h0 + turnRate * seconds;

    Pose moved = pose;
    // A straight run has no finite radius, so it is kept away from the division below. Opposite
    // speeds give a radius of 0, and the vehicle spins in place.
    if (turnRate == 0) {
        moved.position.x += speed * seconds * std::cos(h0);
        moved.position.y += speed * seconds * std::sin(h0);
    } else {
        const double radius = speed / turnRate;
        moved.position.x += radius * (std::sin(h1) - std::sin(h0));
        moved.position.y -= radius * (std::cos(h1) - std::cos(h0));
    }
    moved.heading = NormalisedHeading(h1);
    return moved;
}

Point HalfExtents(const VehicleShape& shape, double heading)
{
    const double c = std::abs(std::cos(heading));
    const double s = std::abs(std::sin(heading));
    // The box around the turned body: facing up, 0.24 by 0.18 reaches 0.09 along x and 0.12 along
    // y.
    return {shape.length / 2 * c + shape.width / 2 * s, shape.length / 2 * s + shape.width / 2 * c};
}

}  // namespace dorvane::sim
