/*
 * Checks how a stick position turns into motor commands, at two levels. The first tests call
 * MixStick directly with a DriveState and a RecordingBrick and compare the brick's call log with
 * the zone table, the rule that only changes are sent, side reversal and failures. The later ones
 * drive a whole form through timer ticks and motor clicks, written as scripted steps, to pin down
 * what happens to an output a side was switched away from. The state carries the last sent
 * directions from one call to the next, so within a test the order of the calls decides what each
 * expectation must be.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "core/JoystickFormLogic.h"
#include "core/MixStick.h"
#include "core/MotorList.h"
#include "tests/support/RecordingBrick.h"

namespace dorvane {
namespace {

using testing::RecordingBrick;
using Calls = std::vector<std::string>;

// Lies inside the centre band, which runs from 20000 to 44000 inclusive on both axes, so it stands
// for an axis at rest.
constexpr std::int32_t kMid = 32768;

// The digits follow the argument order and are neither sorted nor merged: (2, 1) gives "21" and
// (0, 0) gives "00".
TEST(MotorListTest, OneDigitPerOutputLeftFirst)
{
    EXPECT_EQ(MotorList(0), u"0");
    EXPECT_EQ(MotorList(2), u"2");
    EXPECT_EQ(MotorList(0, 2), u"02");
    EXPECT_EQ(MotorList(0, 0), u"00");
    EXPECT_EQ(MotorList(2, 1), u"21");
}

// One stick position and the pair of directions it must give, left side first.
struct ZoneRow {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    SideDirections expected;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ZoneRow& row, std::ostream* os) { *os << row.name; }
};

class StickZones : public ::testing::TestWithParam<ZoneRow> {};

// The first call sends for both sides, so the commands show the computed pair.
Calls CommandsFor(Direction direction, const std::string& list)
{
    // Stopping takes one command and driving takes two, with the direction before MotorsOn:
    // backward on "2" is MotorsBackward(2), then MotorsOn(2).
    if (direction == kStopped)
        return {"MotorsOff(" + list + ")"};
    return {(direction == kForward ? "MotorsForward(" : "MotorsBackward(") + list + ")", "MotorsOn(" + list + ")"};
}

// Checks the computed pair by itself first and then the same pair as sent commands, so a failure
// shows whether the classification or the sending is off.
TEST_P(StickZones, FirstCallSendsTheTableDirections)
{
    const ZoneRow& row = GetParam();
    EXPECT_EQ(StickDirections(ClassifyAxis(row.x), ClassifyAxis(row.y)), row.expected);

    // A fresh state has no sent direction yet, so even a stopped side counts as changed and sends
    // its MotorsOff. The lists "0" and "2" below rely on the default outputs in its Settings.
    DriveState state;
    RecordingBrick brick;
    MixStick(row.x, row.y, state, brick);

    Calls expected = CommandsFor(row.expected.Left, "0");
    for (const auto& call : CommandsFor(row.expected.Right, "2"))
        expected.push_back(call);
    EXPECT_EQ(brick.calls, expected);
    // After a successful call the cells hold the computed directions, which the next call compares
    // against.
    EXPECT_EQ(state.LastLeftDirection, row.expected.Left);
    EXPECT_EQ(state.LastRightDirection, row.expected.Right);
}

// For example, x 0 is left and y 32768 is level, so the sides turn against each other, left
// backward and right forward; with y 0 the same x stops the left side and keeps the right one
// forward. The row names become test names unchanged, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StickZones,
    ::testing::Values(
        ZoneRow{"forward_left", 0, 0, {kStopped, kForward}},
        ZoneRow{"forward_centre", kMid, 0, {kForward, kForward}},
        ZoneRow{"forward_right", 65535, 0, {kForward, kStopped}},
        ZoneRow{"level_left", 0, kMid, {kBackward, kForward}},
        ZoneRow{"rest", kMid, kMid, {kStopped, kStopped}},
        ZoneRow{"level_right", 65535, kMid, {kForward, kBackward}},
        ZoneRow{"back_left", 0, 65535, {kStopped, kBackward}},
        ZoneRow{"back_centre", kMid, 65535, {kBackward, kBackward}},
        ZoneRow{"back_right", 65535, 65535, {kBackward, kStopped}},
        // The bounds belong to the centre band on both axes.
        ZoneRow{"x_19999_is_left", 19999, kMid, {kBackward, kForward}},
        ZoneRow{"x_20000_is_centre", 20000, kMid, {kStopped, kStopped}},
        ZoneRow{"x_44000_is_centre", 44000, kMid, {kStopped, kStopped}},
        ZoneRow{"x_44001_is_right", 44001, kMid, {kForward, kBackward}},
        ZoneRow{"y_19999_is_forward", kMid, 19999, {kForward, kForward}},
        ZoneRow{"y_20000_is_level", kMid, 20000, {kStopped, kStopped}},
        ZoneRow{"y_44000_is_level", kMid, 44000, {kStopped, kStopped}},
        ZoneRow{"y_44001_is_back", kMid, 44001, {kBackward, kBackward}},
        // Below the middle of the travel but still centre: the band is not symmetric.
        ZoneRow{"x_20000_y_44000_corner", 20000, 44000, {kStopped, kStopped}}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps one state and one brick through a whole test, so that sequences of calls can be checked.
// GoogleTest builds a new fixture for each test, so nothing carries over between them.
class MixStickTest : public ::testing::Test {
protected:
    DriveState state;
    RecordingBrick brick;

    // Returns just the commands of this call, because TakeCalls also empties the log. If MixStick
    // throws, TakeCalls is not reached and the log stays for the test to read itself.
    Calls Mix(std::int32_t x, std::int32_t y)
    {
        MixStick(x, y, state, brick);
        return brick.TakeCalls();
    }
};

TEST_F(MixStickTest, SendsOnlyWhenASideChanges)
{
    EXPECT_EQ(Mix(kMid, kMid), (Calls{"MotorsOff(0)", "MotorsOff(2)"}));
    EXPECT_EQ(Mix(kMid, kMid), Calls{});
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    // 30000 is still centre and 100 is still forward, so the stick moved but both directions are
    // the same and nothing goes out.
    EXPECT_EQ(Mix(30000, 100), Calls{});
    // Forward and right: only the right side stops.
    EXPECT_EQ(Mix(65535, 0), (Calls{"MotorsOff(2)"}));
    // Straight from forward to back: no MotorsOff in between.
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsForward(2)", "MotorsOn(2)"}));
    EXPECT_EQ(Mix(kMid, 65535), (Calls{"MotorsBackward(0)", "MotorsOn(0)", "MotorsBackward(2)", "MotorsOn(2)"}));
}

TEST_F(MixStickTest, ReversalNegatesASideAndLeavesRestAlone)
{
    Mix(kMid, kMid);
    state.Settings.LeftReversed = true;
    EXPECT_EQ(Mix(kMid, kMid), Calls{}) << "-0 is 0";

    state.Settings.LeftReversed = false;
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
    state.Settings.LeftReversed = true;
    // Forward negated is backward, so the left side now differs from its last sent direction and
    // goes out although the stick has not moved. The right side is unchanged and stays silent.
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsBackward(0)", "MotorsOn(0)"}));
    state.Settings.RightReversed = true;
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsBackward(2)", "MotorsOn(2)"}));
}

TEST_F(MixStickTest, BothSidesOnOneOutputSendLeftFirst)
{
    // With both sides on output 0 the two pairs of commands reach the same output, and the right
    // side's pair goes last.
    state.Settings.RightMotor = 0;
    EXPECT_EQ(Mix(0, kMid), (Calls{"MotorsBackward(0)", "MotorsOn(0)", "MotorsForward(0)", "MotorsOn(0)"}));
    EXPECT_EQ(Mix(65535, kMid), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsBackward(0)", "MotorsOn(0)"}));
}

// MixStick compares directions, not output numbers, so a new output alone sends nothing. Centring
// the stick changes both sides: the left one first stops output 0, which it had started, then its
// new output 1, and the right side stops 2.
TEST_F(MixStickTest, ReselectedOutputGetsCommandsOnlyOnTheNextChange)
{
    Mix(kMid, 0);
    state.Settings.LeftMotor = 1;
    EXPECT_EQ(Mix(kMid, 0), Calls{}) << "the cells are not reset by a new output";
    EXPECT_EQ(Mix(kMid, kMid), (Calls{"MotorsOff(0)", "MotorsOff(1)", "MotorsOff(2)"}));
}

// The cells are written only after both sides have gone out. An error halfway therefore makes the
// next call repeat the whole change, including commands the brick had already taken.
TEST_F(MixStickTest, FailureLeavesBothCellsAndTheNextCallSendsAgain)
{
    Mix(kMid, kMid);
    // The text matches MotorsOn(0) here without naming the output. The refused call is still
    // logged, and the failure happens once, so the same command goes through on the retry below.
    brick.Fail("MotorsOn");
    EXPECT_THROW(Mix(kMid, 0), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsForward(0)", "MotorsOn(0)"}));
    EXPECT_EQ(state.LastLeftDirection, kStopped);
    EXPECT_EQ(state.LastRightDirection, kStopped);

    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));

    // The right side failing keeps the left cell too, so the left side goes out again.
    brick.Fail("MotorsBackward(2)");
    EXPECT_THROW(Mix(kMid, 65535), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsBackward(0)", "MotorsOn(0)", "MotorsBackward(2)"}));
    EXPECT_EQ(state.LastLeftDirection, kForward);
    EXPECT_EQ(state.LastRightDirection, kForward);
    EXPECT_EQ(Mix(kMid, 65535), (Calls{"MotorsBackward(0)", "MotorsOn(0)", "MotorsBackward(2)", "MotorsOn(2)"}));
}


// A side switched to another output while it drives: the click sends only its
// power command, and the side's next change first stops what it left running.
struct SwitchStep {
    // Tick polls with a stick reading, Lost polls without one, LeftTo and RightTo click an output,
    // and FailNext only prepares the brick to fail.
    enum class Action { Tick, Lost, LeftTo, RightTo, FailNext };
    Action action;
    std::uint32_t x = 0;  // Tick: the stick; LeftTo, RightTo: the output
    std::uint32_t y = 0;
    std::string fails;  // FailNext: the call that fails once
    Calls expected;     // "BrickError" last where the step's error reaches the boundary
};

// This and the next four functions keep the rows short and fill the fields their action does not
// use with zero or empty values.
SwitchStep Tick(std::uint32_t x, std::uint32_t y, Calls expected)
{
    return {SwitchStep::Action::Tick, x, y, {}, std::move(expected)};
}
SwitchStep Lost(Calls expected)
{
    return {SwitchStep::Action::Lost, 0, 0, {}, std::move(expected)};
}
// The expected command is built in. The test clicks with 4 as the second argument, so switching to
// output 1 must log MotorsPower(1,2,4) and neither a stop nor a start.
SwitchStep LeftTo(std::uint32_t output)
{
    return {SwitchStep::Action::LeftTo, output, 0, {}, {"MotorsPower(" + std::to_string(output) + ",2,4)"}};
}
SwitchStep RightTo(std::uint32_t output)
{
    return {SwitchStep::Action::RightTo, output, 0, {}, {"MotorsPower(" + std::to_string(output) + ",2,4)"}};
}
// Preparing a failure sends nothing, so this step expects an empty log; its effect shows in a
// later step.
SwitchStep FailNext(std::string call)
{
    return {SwitchStep::Action::FailNext, 0, 0, std::move(call), {}};
}

// A scenario whose steps run in order on one form, so what a step must send depends on the steps
// before it.
struct SwitchRow {
    const char* name;
    std::vector<SwitchStep> steps;
    friend void PrintTo(const SwitchRow& row, std::ostream* os) { *os << row.name; }
};

class SwitchedSideTest : public ::testing::TestWithParam<SwitchRow>, protected testing::RecordedForm {};

TEST_P(SwitchedSideTest, LeftBehindOutputStopsAtTheSidesNextChange)
{
    // Both sides stopped, as after the first tick with the stick at rest.
    form.JoyTimerTimer();
    // Drops the commands of that first tick, so that step 1 is compared with its own calls only.
    brick.calls.clear();
    int number = 0;
    for (const SwitchStep& step : GetParam().steps) {
        ++number;
        try {
            switch (step.action) {
            case SwitchStep::Action::Tick:
                joystick.next = JoyReading{step.x, step.y, 0, 0};
                form.JoyTimerTimer();
                break;
            case SwitchStep::Action::Lost:
                // An empty reading makes the poll fail. The failsafe logs StopTimer, but the test
                // calls the timer handler itself, so Tick steps after this one still run.
                joystick.next.reset();
                form.JoyTimerTimer();
                break;
            case SwitchStep::Action::LeftTo:
                form.LMotorClick(static_cast<std::int32_t>(step.x), 4);
                break;
            case SwitchStep::Action::RightTo:
                form.RMotorClick(static_cast<std::int32_t>(step.x), 4);
                break;
            case SwitchStep::Action::FailNext:
                brick.Fail(step.fails);
                break;
            }
        } catch (const BrickError&) {
            // Goes into the brick's own log, so the error appears after the calls that led to it,
            // and the loop can go on to the steps that check the retry.
            brick.calls.push_back("BrickError");
        }
        EXPECT_EQ(brick.TakeCalls(), step.expected) << "step " << number;
    }
}

// Above 44000, so it means right on x and back on y.
constexpr std::uint32_t kHigh = 65535;
const std::string kMessage = std::string("Message: ") + kJoystickMissingText;

// Outputs A, B and C are 0, 1 and 2. In "left switched twice, B never started" the left side
// starts 0 and moves to 1, then to 2, without a change of direction. On release it stops 0, which
// it had started, then its current output 2; 1 is not named because nothing started it. The right
// side then stops 2 once more for itself. In the row where MotorsOff(1) fails, the retry does not
// repeat MotorsOff(0): that stop succeeded, so output 0 no longer counts as left behind.
INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchedSideTest,
    ::testing::Values(
        SwitchRow{"left A to B while forward, then released",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   Tick(kMid, 0, {}),
                   Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(1)", "MotorsOff(2)"}),
                   Tick(kMid, 0, {"MotorsForward(1)", "MotorsOn(1)", "MotorsForward(2)", "MotorsOn(2)"}),
                   Tick(kMid, kMid, {"MotorsOff(1)", "MotorsOff(2)"})}},
        SwitchRow{"left A to B while forward, then pulled back",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   Tick(kMid, kHigh,
                        {"MotorsOff(0)", "MotorsBackward(1)", "MotorsOn(1)", "MotorsBackward(2)", "MotorsOn(2)"})}},
        SwitchRow{"right C to B while spinning, then released",
                  {Tick(kHigh, kMid, {"MotorsForward(0)", "MotorsOn(0)", "MotorsBackward(2)", "MotorsOn(2)"}),
                   RightTo(1), Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(2)", "MotorsOff(1)"})}},
        // Only the side that changes stops what it left; the other side's output
        // runs on until that side changes.
        SwitchRow{"left switched, only the right side changes",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   Tick(kHigh, 0, {"MotorsOff(2)"}),
                   Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(1)"})}},
        // The left side left A behind, but by then the right side drives A: A is
        // the right side's to stop.
        SwitchRow{"left leaves an output the right side drives now",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}),
                   RightTo(0), LeftTo(1), Tick(0, 0, {"MotorsOff(1)"}),
                   Tick(kMid, kMid, {"MotorsOff(2)", "MotorsOff(0)"})}},
        // In one tick the left side starts C and the right side, which left C
        // behind, changes: C is the left side's now and runs on.
        SwitchRow{"right leaves an output the left side starts in the same tick",
                  {Tick(0, 0, {"MotorsForward(2)", "MotorsOn(2)"}), RightTo(1), LeftTo(2),
                   Tick(kMid, kHigh, {"MotorsBackward(2)", "MotorsOn(2)", "MotorsBackward(1)", "MotorsOn(1)"}),
                   Tick(kMid, kMid, {"MotorsOff(2)", "MotorsOff(1)"})}},
        SwitchRow{"both sides on one output, the left switched away",
                  {RightTo(0), Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(0)", "MotorsOn(0)"}),
                   LeftTo(1), Tick(kMid, kMid, {"MotorsOff(1)", "MotorsOff(0)"})}},
        SwitchRow{"both sides on one output, then both switched away",
                  {RightTo(0), Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(0)", "MotorsOn(0)"}),
                   LeftTo(1), RightTo(2), Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(1)", "MotorsOff(2)"})}},
        SwitchRow{"left switched twice, B never started",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   LeftTo(2), Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(2)", "MotorsOff(2)"})}},
        SwitchRow{"left switched away and back",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   LeftTo(0), Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(2)"})}},
        SwitchRow{"left switched twice, driving between",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   Tick(kMid, kHigh,
                        {"MotorsOff(0)", "MotorsBackward(1)", "MotorsOn(1)", "MotorsBackward(2)", "MotorsOn(2)"}),
                   LeftTo(0), Tick(kMid, kMid, {"MotorsOff(1)", "MotorsOff(0)", "MotorsOff(2)"})}},
        SwitchRow{"the stop of the left-behind output fails and goes out again",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   FailNext("MotorsOff(0)"), Tick(kMid, kMid, {"MotorsOff(0)", "BrickError"}),
                   Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(1)", "MotorsOff(2)"}),
                   Tick(kMid, kMid, {})}},
        SwitchRow{"the side's own command fails after the left-behind stop",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   FailNext("MotorsOff(1)"), Tick(kMid, kMid, {"MotorsOff(0)", "MotorsOff(1)", "BrickError"}),
                   Tick(kMid, kMid, {"MotorsOff(1)", "MotorsOff(2)"})}},
        // Lost before the side changed: the failsafe names every running output.
        SwitchRow{"joystick lost after the switch",
                  {Tick(kMid, 0, {"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}), LeftTo(1),
                   Lost({"StopTimer", "MotorsOff(02)", kMessage}), Tick(kMid, kMid, {}),
                   Tick(kMid, 0, {"MotorsForward(1)", "MotorsOn(1)", "MotorsForward(2)", "MotorsOn(2)"})}}),
    [](const ::testing::TestParamInfo<SwitchRow>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so spaces
        // and commas become '_': "left A to B" turns into "left_A_to_B". Names must still differ
        // after this. The cast is needed because isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace dorvane
