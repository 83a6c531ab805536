#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/PollTick.h"
#include "tests/support/RecordingBrick.h"

namespace dorvane {
namespace {

using testing::RecordingBrick;
using testing::RecordingHost;
using testing::ScriptedJoystick;
using Calls = std::vector<std::string>;

constexpr std::uint32_t kMid = 32768;
const std::string kMessage = std::string("Message: ") + kJoystickMissingText;

class PollTickTest : public ::testing::Test {
protected:
    DriveState state;
    RecordingBrick brick;
    // Holds on to the brick's list, so brick must be declared before host: members are initialised
    // in declaration order.
    RecordingHost host{brick.calls};
    ScriptedJoystick joystick;

    // When PollTick throws, TakeCalls is not reached. Tests that expect an error therefore read
    // the log themselves afterwards.
    Calls Tick(std::uint32_t x, std::uint32_t y, std::uint32_t buttons = 0)
    {
        joystick.next = JoyReading{x, y, 0, buttons};
        PollTick(joystick, host, state, brick);
        return brick.TakeCalls();
    }

    Calls FailedTick()
    {
        joystick.next.reset();
        PollTick(joystick, host, state, brick);
        return brick.TakeCalls();
    }
};

// Buttons start as released, so one already held at the first tick counts as a new press. Bit 0 is
// button 1, and only the step from released to pressed sends ButtonAction.
TEST_F(PollTickTest, ButtonHeldAtFirstTickCountsOnceAndReleaseSendsNothing)
{
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), (Calls{"MotorsOff(0)", "MotorsOff(2)", "ButtonAction(1)"}));
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), Calls{});
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), Calls{});
    EXPECT_EQ(Tick(kMid, kMid, 0), Calls{});
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), (Calls{"ButtonAction(1)"}));
}

TEST_F(PollTickTest, ButtonsGoInOrderAfterTheMixerAndHigherBitsAreIgnored)
{
    Tick(kMid, kMid);
    // The value is 0xFFF9: bits 0 and 3 give buttons 1 and 4, and bits 4 to 15 must have no
    // effect.
    EXPECT_EQ(Tick(kMid, 0, 0b1001 | 0xFFF0),
              (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)", "ButtonAction(1)",
                     "ButtonAction(4)"}));
    // Buttons 1 and 4 are released silently while 2 and 3 are new presses. The stick has not
    // moved, so the mixer adds nothing.
    EXPECT_EQ(Tick(kMid, 0, 0b0110), (Calls{"ButtonAction(2)", "ButtonAction(3)"}));
}

// A press is stored before its command is sent, so button 1 is not retried after its error. The
// error ends the tick before button 2 is reached, so that press still counts as new in the next
// tick and goes out then.
TEST_F(PollTickTest, FailedButtonActionIsNotSentAgain)
{
    Tick(kMid, kMid);
    brick.Fail("ButtonAction");
    joystick.next = JoyReading{kMid, kMid, 0, 0b0011};
    EXPECT_THROW(PollTick(joystick, host, state, brick), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"ButtonAction(1)"}));
    // Button 2 was read and stored in the failed tick too: its state is known, only its command is lost.
    EXPECT_EQ(Tick(kMid, kMid, 0b0011), (Calls{"ButtonAction(2)"}));
    EXPECT_EQ(Tick(kMid, kMid, 0b0011), Calls{});
}

// The error leaves PollTick before the button states are updated. The next tick therefore repeats
// both motor commands, because the cells were not written, and still sees button 1 as newly
// pressed.
TEST_F(PollTickTest, MixerFailureSkipsTheButtonsOfThatTick)
{
    brick.Fail("MotorsOff(2)");
    joystick.next = JoyReading{kMid, kMid, 0, 0b0001};
    EXPECT_THROW(PollTick(joystick, host, state, brick), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsOff(0)", "MotorsOff(2)"}));
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), (Calls{"MotorsOff(0)", "MotorsOff(2)", "ButtonAction(1)"}));
}

// With no output running there is no MotorsOff between StopTimer and the message, whether nothing
// was ever sent or both sides were last stopped.
TEST_F(PollTickTest, FailedReadWithNothingDrivingStopsAndTellsOnlyOnce)
{
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage}));
    EXPECT_FALSE(host.timerRunning);

    Tick(kMid, kMid);
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage})) << "a centred stick drives nothing";
}

