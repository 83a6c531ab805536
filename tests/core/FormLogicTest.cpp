/*
 * Runs the form's handlers against a scripted brick and compares the calls they make, word for
 * word and in order. Starting and stopping the timer is written to the same list as the brick's
 * calls, so their order is checked too. TakeCalls hands over the list and empties it, so a later
 * check sees just what came after.
 */
#include <gtest/gtest.h>

#include "tests/support/RecordingBrick.h"
#include "core/JoystickFormLogic.h"

namespace dorvane {
namespace {

using Calls = std::vector<std::string>;

class FormLogicTest : public ::testing::Test, protected testing::RecordedForm {};

TEST_F(FormLogicTest, ShowStopsAtTheFirstPortThatAnswers)
{
    // Ports 1 and 2 stay silent and 3 answers, so port 4 is not tried. In "02,2,4" the 0 is the
    // left output, the 2 beside it the right, and the final 4 the speed given to FormShow.
    brick.answeringPort = 3;
    form.FormShow(4);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()",
                                        "put_ComPortNo(3)", "OpenLink()", "MotorsPower(02,2,4)", "StartTimer"}));
}

TEST_F(FormLogicTest, ShowGoesOnWhenNoPortAnswers)
{
    brick.answeringPort.reset();
    // Cleared first, so the last check proves that FormShow set it.
    host.timerRunning = false;
    form.FormShow(4);
    EXPECT_EQ(brick.TakeCalls(),
              (Calls{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()", "put_ComPortNo(3)",
                     "OpenLink()", "put_ComPortNo(4)", "OpenLink()", "MotorsPower(02,2,4)", "StartTimer"}));
    EXPECT_TRUE(host.timerRunning);
}

TEST_F(FormLogicTest, OpenLinkErrorSkipsTheRestOfShow)
{
    // A thrown error is not the same as a silent port: port 2 is not tried, no power is sent and
    // polling does not start.
    brick.Fail("OpenLink");
    EXPECT_THROW(form.FormShow(4), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"put_ComPortNo(1)", "OpenLink()"}));
}

// A search run again after one that found nothing makes the first search's
// calls, with the speed and outputs of now, and leaves polling alone.
TEST_F(FormLogicTest, SearchAgainMakesTheFirstSearchsCalls)
{
    brick.answeringPort.reset();
    form.FormShow(4);
    Calls first = brick.TakeCalls();
    ASSERT_EQ(first.back(), "StartTimer");
    first.pop_back();

    form.SearchBrick(4);
    EXPECT_EQ(brick.TakeCalls(), first);

    // Left output 1 turns "02" into "12", and the search ends at port 2.
    brick.answeringPort = 2;
    form.LMotorClick(1, 4);
    brick.TakeCalls();
    form.SearchBrick(6);
    EXPECT_EQ(brick.TakeCalls(),
              (Calls{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()", "MotorsPower(12,2,6)"}));
}

TEST_F(FormLogicTest, CloseStopsPollingThenClosesAndMayBeTriedAgain)
{
    // The scripted failure is used up by one call, so the second FormClose succeeds.
    brick.Fail("CloseLink");
    EXPECT_THROW(form.FormClose(), BrickError);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"StopTimer", "CloseLink()"}));
    // Kept open by the user, the program polls again and sends nothing more.
    form.FormKeptOpen();
    EXPECT_EQ(brick.TakeCalls(), (Calls{"StartTimer"}));
    form.FormClose();
    EXPECT_EQ(brick.TakeCalls(), (Calls{"StopTimer", "CloseLink()"}));
}

TEST_F(FormLogicTest, OutputChoiceSendsPowerForThatSideAlone)
{
    form.LMotorClick(1, 4);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsPower(1,2,4)"}));
    EXPECT_EQ(state.Settings.LeftMotor, 1);
    form.RMotorClick(1, 6);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsPower(1,2,6)"}));
    // A speed change names both sides, even when they share output 1.
    form.SpeedBarChange(7);
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsPower(11,2,7)"}));
}

TEST_F(FormLogicTest, OutputIsStoredEvenWhenItsPowerCommandFails)
{
    // The right output starts as 2, so reading 0 afterwards shows the choice outlived the error.
    brick.Fail("MotorsPower");
    EXPECT_THROW(form.RMotorClick(0, 4), BrickError);
    EXPECT_EQ(state.Settings.RightMotor, 0);
}

TEST_F(FormLogicTest, ReversedBoxesSendNothing)
{
    form.LReversedClick(true);
    form.RReversedClick(true);
    EXPECT_TRUE(state.Settings.LeftReversed);
    EXPECT_TRUE(state.Settings.RightReversed);
    form.LReversedClick(false);
    EXPECT_FALSE(state.Settings.LeftReversed);
    EXPECT_EQ(brick.calls, Calls{});
}

TEST_F(FormLogicTest, TimerTickPollsTheJoystick)
{
    // Direction is sent before MotorsOn for both outputs.
    joystick.next = JoyReading{32768, 0, 0, 0};
    form.JoyTimerTimer();
    EXPECT_EQ(brick.TakeCalls(), (Calls{"MotorsForward(0)", "MotorsOn(0)", "MotorsForward(2)", "MotorsOn(2)"}));
}

}  // namespace
}  // namespace dorvane
