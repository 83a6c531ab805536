#include <gtest/gtest.h>

#include <array>
#include <random>

#include "core/PollTick.h"
#include "tests/support/RecordingBrick.h"

namespace dorvane {
namespace {

using testing::RecordingBrick;
using testing::RecordingHost;
using testing::ScriptedJoystick;
using Calls = std::vector<std::string>;

// The drive rules restated another way: the stick as a throttle and a turn,
// where the side toward the turn stops while moving and spins back in place;
// a side switched away from an output it started stops it at its next change;
// losing the joystick stops at once every output the commands left running.
class DriveModel {
public:
    int leftMotor = 0, rightMotor = 2;
    bool leftReversed = false, rightReversed = false;

    // What one tick sends, and the model's memory after it, when the log entry
    // at `failAt` is a brick call that fails.
    Calls Tick(std::optional<JoyReading> reading, std::optional<std::size_t> failAt)
    {
        log_.clear();
        failAt_ = failAt;
        if (!reading) {
            log_.push_back("StopTimer");
            std::string running;
            for (int output = 0; output < 3; ++output) {
                if (running_[output])
                    running += std::to_string(output);
            }
            if (running.empty() || Send("MotorsOff(" + running + ")")) {
                for (int output = 0; output < 3; ++output)
                    Stopped(output);
                for (int& last : last_)
                    last = last == 1 || last == -1 ? 0 : last;
            }
            log_.push_back(std::string("Message: ") + kJoystickMissingText);
            return log_;
        }

        const int x = static_cast<int>(reading->wXpos), y = static_cast<int>(reading->wYpos);
        const int throttle = (y < 20000) - (y > 44000);
        const int turn = (x > 44000) - (x < 20000);
        int dir[2];
        if (throttle == 0) {
            dir[0] = turn;
            dir[1] = -turn;
        } else {
            dir[0] = turn == -1 ? 0 : throttle;
            dir[1] = turn == 1 ? 0 : throttle;
        }
        if (leftReversed)
            dir[0] = -dir[0];
        if (rightReversed)
            dir[1] = -dir[1];

        const int motors[2] = {leftMotor, rightMotor};
        for (int side = 0; side < 2; ++side) {
            if (dir[side] == last_[side])
                continue;
            const int motor = motors[side];
            const int other = 1 - side;
            // What this side started and was switched away from, unless the other
            // side drives it now: the left side has had its turn when the right goes.
            const int otherNow = other < side ? dir[other] : last_[other];
            std::string behind;
            for (int output = 0; output < 3; ++output) {
                const bool otherDrives = output == motors[other] && (otherNow == 1 || otherNow == -1);
                if (running_[output] && startedBy_[side][output] && output != motor && !otherDrives)
                    behind += std::to_string(output);
            }
            if (!behind.empty()) {
                if (!Send("MotorsOff(" + behind + ")"))
                    return log_;
                for (char digit : behind)
                    Stopped(digit - '0');
            }
            const std::string d = std::to_string(motor);
            if (dir[side] == 0) {
                if (!Send("MotorsOff(" + d + ")"))
                    return log_;
                Stopped(motor);
                continue;
            }
            if (!Send((dir[side] > 0 ? "MotorsForward(" : "MotorsBackward(") + d + ")"))
                return log_;
            // A MotorsOn the brick refused may still have started the output.
            running_[motor] = true;
            startedBy_[side][motor] = true;
            if (!Send("MotorsOn(" + d + ")"))
                return log_;
        }
        last_[0] = dir[0];
        last_[1] = dir[1];

        for (int n = 1; n <= 4; ++n) {
            const bool down = (reading->wButtons >> (n - 1)) & 1U;
            if (down == buttons_[n - 1])
                continue;
            buttons_[n - 1] = down;
            if (down && !Send("ButtonAction(" + std::to_string(n) + ")"))
                return log_;
        }
        return log_;
    }

private:
    void Stopped(int output)
    {
        running_[output] = false;
        startedBy_[0][output] = startedBy_[1][output] = false;
    }

    bool Send(const std::string& call)
    {
        log_.push_back(call);
        return !(failAt_ && *failAt_ == log_.size() - 1);
    }

    int last_[2] = {100, 100};
    // Which outputs the commands sent so far left running, whichever side sent them.
    std::array<bool, 3> running_{};
    // Per side, the running outputs it started itself.
    bool startedBy_[2][3] = {};
    bool buttons_[4] = {};
    Calls log_;
    std::optional<std::size_t> failAt_;
};

TEST(RandomDriveTest, MillionTicksMatchTheModel)
{
    std::mt19937 rng(20261215);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    auto axis = [&]() -> std::uint32_t {
        static constexpr std::uint32_t edges[] = {0, 19999, 20000, 32768, 44000, 44001, 65535};
        if (chance(60))
            return edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(rng)];
        return std::uniform_int_distribution<std::uint32_t>(0, 65535)(rng);
    };

    DriveState state;
    RecordingBrick brick;
    RecordingHost host{brick.calls};
    ScriptedJoystick joystick;
    DriveModel model;

    constexpr int kTicks = 1'000'000;
    for (int tick = 0; tick < kTicks; ++tick) {
        if (chance(2)) {
            model.leftMotor = state.Settings.LeftMotor = std::uniform_int_distribution<int>(0, 2)(rng);
            model.rightMotor = state.Settings.RightMotor = std::uniform_int_distribution<int>(0, 2)(rng);
        }
        if (chance(2))
            model.leftReversed = state.Settings.LeftReversed = !state.Settings.LeftReversed;
        if (chance(2))
            model.rightReversed = state.Settings.RightReversed = !state.Settings.RightReversed;

        // The stick lingers: most ticks repeat the last reading.
        if (chance(30) || !joystick.next) {
            joystick.next = JoyReading{axis(), axis(), 0, std::uniform_int_distribution<std::uint32_t>(0, 0x3F)(rng)};
        }
        std::optional<JoyReading> reading = joystick.next;
        if (chance(1))
            reading.reset();
        const std::optional<std::size_t> failAt =
            chance(5) ? std::optional<std::size_t>(std::uniform_int_distribution<std::size_t>(0, 5)(rng))
                      : std::nullopt;

        const Calls expected = model.Tick(reading, failAt);
        brick.failAtIndex = failAt;
        ScriptedJoystick thisTick;
        thisTick.next = reading;
        try {
            PollTick(thisTick, host, state, brick);
        } catch (const BrickError&) {
        }
        ASSERT_EQ(brick.TakeCalls(), expected) << "tick " << tick;
    }
}

}  // namespace
}  // namespace dorvane
