/*
 * Checks the command rules of SimulatedBrick: of ports 1 to 4 it answers on the first alone, motor
 * and button commands take effect only with an open link, and bad arguments throw BrickError. A
 * command therefore has two ways to fail: it returns false when there is no link, and throws when
 * its arguments are wrong. OpenLink has to come before commands that should change the outputs,
 * and a RecordingObserver lists the changes they cause, in order.
 */
#include <vector>

#include <gtest/gtest.h>

#include "sim/SimulatedBrick.h"
#include "tests/support/RecordingObserver.h"

namespace dorvane {
namespace {

using testing::RecordingObserver;

TEST(SimulatedBrickTest, LinkOpensOnPortOneOnly)
{
    SimulatedBrick brick;
    for (std::int32_t port : {2, 3, 4}) {
        brick.put_ComPortNo(port);
        EXPECT_FALSE(brick.OpenLink()) << "port " << port;
        EXPECT_FALSE(brick.linkPort());
    }
    brick.put_ComPortNo(1);
    EXPECT_TRUE(brick.OpenLink());
    EXPECT_EQ(brick.linkPort(), 1);
    EXPECT_TRUE(brick.OpenLink()) << "a second OpenLink keeps the open link";

    EXPECT_TRUE(brick.CloseLink());
    EXPECT_FALSE(brick.linkPort());
    EXPECT_FALSE(brick.CloseLink());
    // Port 0 is refused by the setter itself, while 2 to 4 are accepted above and fail at
    // OpenLink.
    EXPECT_THROW(brick.put_ComPortNo(0), BrickError);
}

TEST(SimulatedBrickTest, MotorCommandsDriveTheNamedOutputs)
{
    SimulatedBrick brick;
    ASSERT_TRUE(brick.OpenLink());

    EXPECT_TRUE(brick.MotorsBackward(u"02"));
    EXPECT_TRUE(brick.MotorsOn(u"02"));
    EXPECT_TRUE(brick.MotorsPower(u"0", kMotorsPowerMode, 3));
    EXPECT_EQ(brick.output(0).direction, SimulatedBrick::Turning::Backward);
    EXPECT_TRUE(brick.output(0).on);
    EXPECT_EQ(brick.output(0).power, 3);
    EXPECT_FALSE(brick.output(1).on);
    EXPECT_EQ(brick.output(2).direction, SimulatedBrick::Turning::Backward);
    // MotorsPower named output 0 alone, so output 2 still has the full power it started with.
    EXPECT_EQ(brick.output(2).power, SimulatedBrick::kMaxPower);

    EXPECT_TRUE(brick.MotorsForward(u"2"));
    EXPECT_EQ(brick.output(2).direction, SimulatedBrick::Turning::Forward);
    EXPECT_TRUE(brick.output(2).on) << "a running output turns at once";
    // Naming an output twice is allowed and acts as naming it once.
    EXPECT_TRUE(brick.MotorsOff(u"22"));
    EXPECT_FALSE(brick.output(2).on);
    EXPECT_TRUE(brick.output(0).on);

    EXPECT_TRUE(brick.ButtonAction(3));
    EXPECT_EQ(brick.lastButton(), 3);
}

TEST(SimulatedBrickTest, CommandsWithoutALinkNeverReachTheBrick)
{
    SimulatedBrick brick;
    EXPECT_FALSE(brick.MotorsForward(u"0"));
    EXPECT_FALSE(brick.MotorsOn(u"0"));
    EXPECT_FALSE(brick.MotorsPower(u"0", kMotorsPowerMode, 2));
    EXPECT_FALSE(brick.ButtonAction(1));
    EXPECT_FALSE(brick.output(0).on);
    EXPECT_EQ(brick.output(0).power, SimulatedBrick::kMaxPower);
    EXPECT_EQ(brick.lastButton(), 0);

    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    brick.CloseLink();
    EXPECT_FALSE(brick.MotorsOff(u"0"));
    EXPECT_TRUE(brick.output(0).on) << "closing the link does not stop the motors";
}

TEST(SimulatedBrickTest, BadArgumentsAreRefusedAndChangeNothing)
{
    SimulatedBrick brick;
    ASSERT_TRUE(brick.OpenLink());
    EXPECT_THROW(brick.MotorsOn(u""), BrickError);
    // Output 0 is valid and 3 is not: applied digit by digit, this would switch output 0 on before
    // throwing.
    EXPECT_THROW(brick.MotorsOn(u"03"), BrickError);
    EXPECT_FALSE(brick.output(0).on) << "the whole text is checked first";
    EXPECT_THROW(brick.MotorsPower(u"0", kMotorsPowerMode, 8), BrickError);
    EXPECT_THROW(brick.MotorsPower(u"0", kMotorsPowerMode, -1), BrickError);
    EXPECT_EQ(brick.output(0).power, SimulatedBrick::kMaxPower);
}

TEST(SimulatedBrickTest, ObserversHearEachChangeAndNothingElse)
{
    using enum BrickChange;
    SimulatedBrick brick;
    RecordingObserver observer;
    const SimulatedBrick& watched = brick;
    watched.AddObserver(observer);

    brick.MotorsOn(u"0");  // no link: never reached the brick
    brick.put_ComPortNo(1);  // the port it already had
    brick.put_ComPortNo(2);
    brick.OpenLink();  // no answer on port 2
    brick.put_ComPortNo(1);
    brick.OpenLink();
    brick.OpenLink();
    brick.MotorsForward(u"0");  // outputs power up forward
    brick.MotorsOn(u"02");
    brick.MotorsOn(u"0");
    brick.MotorsPower(u"2", kMotorsPowerMode, SimulatedBrick::kMaxPower);
    brick.MotorsPower(u"2", kMotorsPowerMode, 3);
    brick.ButtonAction(2);
    brick.ButtonAction(2);
    EXPECT_THROW(brick.MotorsOff(u"9"), BrickError);
    brick.CloseLink();
    brick.CloseLink();
    // Both port changes count, the first open, MotorsOn for 0 and 2 as one change, the drop to
    // power 3, both presses of button 2, and the first close. Commands that leave the state as it
    // was, such as MotorsOn for an output already running, are not heard.
    EXPECT_EQ(observer.heard, (std::vector{ComPort, ComPort, Link, Outputs, Outputs, Button, Button, Link}));

    watched.RemoveObserver(observer);
    brick.OpenLink();
    EXPECT_EQ(observer.heard.size(), 8U);
}

}  // namespace
}  // namespace dorvane
