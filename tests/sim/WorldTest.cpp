/*
 * Checks the motion of a two-track vehicle: a World reads the outputs of a SimulatedBrick and
 * moves a body over a walled floor. The fixture opens the link, Drive sets outputs through the
 * brick, and Step, Advance or CatchUp then lets time pass before the pose is compared with values
 * worked out from geometry. Lengths are in metres and headings in radians, counter-clockwise from
 * the positive x axis, so the start heading of pi / 2 faces up the floor. Tables of rows cover
 * many of the behaviours, with a PrintTo to describe a row when its test fails.
 */
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "sim/SimulatedBrick.h"
#include "sim/World.h"

namespace dorvane::sim {
namespace {

using Turning = SimulatedBrick::Turning;
constexpr Turning kForward = Turning::Forward;
constexpr Turning kBackward = Turning::Backward;

constexpr double kPi = std::numbers::pi;
// Allows for rounding only, for results that stepping should reach without any error of its own.
constexpr double kExact = 1e-9;
// A stepped turn ends within half a step of the exact time: at full power, a
// spin turns 5.3 rad/s.
constexpr double kHeadingSlack = 0.03;

// The angle between two headings, whichever way round is shorter.
double Apart(double a, double b)
{
    // The remainder lies between -pi and pi, so headings of 3.1 and -3.1 are 0.083 apart and not
    // 6.2.
    return std::abs(std::remainder(a - b, 2 * kPi));
}

std::ostream& operator<<(std::ostream& out, const Point& point) { return out << "(" << point.x << ", " << point.y << ")"; }

std::ostream& operator<<(std::ostream& out, Turning direction)
{
    return out << (direction == kForward ? "forward" : "backward");
}

std::ostream& operator<<(std::ostream& out, const TrackMotor& track)
{
    return out << "ABC"[track.output] << (track.reversed ? " reversed" : "");
}

std::string Narrow(const std::u16string& outputs) { return outputs.empty() ? "none" : std::string(outputs.begin(), outputs.end()); }

// Sets outputs through the brick's own commands, as the drive path does.
void Drive(SimulatedBrick& brick, const std::u16string& outputs, Turning direction, std::int16_t level)
{
    // Level and direction are set before the output goes on, so an output that was off does not
    // start with its old ones. The outputs must not be empty, as the brick throws on an empty
    // text; callers with optional outputs check for that first.
    brick.MotorsPower(outputs, kMotorsPowerMode, level);
    if (direction == kForward)
        brick.MotorsForward(outputs);
    else
        brick.MotorsBackward(outputs);
    brick.MotorsOn(outputs);
}

class WorldTest : public ::testing::Test {
protected:
    // Without an open link the brick refuses commands by returning false, and Drive ignores those
    // results, so the vehicle would just stand still.
    void SetUp() override { ASSERT_TRUE(brick.OpenLink()); }

    // Whether the whole body lies on the floor.
    bool Inside() const
    {
        const Pose& pose = world.pose();
        // The reach is half the extent of the turned body along each floor axis. kExact lets a
        // body that touches a wall count as inside despite rounding.
        const Point reach = HalfExtents(world.shape(), pose.heading);
        return pose.position.x - reach.x >= -kExact && pose.position.x + reach.x <= world.floor().width + kExact &&
               pose.position.y - reach.y >= -kExact && pose.position.y + reach.y <= world.floor().depth + kExact;
    }