// What the program did before the joystick was lost: one tick per step, with the
// outputs chosen for that step; `fails` is a call the brick fails on the way.
struct StickStep {
    std::int32_t leftMotor;
    std::int32_t rightMotor;
    std::uint32_t x;
    std::uint32_t y;
};

struct FailsafeRow {
    const char* name;
    std::vector<StickStep> steps;
    // Null when the brick takes every command of the steps.
    const char* fails;
    Calls stop;  // what goes out between stopping the timer and the message
    // The directions the cells must hold after the failsafe: kStopped, or still kNoDirectionSent
    // if no command ever went out.
    Direction left;
    Direction right;
    friend void PrintTo(const FailsafeRow& row, std::ostream* os) { *os << row.name; }
};

// Takes the state, brick, host and joystick from PollTickTest and adds only the row parameter.
class FailsafeTest : public PollTickTest, public ::testing::WithParamInterface<FailsafeRow> {};

TEST_P(FailsafeTest, FailedReadStopsEveryRunningOutputInOneCall)
{
    const FailsafeRow& row = GetParam();
    // Set before the steps run, so it hits the first matching call in them, and it is used up
    // before the failed read.
    if (row.fails)
        brick.Fail(row.fails);
    for (const StickStep& step : row.steps) {
        state.Settings.LeftMotor = step.leftMotor;
        state.Settings.RightMotor = step.rightMotor;
        joystick.next = JoyReading{step.x, step.y, 0, 0};
        // An error on the way is part of the history being built. It is swallowed so that the
        // failed read starts from the state the error left behind.
        try {
            PollTick(joystick, host, state, brick);
        } catch (const BrickError&) {
        }
    }
    brick.calls.clear();

    Calls expected{"StopTimer"};
    expected.insert(expected.end(), row.stop.begin(), row.stop.end());
    expected.push_back(kMessage);
    EXPECT_EQ(FailedTick(), expected);
    EXPECT_EQ(state.LastLeftDirection, row.left);
    EXPECT_EQ(state.LastRightDirection, row.right);
    EXPECT_FALSE(host.timerRunning);
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage})) << "the stopped outputs count as stopped";
}

