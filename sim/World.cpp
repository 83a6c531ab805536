#include "sim/World.h"

#include <cmath>

namespace dorvane::sim {

namespace {

// Less than this in a step counts as not moving.
constexpr double kStandingStill = 1e-9;

}  // namespace

World::World(const SimulatedBrick& brick) : brick_(brick), speeds_(DriveTracks(brick, drivetrain_))
{
    Reset();
    brick_.AddObserver(*this);
}

World::~World()
{
    brick_.RemoveObserver(*this);
}

void World::KeepTime(Clock clock)
{
    clock_ = std::move(clock);
    time_ = clock_();
}

void World::Advance(double seconds)
{
    time_ += seconds;
    carried_ += seconds;
    // To the nearest whole step, so that the time carried never loses a step.
    while (carried_ >= kStepSeconds * 0.5) {
        Step();
        carried_ -= kStepSeconds;
    }
}

void World::CatchUp()
{
    if (clock_) {
        const double now = clock_();
        if (now > time_)
            Advance(now - time_);
    }
}

Pose World::Stepped(double seconds) const
{
    return floor_.KeepInside(Drive(pose_, speeds_, shape_, seconds), shape_);
}

void World::Step()
{
    if (!speeds_.Moving())
        return;
    pose_ = Stepped(kStepSeconds);
    trail_.Extend(pose_.position);
}

double World::NextStepReach() const
{
    if (!speeds_.Moving())
        return 0;
    const Pose next = Stepped(kStepSeconds);
    const double turn = std::abs(NormalisedHeading(next.heading - pose_.heading));
    // A corner of the body lies at most half a diagonal from its centre.
    const double corner = std::hypot(shape_.length, shape_.width) / 2;
    return std::hypot(next.position.x - pose_.position.x, next.position.y - pose_.position.y) + turn * corner;
}

bool World::CanMove() const
{
    return NextStepReach() > kStandingStill;
}

void World::SpeedsChanging()
{
    CatchUp();
    // The time carried is short of the last step, or the last step ran past it
    // (then it goes back along the same arc).
    if (carried_ != 0 && speeds_.Moving()) {
        pose_ = Stepped(carried_);
        trail_.Extend(pose_.position);
    }
    carried_ = 0;
}

void World::BrickChanged(BrickChange change)
{
    if (change != BrickChange::Outputs)
        return;
    SpeedsChanging();
    speeds_ = DriveTracks(brick_, drivetrain_);
}

void World::SetDrivetrain(const Drivetrain& drivetrain)
{
    SpeedsChanging();
    drivetrain_ = drivetrain;
    speeds_ = DriveTracks(brick_, drivetrain_);
}

void World::Reset()
{
    CatchUp();
    trail_.Clear();
    carried_ = 0;
    Place({floor_.Middle(), kFacingUp});
    trail_.Extend(pose_.position);
}

void World::Place(const Pose& pose)
{
    pose_ = floor_.KeepInside(pose, shape_);
}

}  // namespace dorvane::sim
