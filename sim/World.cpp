#include "sim/World.h"

namespace dorvane::sim {

World::World(const SimulatedBrick& brick) : brick_(brick)
{
    Reset();
}

void World::Advance(double seconds)
{
    carried_ += seconds;
    // The half step of slack keeps rounding from losing a step now and then.
    while (carried_ >= kStepSeconds * 0.5) {
        Step();
        carried_ -= kStepSeconds;
    }
}

void World::Step()
{
    const TrackSpeeds speeds = Speeds();
    if (!speeds.Moving())
        return;
    pose_ = floor_.KeepInside(Drive(pose_, speeds, shape_, kStepSeconds), shape_);
    trail_.Extend(pose_.position);
}

void World::Reset()
{
    trail_.Clear();
    carried_ = 0;
    Place({floor_.Middle(), kFacingUp});
    trail_.Extend(pose_.position);
}

void World::Place(const Pose& pose)
{
    pose_ = floor_.KeepInside(pose, shape_);
}

TrackSpeeds World::Speeds() const
{
    return DriveTracks(brick_, wiring_);
}

}  // namespace dorvane::sim
