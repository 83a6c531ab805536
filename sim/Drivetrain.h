#pragma once

#include <cstddef>
#include <cstdint>

namespace dorvane {
class SimulatedBrick;
}

namespace dorvane::sim {

// Which of the brick's outputs (0 = A, 1 = B, 2 = C) drives a track, and whether
// its motor is mounted the other way round, so that forward turns the track back.
struct TrackMotor {
    std::size_t output = 0;
    bool reversed = false;

    friend bool operator==(const TrackMotor&, const TrackMotor&) = default;
};

// As the main window's defaults: A on the left, C on the right, neither reversed.
struct Drivetrain {
    TrackMotor left{0, false};
    TrackMotor right{2, false};

    friend bool operator==(const Drivetrain&, const Drivetrain&) = default;
};

// Ground speed of each track in metres per second; negative drives backward.
struct TrackSpeeds {
    double left = 0;
    double right = 0;

    bool Moving() const { return left != 0 || right != 0; }
};

// A track's speed at full power, level 7.
inline constexpr double kTopSpeed = 0.40;

// The brick drives a motor with a duty of (level + 1) / 8, and a lightly loaded
// motor turns at a speed close to proportional to it: level 0 crawls at 0.05 m/s,
// each level adds 0.05 m/s, level 7 runs at 0.40 m/s.
double TrackSpeed(std::int16_t level);

// Each track's speed from the output it is wired to: zero while that output is
// off, else the output's direction, turned round for a reversed motor, times
// the speed of its power level.
TrackSpeeds DriveTracks(const SimulatedBrick& brick, const Drivetrain& drivetrain);

}  // namespace dorvane::sim