// For example, in "left re-selected, then driven back" the first step starts 0 and 2. In the
// second the left side, now on 1, stops 0 and drives 1 backward while 2 reverses, so 1 and 2 run
// and the stop is MotorsOff(12). In the failed MotorsOn(2) row both cells still say stopped, yet 0
// and 2 must be named: running outputs are tracked apart from the last directions.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailsafeTest,
    ::testing::Values(
        FailsafeRow{"no reading yet", {}, nullptr, {}, kNoDirectionSent, kNoDirectionSent},
        FailsafeRow{"stick centred", {{0, 2, kMid, kMid}}, nullptr, {}, kStopped, kStopped},
        FailsafeRow{"left side driving B", {{1, 2, 65535, 0}}, nullptr, {"MotorsOff(1)"}, kStopped, kStopped},
        FailsafeRow{"both sides driving", {{0, 2, kMid, 65535}}, nullptr, {"MotorsOff(02)"}, kStopped, kStopped},
        // A keeps running after the left side moved to B: it is named, B is not.
        FailsafeRow{"left re-selected while driving", {{0, 2, kMid, 0}, {1, 2, kMid, 0}}, nullptr,
                    {"MotorsOff(02)"}, kStopped, kStopped},
        // Driving back stopped A, which the left side had left behind.
        FailsafeRow{"left re-selected, then driven back",
                    {{0, 2, kMid, 0}, {1, 2, kMid, 65535}},
                    nullptr,
                    {"MotorsOff(12)"},
                    kStopped,
                    kStopped},
        // A, left behind by the left side, is the right side's now, and C was left
        // behind by the right side, which has not changed since.
        FailsafeRow{"both sides re-selected, the left driven back",
                    {{0, 2, kMid, 0}, {1, 0, 0, kMid}},
                    nullptr,
                    {"MotorsOff(012)"},
                    kStopped,
                    kStopped},
        FailsafeRow{"both sides on one output", {{0, 0, kMid, 0}}, nullptr, {"MotorsOff(0)"}, kStopped, kStopped},
        // The left side's MotorsOff stopped the output the right side still drives.
        FailsafeRow{"shared output stopped by the left side", {{0, 0, kMid, 0}, {0, 0, 0, 0}}, nullptr, {},
                    kStopped, kStopped},
        FailsafeRow{"a failed MotorsOn may have started its output",
                    {{0, 2, kMid, kMid}, {0, 2, kMid, 0}},
                    "MotorsOn(2)",
                    {"MotorsOff(02)"},
                    kStopped,
                    kStopped},
        FailsafeRow{"a failed MotorsOff leaves its output running",
                    {{0, 2, 65535, 0}, {0, 2, kMid, kMid}},
                    "MotorsOff(0)",
                    {"MotorsOff(0)"},
                    kStopped,
                    kStopped}),
    [](const ::testing::TestParamInfo<FailsafeRow>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The error may leave PollTick only after the message is shown. Because the stop failed, the cells
// and the running outputs stay as they were, and the next failed read sends the same MotorsOff(02)
// again.
TEST_F(PollTickTest, FailedStopStillShowsTheMessageThenReportsTheError)
{
    Tick(kMid, 0);
    brick.Fail("MotorsOff(02)", 1, "Link lost.");
    // Written as try and catch instead of EXPECT_THROW so that the error's text can be checked
    // too.
    try {
        FailedTick();
        FAIL() << "the brick's error must reach the report";
    } catch (const BrickError& error) {
        EXPECT_STREQ(error.what(), "Link lost.");
    }
    EXPECT_EQ(brick.TakeCalls(), (Calls{"StopTimer", "MotorsOff(02)", kMessage}));
    EXPECT_EQ(state.LastLeftDirection, kForward) << "the failed stop did not go out";
    EXPECT_EQ(state.LastRightDirection, kForward);
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", "MotorsOff(02)", kMessage})) << "both outputs may still run";
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// Stopped from outside the drive path (the computer went to sleep), the vehicle
// stays so while the stick is held as it was, drives again once it changes, and
// a joystick lost meanwhile has nothing left to stop.
TEST_F(PollTickTest, AllStoppedHoldsTheStickUntilItChanges)
{
    constexpr std::uint32_t kForwardY = 0;
    EXPECT_EQ(Tick(kMid, kForwardY), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    state.AllStopped();
    EXPECT_EQ(Tick(kMid, kForwardY), Calls{}) << "the held stick drove again";
    EXPECT_EQ(Tick(kMid, kMid), (Calls{"MotorsOff(0)", "MotorsOff(2)"}));
    EXPECT_EQ(Tick(kMid, kForwardY), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));

    state.AllStopped();
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage})) << "nothing runs, so nothing is to be stopped";
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// With an enable button, the stick drives only while it is held; letting go of
// it stops the drive at the next tick, as letting go of the stick does, and
// buttons 1 to 4 go on as always.
TEST_F(PollTickTest, TheStickDrivesOnlyWhileTheEnableButtonIsHeld)
{
    constexpr std::uint32_t kForwardY = 0;
    constexpr std::uint32_t kEnable = 1U << 5;  // button 6
    state.EnableButton = 6;
    EXPECT_EQ(Tick(kMid, kForwardY), (Calls{"MotorsOff(0)", "MotorsOff(2)"})) << "released: the stick is centred";
    EXPECT_EQ(Tick(kMid, kForwardY, 0b0001), (Calls{"ButtonAction(1)"}));
    EXPECT_EQ(Tick(kMid, kForwardY, kEnable),
              (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    EXPECT_EQ(Tick(0, kForwardY, kEnable | 1U << 4), (Calls{"MotorsOff(0)"})) << "button 5 is not the enable";
    EXPECT_EQ(Tick(0, kForwardY, 1U << 4), (Calls{"MotorsOff(2)"}));
    EXPECT_EQ(Tick(0, kForwardY, 0), Calls{});
    EXPECT_EQ(Tick(0, kForwardY, kEnable), (Calls{"MotorsForward(2)", "MotorsOn(2)"}));
}

// The highest enable button is the reading's last bit.
TEST_F(PollTickTest, TheThirtySecondButtonCanEnable)
{
    state.EnableButton = kLastEnableButton;
    Tick(kMid, kMid, 1U << 31);
    EXPECT_EQ(Tick(kMid, 0, 1U << 31), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    EXPECT_EQ(Tick(kMid, 0, 0), (Calls{"MotorsOff(0)", "MotorsOff(2)"}));
}

}  // namespace
}  // namespace dorvane
