#include <gtest/gtest.h>

#include "drive/JoystickPoller.h"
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
    RecordingHost host{brick.calls};
    ScriptedJoystick joystick;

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
    EXPECT_EQ(Tick(kMid, 0, 0b1001 | 0xFFF0),
              (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)", "ButtonAction(1)",
                     "ButtonAction(4)"}));
    EXPECT_EQ(Tick(kMid, 0, 0b0110), (Calls{"ButtonAction(2)", "ButtonAction(3)"}));
}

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

TEST_F(PollTickTest, MixerFailureSkipsTheButtonsOfThatTick)
{
    brick.Fail("MotorsOff(2)");
    joystick.next = JoyReading{kMid, kMid, 0, 0b0001};
    EXPECT_THROW(PollTick(joystick, host, state, brick), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsOff(0)", "MotorsOff(2)"}));
    EXPECT_EQ(Tick(kMid, kMid, 0b0001), (Calls{"MotorsOff(0)", "MotorsOff(2)", "ButtonAction(1)"}));
}

TEST_F(PollTickTest, FailedReadWithNothingDrivingStopsAndTellsOnlyOnce)
{
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage}));
    EXPECT_FALSE(host.timerRunning);

    Tick(kMid, kMid);
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", kMessage})) << "a centred stick drives nothing";
}

TEST_F(PollTickTest, FailedReadStopsEverySideStillDriving)
{
    state.Settings.LeftMotor = 1;
    Tick(65535, 0);  // forward right: left drives, right stopped
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", "MotorsOff(1)", kMessage}));
    EXPECT_EQ(state.LastLeftDirection, kStopped);

    Tick(kMid, 65535);
    EXPECT_EQ(FailedTick(), (Calls{"StopTimer", "MotorsOff(1)", "MotorsOff(2)", kMessage}));
    EXPECT_EQ(state.LastLeftDirection, kStopped);
    EXPECT_EQ(state.LastRightDirection, kStopped);
}

TEST_F(PollTickTest, FailedStopStillShowsTheMessageThenReportsTheError)
{
    Tick(kMid, 0);
    brick.Fail("MotorsOff(0)", 1, "Link lost.");
    try {
        FailedTick();
        FAIL() << "the brick's error must reach the report";
    } catch (const BrickError& error) {
        EXPECT_STREQ(error.what(), "Link lost.");
    }
    EXPECT_EQ(brick.TakeCalls(), (Calls{"StopTimer", "MotorsOff(0)", kMessage}));
    EXPECT_EQ(state.LastLeftDirection, kForward) << "the failed stop did not go out";
    EXPECT_EQ(state.LastRightDirection, kForward);
}

}  // namespace
}  // namespace dorvane