    // The brick must be declared before the world, because members are built in this order and the
    // world is built from the brick.
    SimulatedBrick brick;
    World world{brick};
};

TEST_F(WorldTest, StartsInTheMiddleFacingUpAndStandsStill)
{
    EXPECT_DOUBLE_EQ(world.pose().position.x, 1.0);
    EXPECT_DOUBLE_EQ(world.pose().position.y, 0.75);
    EXPECT_DOUBLE_EQ(world.pose().heading, kPi / 2);
    EXPECT_FALSE(world.Moving());
    world.Advance(5);
    EXPECT_DOUBLE_EQ(world.pose().position.y, 0.75);
}

struct StraightRow {
    const char* name;
    Turning direction;
    std::int16_t level;
    double metres;  // travelled in one second, up the floor
};

void PrintTo(const StraightRow& row, std::ostream* out)
{
    *out << row.name << ": " << row.direction << " at level " << row.level << ", " << row.metres << " m in 1 s";
}

class StraightRun : public WorldTest, public ::testing::WithParamInterface<StraightRow> {};

TEST_P(StraightRun, CoversItsDistanceInOneSecond)
{
    const StraightRow& row = GetParam();
    Drive(brick, u"02", row.direction, row.level);
    world.Advance(1.0);
    EXPECT_NEAR(world.pose().position.y - 0.75, row.metres, kExact);
    EXPECT_NEAR(world.pose().position.x, 1.0, kExact);
    EXPECT_NEAR(world.pose().heading, kPi / 2, kExact);
}

// Speed is 0.05 m/s at level 0 and grows by 0.05 per level, so level 4 covers 0.05 + 4 * 0.05 =
// 0.25 m. Level 0 is a crawl, not a stop.
INSTANTIATE_TEST_SUITE_P(Levels, StraightRun,
                         ::testing::Values(StraightRow{"level0_crawls", kForward, 0, 0.05},
                                           StraightRow{"level1", kForward, 1, 0.10},
                                           StraightRow{"level2", kForward, 2, 0.15},
                                           StraightRow{"level3", kForward, 3, 0.20},
                                           StraightRow{"level4", kForward, 4, 0.25},
                                           StraightRow{"level5", kForward, 5, 0.30},
                                           StraightRow{"level6", kForward, 6, 0.35},
                                           StraightRow{"level7_full", kForward, 7, 0.40},
                                           StraightRow{"level7_backward", kBackward, 7, -0.40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpinRow {
    const char* name;
    Turning left, right;
    std::int16_t level;
    double turnSeconds;        // one whole turn: pi * gauge / speed
    double quarterTurnHeading;  // where it faces a quarter of the way round
};

void PrintTo(const SpinRow& row, std::ostream* out)
{
    *out << row.name << ": left " << row.left << ", right " << row.right << " at level " << row.level << ", a turn in "
         << row.turnSeconds << " s, facing " << row.quarterTurnHeading << " a quarter round";
}

class SpinInPlace : public WorldTest, public ::testing::WithParamInterface<SpinRow> {};

TEST_P(SpinInPlace, ComesBackToItsHeadingAfterOneTurn)
{
    const SpinRow& row = GetParam();
    Drive(brick, u"0", row.left, row.level);
    Drive(brick, u"2", row.right, row.level);

    world.Advance(row.turnSeconds / 4);
    // Apart is needed because a left turn faces pi here, where a hair more turning wraps the
    // heading to just above -pi.
    EXPECT_LT(Apart(world.pose().heading, row.quarterTurnHeading), kHeadingSlack);
    world.Advance(row.turnSeconds / 4);
    // Both ways round, half a turn ends at -pi / 2: turning left, pi / 2 + pi = 3 pi / 2 is
    // wrapped by 2 pi.
    EXPECT_NEAR(std::abs(world.pose().heading), kPi / 2, kHeadingSlack) << "half way: facing down";
    EXPECT_LT(world.pose().heading, 0);
    world.Advance(row.turnSeconds / 2);
    EXPECT_NEAR(world.pose().heading, kPi / 2, kHeadingSlack);
    EXPECT_NEAR(world.pose().position.x, 1.0, kExact);
    EXPECT_NEAR(world.pose().position.y, 0.75, kExact);
}

INSTANTIATE_TEST_SUITE_P(Turns, SpinInPlace,
                         ::testing::Values(SpinRow{"left_at_level4", kBackward, kForward, 4, 1.884956, kPi},
                                           SpinRow{"right_at_level4", kForward, kBackward, 4, 1.884956, 0},
                                           SpinRow{"left_at_level0", kBackward, kForward, 0, 9.424778, kPi},
                                           SpinRow{"right_at_level7", kForward, kBackward, 7, 1.178097, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PivotRow {
    const char* name;
    std::u16string driven;  // the other output is off
    Point pivot;            // the stopped track's centre line
    Point afterHalfTurn;
};

void PrintTo(const PivotRow& row, std::ostream* out)
{
    *out << row.name << ": driven " << Narrow(row.driven) << ", pivot " << row.pivot << ", after half a turn at "
         << row.afterHalfTurn;
}

class Pivot : public WorldTest, public ::testing::WithParamInterface<PivotRow> {};

TEST_P(Pivot, TurnsAboutTheStoppedTrack)
{
    const PivotRow& row = GetParam();
    Drive(brick, row.driven, kForward, 7);
    // With one track stopped the heading turns at 0.40 / 0.15 rad/s, so half a turn takes 1.178 s.
    // The step count is rounded to the nearest whole.
    const double halfTurnSeconds = kPi * 0.15 / 0.40;
    const int steps = static_cast<int>(std::lround(halfTurnSeconds / World::kStepSeconds));

    for (int i = 0; i < steps; ++i) {
        world.Step();
        // The stopped track lies half the gauge to the vehicle's left or right.
        const Pose& pose = world.pose();
        // The side is 1 when the left track stands still. The left of a heading h is (-sin h, cos
        // h), so at the start the left track is at x = 1.0 - 0.075 = 0.925.
        const double side = row.pivot.x < 1.0 ? 1 : -1;
        const Point track{pose.position.x - side * 0.075 * std::sin(pose.heading),
                          pose.position.y + side * 0.075 * std::cos(pose.heading)};
        // Checked on each step: the centre has to move along the true arc, as short straight moves
        // would let the stopped track creep.
        ASSERT_NEAR(track.x, row.pivot.x, kExact) << "step " << i;
        ASSERT_NEAR(track.y, row.pivot.y, kExact) << "step " << i;
    }
    // The wider limit is for the rounded step count: the run ends up to half a step away from the
    // exact half turn.
    EXPECT_NEAR(world.pose().position.x, row.afterHalfTurn.x, 0.002);
    EXPECT_NEAR(world.pose().position.y, row.afterHalfTurn.y, 0.002);
    EXPECT_NEAR(std::abs(world.pose().heading), kPi / 2, kHeadingSlack);
}

// The centre starts 0.075 m from the pivot and ends as far on its other side: 0.925 - 0.075 =
// 0.85.
INSTANTIATE_TEST_SUITE_P(Pivots, Pivot,
                         ::testing::Values(PivotRow{"left_track_stopped", u"2", {0.925, 0.75}, {0.85, 0.75}},
                                           PivotRow{"right_track_stopped", u"0", {1.075, 0.75}, {1.15, 0.75}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DrivetrainRow {
    const char* name;
    Drivetrain drivetrain;
    std::u16string forward;  // outputs running forward at level 4
    std::u16string backward;
    TrackSpeeds expected;
};

void PrintTo(const DrivetrainRow& row, std::ostream* out)
{
    *out << row.name << ": left track on " << row.drivetrain.left << ", right on " << row.drivetrain.right
         << "; forward " << Narrow(row.forward) << ", backward " << Narrow(row.backward) << "; speeds "
         << row.expected.left << ", " << row.expected.right;
}

class DrivetrainTable : public WorldTest, public ::testing::WithParamInterface<DrivetrainRow> {};

TEST_P(DrivetrainTable, DrivesEachTrackFromItsOutput)
{
    const DrivetrainRow& row = GetParam();
    world.SetDrivetrain(row.drivetrain);
    if (!row.forward.empty())
        Drive(brick, row.forward, kForward, 4);
    if (!row.backward.empty())
        Drive(brick, row.backward, kBackward, 4);

    const TrackSpeeds speeds = world.Speeds();
    EXPECT_NEAR(speeds.left, row.expected.left, kExact);
    EXPECT_NEAR(speeds.right, row.expected.right, kExact);
    EXPECT_EQ(world.Moving(), row.expected.Moving());
    world.Advance(0.5);
    const Pose& pose = world.pose();
    // Two opposed tracks turn the vehicle on the spot and leave y as it was, so the heading has to
    // count as movement too. Half a second at 0.25 m/s is 1.67 rad, well short of a whole turn
    // that would hide it.
    const bool moved = std::abs(pose.position.y - 0.75) > kExact || std::abs(pose.heading - kPi / 2) > kExact;
    EXPECT_EQ(moved, row.expected.Moving());
}

constexpr Drivetrain kDefaultDrivetrain{};
constexpr TrackMotor A{0, false}, B{1, false}, C{2, false}, AReversed{0, true}, CReversed{2, true};

// Two reversals cancel: a reversed motor on an output running backward drives its track forward at
// 0.25. A running output moves nothing unless a track is wired to it, and one output can drive
// both tracks.
INSTANTIATE_TEST_SUITE_P(
    Drivetrains, DrivetrainTable,
    ::testing::Values(DrivetrainRow{"defaults_A_and_C_forward", kDefaultDrivetrain, u"02", u"", {0.25, 0.25}},
                      DrivetrainRow{"left_motor_mounted_reversed", {AReversed, C}, u"02", u"", {-0.25, 0.25}},
                      DrivetrainRow{"both_reversed_outputs_backward", {AReversed, CReversed}, u"", u"02", {0.25, 0.25}},
                      DrivetrainRow{"output_A_off", kDefaultDrivetrain, u"2", u"", {0, 0.25}},
                      DrivetrainRow{"output_B_wired_to_no_track", kDefaultDrivetrain, u"1", u"", {0, 0}},
                      DrivetrainRow{"left_track_on_B", {B, C}, u"1", u"", {0.25, 0}},
                      DrivetrainRow{"left_track_on_B_while_A_runs", {B, C}, u"02", u"", {0, 0.25}},
                      DrivetrainRow{"both_tracks_on_A", {A, A}, u"0", u"", {0.25, 0.25}},
                      DrivetrainRow{"A_backward_C_forward", kDefaultDrivetrain, u"2", u"0", {-0.25, 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, EachTrackRunsAtItsOwnOutputsPower)
{
    Drive(brick, u"0", kForward, 0);
    Drive(brick, u"2", kForward, 7);
    EXPECT_NEAR(world.Speeds().left, 0.05, kExact);
    EXPECT_NEAR(world.Speeds().right, 0.40, kExact);
}

struct WallRow {
    const char* name;
    double heading;
    Point stop;  // where the centre rests, the body touching the wall(s)
};

void PrintTo(const WallRow& row, std::ostream* out)
{
    *out << row.name << ": heading " << row.heading << ", stops at " << row.stop;
}

class Walls : public WorldTest, public ::testing::WithParamInterface<WallRow> {};

TEST_P(Walls, StopTheVehicleAndLetItGo)
{
    const WallRow& row = GetParam();
    world.Place({world.floor().Middle(), row.heading});
    Drive(brick, u"02", kForward, 7);
    // The run lasts well past the first contact, so it covers pressing on against the wall as
    // well. In the corner row the top wall is nearer (0.60 m up against 0.85 m across), so the
    // body meets it first, then slides left into the corner.
    for (int i = 0; i < 1000; ++i) {
        world.Step();
        ASSERT_TRUE(Inside()) << "step " << i;
    }
    EXPECT_NEAR(world.pose().position.x, row.stop.x, kExact);
    EXPECT_NEAR(world.pose().position.y, row.stop.y, kExact);
    EXPECT_NEAR(world.pose().heading, row.heading, kExact);

    // Driven away, it leaves at full speed at once.
    Drive(brick, u"02", kBackward, 7);
    // The expected point is a full 0.40 m back along the heading; time spent pushing at the wall
    // must leave nothing to work off first. From the top wall, y ends at 1.38 - 0.40 = 0.98.
    world.Advance(1.0);
    EXPECT_NEAR(world.pose().position.x, row.stop.x - 0.40 * std::cos(row.heading), kExact);
    EXPECT_NEAR(world.pose().position.y, row.stop.y - 0.40 * std::sin(row.heading), kExact);
}

// The body is 0.24 m long and 0.18 m wide; met at 45 degrees it reaches 0.1485 m.
INSTANTIATE_TEST_SUITE_P(Floor, Walls,
                         ::testing::Values(WallRow{"top", kPi / 2, {1.0, 1.38}},
                                           WallRow{"bottom", -kPi / 2, {1.0, 0.12}},
                                           WallRow{"left", kPi, {0.12, 0.75}},
                                           WallRow{"right", 0, {1.88, 0.75}},
                                           WallRow{"top_left_corner_slid_into", 3 * kPi / 4, {0.148492424, 1.351507576}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, SpinningAgainstAWallPushesOffIt)
{
    // Facing up against the right wall. Turning, its corner comes nearest the wall
    // at half its diagonal, 0.15 m out, and it stays there.
    world.Place({{1.91, 0.75}, kPi / 2});
    // Opposed tracks at level 4 turn right at 0.50 / 0.15 rad/s, so 47 steps make the quarter turn
    // from pi / 2 to 0.
    Drive(brick, u"0", kForward, 4);
    Drive(brick, u"2", kBackward, 4);
    for (int i = 0; i < 47; ++i) {
        world.Step();
        ASSERT_TRUE(Inside()) << "step " << i;
    }
    EXPECT_NEAR(world.pose().heading, 0, kHeadingSlack);
    // The floor is 2.0 m wide, so the centre ends at 2.0 - 0.15 = 1.85. At heading 0 the body
    // reaches out only 0.12 m, so it now stands clear of the wall.
    EXPECT_NEAR(world.pose().position.x, 1.85, 0.001);
}

TEST_F(WorldTest, SameRunWhateverTheFrameRate)
{
    Drive(brick, u"0", kForward, 3);
    Drive(brick, u"2", kForward, 6);
    World stepped(brick), framed(brick), uneven(brick);
    for (int i = 0; i < 300; ++i)
        stepped.Step();
    for (int i = 0; i < 180; ++i)
        framed.Advance(1.0 / 60);
    // These frames add up to 3 s, like the 300 steps and the 180 frames of 1/60 s. Some are
    // shorter than a step, and if their time were dropped this world would fall behind.
    for (double frame : {0.004, 0.5, 0.013, 1.7, 0.001, 0.782})
        uneven.Advance(frame);
    for (const World* other : {&framed, &uneven}) {
        EXPECT_DOUBLE_EQ(other->pose().position.x, stepped.pose().position.x);
        EXPECT_DOUBLE_EQ(other->pose().position.y, stepped.pose().position.y);
        EXPECT_DOUBLE_EQ(other->pose().heading, stepped.pose().heading);
    }
}

struct ChangeRow {
    const char* name;
    double faster;  // seconds from the start when level 0 becomes level 7
    double stop;    // when both outputs go off
};

void PrintTo(const ChangeRow& row, std::ostream* out)
{
    *out << row.name << ": level 7 at " << row.faster << " s, off at " << row.stop << " s";
}

class ChangeOnTheClock : public WorldTest, public ::testing::WithParamInterface<ChangeRow> {};

// Guards against a change taking effect at the next frame or step, not when it happened.
TEST_P(ChangeOnTheClock, ActsAtTheMomentItHappens)
{
    const ChangeRow& row = GetParam();
    double now = 100.0;
    // The lambda holds now by reference, so each assignment to it below is time passing for the
    // world. With a start at 100, only differences between times can give the right distance.
    world.KeepTime([&now] { return now; });
    Drive(brick, u"02", kForward, 0);
    // Frames in between, at their own pace.
    for (const double frame = 0.0167; now + frame < 100.0 + row.faster;) {
        now += frame;
        world.CatchUp();
    }
    now = 100.0 + row.faster;
    // There is no CatchUp just before this command, so the time since the last frame must still be
    // counted at level 0 when the level changes.
    brick.MotorsPower(u"02", kMotorsPowerMode, 7);
    now = 100.0 + row.stop;
    world.CatchUp();
    brick.MotorsOff(u"02");
    now += 5;
    world.CatchUp();
    // For the first row this is 0.05 * 0.0137 + 0.40 * 0.0034 = 0.002045 m above the start. In the
    // last row both moments are the same, so level 7 adds nothing.
    EXPECT_NEAR(world.pose().position.y, 0.75 + 0.05 * row.faster + 0.40 * (row.stop - row.faster), kExact);
    EXPECT_FALSE(world.Moving());
}

INSTANTIATE_TEST_SUITE_P(Clock, ChangeOnTheClock,
                         ::testing::Values(ChangeRow{"within_a_step", 0.0137, 0.0171},
                                           ChangeRow{"on_a_step", 0.5, 0.75},
                                           ChangeRow{"just_past_half_a_step", 0.2551, 0.9049},
                                           ChangeRow{"eight_seconds_at_level_0", 8.0, 8.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StuckRow {
    const char* name;
    Pose pose;
    std::u16string forward;
    bool canMove;
};

void PrintTo(const StuckRow& row, std::ostream* out)
{
    *out << row.name << ": at " << row.pose.position << " heading " << row.pose.heading << ", forward "
         << Narrow(row.forward) << (row.canMove ? ", can move" : ", cannot move");
}

class Stuck : public WorldTest, public ::testing::WithParamInterface<StuckRow> {};

TEST_P(Stuck, CanMoveOnlyWhereAStepWouldTakeIt)
{
    const StuckRow& row = GetParam();
    world.Place(row.pose);
    if (!row.forward.empty())
        Drive(brick, row.forward, kForward, 7);
    EXPECT_EQ(world.CanMove(), row.canMove);
    const Pose before = world.pose();
    world.Step();
    const bool moved = std::abs(world.pose().position.x - before.position.x) > kExact ||
                       std::abs(world.pose().position.y - before.position.y) > kExact ||
                       Apart(world.pose().heading, before.heading) > kExact;
    EXPECT_EQ(moved, row.canMove);
}

// Against the top wall at heading pi / 3 the upward part of the motion is blocked but the sideways
// part is not, and with output 0 alone running the vehicle can still turn.
INSTANTIATE_TEST_SUITE_P(
    Walls, Stuck,
    ::testing::Values(StuckRow{"standing_still", {{1.0, 0.75}, kPi / 2}, u"", false},
                      StuckRow{"pinned_against_the_top_wall", {{1.0, 1.38}, kPi / 2}, u"02", false},
                      StuckRow{"pinned_in_a_corner", {{0.148492424, 1.351507576}, 3 * kPi / 4}, u"02", false},
                      StuckRow{"sliding_along_a_wall", {{1.0, 1.38}, kPi / 3}, u"02", true},
                      StuckRow{"pivoting_at_a_wall", {{1.0, 1.38}, kPi / 2}, u"0", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, TrailFollowsTheCentreAndResetStartsAfresh)
{
    const std::uint64_t droppedAtStart = world.trail().dropped();
    ASSERT_EQ(world.trail().points().size(), 1U);
    Drive(brick, u"02", kForward, 5);
    world.Advance(1.0);
    // 0.30 m at 3 mm a step: a point every fourth step, the last at 1.05.
    EXPECT_EQ(world.trail().points().size(), 26U);
    EXPECT_NEAR(world.trail().points().back().y, 1.05, kExact);

    brick.MotorsOff(u"02");
    world.Place({{0.3, 0.3}, 0});
    world.Reset();
    EXPECT_DOUBLE_EQ(world.pose().position.x, 1.0);
    EXPECT_DOUBLE_EQ(world.pose().position.y, 0.75);
    EXPECT_DOUBLE_EQ(world.pose().heading, kPi / 2);
    ASSERT_EQ(world.trail().points().size(), 1U);
    // Reset counts the 26 points it clears as dropped and adds them to the running total.
    EXPECT_EQ(world.trail().dropped(), droppedAtStart + 26);
}

TEST(TrailTest, DropsTheOlderHalfWhenFull)
{
    Trail trail;
    // Points twice the spacing apart are each kept, so the loop fills the trail exactly to its
    // limit.
    const double apart = 2 * Trail::kSpacing;
    for (std::size_t i = 0; i < Trail::kMaxPoints; ++i)
        trail.Extend({i * apart, 0});
    ASSERT_EQ(trail.points().size(), Trail::kMaxPoints);
    EXPECT_EQ(trail.dropped(), 0U);

    trail.Extend({0, 1});
    // The point past the limit pushes out the older half and is itself added, so half the limit
    // plus one remain.
    ASSERT_EQ(trail.points().size(), Trail::kMaxPoints / 2 + 1);
    EXPECT_EQ(trail.dropped(), Trail::kMaxPoints / 2);
    EXPECT_DOUBLE_EQ(trail.points().front().x, (Trail::kMaxPoints / 2) * apart);

    const Point last = trail.points().back();
    trail.Extend({last.x + Trail::kSpacing * 0.9, last.y});
    EXPECT_EQ(trail.points().size(), Trail::kMaxPoints / 2 + 1) << "closer than the spacing: not added";
}

}  // namespace
}  // namespace dorvane::sim
