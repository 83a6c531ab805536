#pragma once

#include "sim/Floor.h"
#include "sim/Geometry.h"
#include "sim/Trail.h"
#include "sim/Vehicle.h"
#include "sim/Wiring.h"

namespace dorvane {
class SimulatedBrick;
}

namespace dorvane::sim {

// The floor, the vehicle on it and the wiring from the brick's outputs to its
// tracks. Time goes in fixed steps, so a run comes out the same whatever the
// frame rate of whoever advances it. Reads the brick, never commands it.
class World {
public:
    static constexpr double kStepSeconds = 0.01;

    explicit World(const SimulatedBrick& brick);

    // Runs as many whole steps as the time given so far holds; the rest carries
    // over to the next call.
    void Advance(double seconds);
    void Step();

    // Back in the middle of the floor, facing up, with no trail.
    void Reset();
    void Place(const Pose& pose);

    void SetWiring(const Wiring& wiring) { wiring_ = wiring; }
    const Wiring& wiring() const { return wiring_; }

    // The tracks' speeds as the brick's outputs stand now.
    TrackSpeeds Speeds() const;
    bool Moving() const { return Speeds().Moving(); }

    const Pose& pose() const { return pose_; }
    const Trail& trail() const { return trail_; }
    const Floor& floor() const { return floor_; }
    const VehicleShape& shape() const { return shape_; }

private:
    const SimulatedBrick& brick_;
    Floor floor_;
    VehicleShape shape_;
    Wiring wiring_;
    Pose pose_;
    Trail trail_;
    double carried_ = 0;
};

}  // namespace dorvane::sim
