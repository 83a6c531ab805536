/*
 * Turns the brick's output states into signed ground speeds for the left and right tracks.
 */
#include "sim/Drivetrain.h"

#include "sim/SimulatedBrick.h"

namespace dorvane::sim {

namespace {

double DriveTrack(const SimulatedBrick& brick, const TrackMotor& track)
{
    const SimulatedBrick::Output& output = brick.output(track.output);
    if (!output.on)
        return 0;
    // The direction's numeric value is a factor here, so the numbers behind Turning matter.
    const double speed = static_cast<int>(output.direction) * TrackSpeed(output.power);
    return track.reversed ? -speed : speed;
}

}  // namespace

double TrackSpeed(std::int16_t level)
{
    // Starting from kTopSpeed keeps the division in floating point: level 3 gives 0.40 * 4 / 8 =
    // 0.20.
    return kTopSpeed * (level + 1) / (SimulatedBrick::kMaxPower + 1);
}

TrackSpeeds DriveTracks(const SimulatedBrick& brick, const Drivetrain& drivetrain)
{
    return {DriveTrack(brick, drivetrain.left), DriveTrack(brick, drivetrain.right)};
}

}  // namespace dorvane::sim
