#include <gtest/gtest.h>

#include "core/MixStick.h"
#include "core/MotorList.h"
#include "tests/support/RecordingBrick.h"

namespace dorvane {
namespace {

using testing::RecordingBrick;
using Calls = std::vector<std::string>;

constexpr std::int32_t kMid = 32768;

TEST(MotorListTest, OneDigitPerOutputLeftFirst)
{
    EXPECT_EQ(MotorList(0), u"0");
    EXPECT_EQ(MotorList(2), u"2");
    EXPECT_EQ(MotorList(0, 2), u"02");
    EXPECT_EQ(MotorList(0, 0), u"00");
    EXPECT_EQ(MotorList(2, 1), u"21");
}

struct ZoneRow {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    SideDirections expected;
    friend void PrintTo(const ZoneRow& row, std::ostream* os) { *os << row.name; }
};

class StickZones : public ::testing::TestWithParam<ZoneRow> {};

// The first call sends for both sides, so the commands show the computed pair.
Calls CommandsFor(Direction direction, const std::string& list)
{
    if (direction == kStopped)
        return {"MotorsOff(" + list + ")"};
    return {(direction == kForward ? "MotorsForward(" : "MotorsBackward(") + list + ")", "MotorsOn(" + list + ")"};
}

TEST_P(StickZones, FirstCallSendsTheTableDirections)
{
    const ZoneRow& row = GetParam();
    EXPECT_EQ(StickDirections(ClassifyAxis(row.x), ClassifyAxis(row.y)), row.expected);

    DriveState state;
    RecordingBrick brick;
    MixStick(row.x, row.y, state, brick);

    Calls expected = CommandsFor(row.expected.Left, "0");
    for (const auto& call : CommandsFor(row.expected.Right, "2"))
        expected.push_back(call);
    EXPECT_EQ(brick.calls, expected);
    EXPECT_EQ(state.LastLeftDirection, row.expected.Left);
    EXPECT_EQ(state.LastRightDirection, row.expected.Right);
}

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

class MixStickTest : public ::testing::Test {
protected:
    DriveState state;
    RecordingBrick brick;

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
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsBackward(0)", "MotorsOn(0)"}));
    state.Settings.RightReversed = true;
    EXPECT_EQ(Mix(kMid, 0), (Calls{"MotorsBackward(2)", "MotorsOn(2)"}));
}

TEST_F(MixStickTest, BothSidesOnOneOutputSendLeftFirst)
{
    state.Settings.RightMotor = 0;
    EXPECT_EQ(Mix(0, kMid), (Calls{"MotorsBackward(0)", "MotorsOn(0)", "MotorsForward(0)", "MotorsOn(0)"}));
    EXPECT_EQ(Mix(65535, kMid), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsBackward(0)", "MotorsOn(0)"}));
}

TEST_F(MixStickTest, ReselectedOutputGetsCommandsOnlyOnTheNextChange)
{
    Mix(kMid, 0);
    state.Settings.LeftMotor = 1;
    EXPECT_EQ(Mix(kMid, 0), Calls{}) << "the cells are not reset by a new output";
    EXPECT_EQ(Mix(kMid, kMid), (Calls{"MotorsOff(1)", "MotorsOff(2)"}));
}

TEST_F(MixStickTest, FailureLeavesBothCellsAndTheNextCallSendsAgain)
{
    Mix(kMid, kMid);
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

}  // namespace
}  // namespace dorvane
