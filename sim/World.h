#pragma once

#include <functional>

#include "sim/SimulatedBrick.h"
#include "sim/Floor.h"
#include "sim/Geometry.h"
#include "sim/Trail.h"
#include "sim/Vehicle.h"
#include "sim/Drivetrain.h"

namespace dorvane::sim {

// The floor, the vehicle on it and the drivetrain from the brick's outputs to its
// tracks. Time goes in fixed steps, so a run comes out the same whatever the
// frame rate of whoever advances it. Reads the brick, never commands it.
//
// The tracks keep the speeds they had until the brick or the drivetrain changes
// them. Given a clock, the world first runs up to the moment of each change
// with the speeds in force until then, so a change acts exactly when it happens.
class World : private BrickObserver {
public:
    static constexpr double kStepSeconds = 0.01;
    // Seconds since any fixed moment.
    using Clock = std::function<double()>;

    explicit World(const SimulatedBrick& brick);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void KeepTime(Clock clock);
    // Runs as many whole steps as the time given so far holds; the rest carries
    // over to the next call.
    void Advance(double seconds);
    // Up to the clock's time now.
    void CatchUp();
    void Step();

    // Back in the middle of the floor, facing up, with no trail.
    void Reset();
    void Place(const Pose& pose);

    void SetDrivetrain(const Drivetrain& drivetrain);
    const Drivetrain& drivetrain() const { return drivetrain_; }

    // The tracks' speeds as the brick's outputs and the drivetrain stand now.
    TrackSpeeds Speeds() const { return speeds_; }
    bool Moving() const { return speeds_.Moving(); }
    // How far the next step would take any point of the body, in metres: zero
    // when no track runs or a wall holds it where it is.
    double NextStepReach() const;
    bool CanMove() const;

    const Pose& pose() const { return pose_; }
    const Trail& trail() const { return trail_; }
    const Floor& floor() const { return floor_; }
    const VehicleShape& shape() const { return shape_; }

private:
    void BrickChanged(BrickChange change) override;
    // Runs what the time given so far holds beyond the last whole step, with the
    // speeds in force, then takes the speeds that follow.
    void SpeedsChanging();
    Pose Stepped(double seconds) const;

    const SimulatedBrick& brick_;
    Floor floor_;
    VehicleShape shape_;
    Drivetrain drivetrain_;
    Pose pose_;
    Trail trail_;
    TrackSpeeds speeds_;
    double carried_ = 0;
    Clock clock_;
    double time_ = 0;
};

}  // namespace dorvane::sim
