// The program's own drive path on the real StandardFirmata image, or on our own firmware's (the
// same tables, in a program of their own): the window's handlers and the poll tick, with a
// scripted stick, call a board brick on the emulated Uno's pty, and the motor shield's pins show
// what a motor driver would have done. Our firmware's failsafe has tests of its own at the end.

#include "tests/support/EmulatedUno.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include "core/DriveState.h"
#include "firmata/BoardConfig.h"
#include "board/BoardBrick.h"
#include "tests/support/StandInPorts.h"
#include "tests/support/RecordingBrick.h"
#include "core/JoystickFormLogic.h"
#include "core/LinkCare.h"
#include "core/PollTick.h"
#include "tests/support/LossyRelay.h"
#include "tests/support/SerialLine.h"
#include "tests/support/DriverDrive.h"
#include "tests/support/ShieldDrive.h"

namespace dorvane {

namespace testing::shield {
// Found by the assertions' printer beside the type it prints.
std::ostream& operator<<(std::ostream& out, const Pins& pins)
{
    return out << "A dir " << pins.a.dir << " brake " << pins.a.brake << " pwm " << pins.a.pwm << ", C dir "
               << pins.c.dir << " brake " << pins.c.brake << " pwm " << pins.c.pwm;
}
void PrintTo(const DriverRow& row, std::ostream* out)
{
    *out << row.name;
}
}  // namespace testing::shield

namespace {

using namespace std::chrono_literals;
using testing::EmulatedUno;
using testing::PinSample;
using testing::RecordingBrick;
using testing::RecordingHost;
using testing::ScriptedJoystick;
using Calls = std::vector<std::string>;
using Finding = BoardBrick::PortFinding;
using testing::shield::kDirA;
using testing::shield::kPwmA;
using testing::shield::kBrakeA;
using testing::shield::kDirC;
using testing::shield::kPwmC;
using testing::shield::kBrakeC;
using testing::shield::kButton1Pin;
using testing::shield::kButton2Pin;
using testing::shield::kCentre;
using testing::shield::kForward;
using testing::shield::kForwardLeft;
using testing::shield::kForwardRight;
using testing::shield::kBack;
using testing::shield::kSpinLeft;
using testing::shield::kSpinRight;
using testing::shield::Channel;
using testing::shield::Pins;
using testing::shield::PinRole;
using testing::shield::kPins;
using testing::shield::Forward;
using testing::shield::Backward;
using testing::shield::Braked;
using testing::shield::kDriving;
using testing::shield::kStopped;
using testing::shield::Act;
using testing::shield::DriveStep;
using testing::shield::kDriveSteps;
using testing::shield::kClosedAfterDrive;
using testing::shield::DriverRow;
using testing::shield::Row;
using testing::shield::Shown;
using testing::shield::ServoOutput;
using testing::shield::Pca9685ShieldOutput;
using testing::shield::TwoPwmOutput;
using testing::shield::TwoInputsOutput;
using testing::shield::kServoTolerance;
using testing::shield::kShiftOutput;

// Generous: the emulated board runs at about real time, and a loaded machine may hold it back.
constexpr auto kPinWait = 20s;
constexpr auto kAnswerWait = 20s;

// One row of a scenario: what the user or the stick does, then what the pins show.
struct Step {
    std::string what;
    std::function<void()> act;
    Pins pins;
};

// The firmware image the emulated Uno runs: this program's (its main skips it when the image is
// missing).
struct Firmware {
    const char* name;
    const char* hex;
    bool failsafe;  // our own firmware's
};

void PrintTo(const Firmware& firmware, std::ostream* out)
{
    *out << firmware.name;
}

constexpr Firmware kFirmware{FIRMATA_NAME, FIRMATA_HEX, OUR_FIRMWARE};

// One emulated Uno running the firmware of the test's parameter, with the motor shield's pins
// watched, the board brick whose ports stand for `devices` (the Uno's pty where a path is
// "uno"), and the window's handlers over both.
class BoardDriveTest : public ::testing::TestWithParam<Firmware> {
protected:
    void Open(std::vector<std::string> devices)
    {
        ASSERT_TRUE(uno.Start()) << uno.Error();
        std::vector<SerialDevice> ports;
        for (const auto& path : devices)
            ports.push_back({path == "uno" ? uno.PortPath() : path, ""});
        board.emplace(testing::MachinePorts(), std::move(ports), wiring, kAnswerWait);
        logged.passTo = &*board;
        form.emplace(state, logged, joystick, host);
    }

    static std::optional<Pins> Latest(const std::map<int, std::vector<PinSample>>& record)
    {
        Pins pins{};
        for (const PinRole& role : kPins) {
            auto found = record.find(role.pin);
            if (found == record.end() || found->second.empty())
                return std::nullopt;
            pins.*role.output.*role.field = found->second.back().value;
        }
        return pins;
    }

    // Waits until the six pins all show `expected` at once; returns what they showed last.
    // The link's care runs meanwhile, as it does in the program: a board that missed bytes
    // (its receive buffer full while it still answers the search's questions, on a busy
    // machine) is sent them again.
    Pins WaitForPins(const Pins& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPinWait;
        std::optional<Pins> seen;
        for (;;) {
            seen = Latest(uno.Record());
            if ((seen && *seen == expected) || std::chrono::steady_clock::now() > deadline)
                return seen.value_or(Pins{{-1, -1, -1}, {-1, -1, -1}});
            Care();
            std::this_thread::sleep_for(10ms);
        }
    }

    // One step of the link's care, its reports kept in `boxes` as their boxes would show them.
    void Care()
    {
        if (!board)
            return;
        board->Care();
        while (auto report = board->TakeReport())
            boxes.push_back(*report);
    }

    // Cares for the link until `done`, or kPinWait has passed; whether it is done.
    bool CareUntil(const std::function<bool()>& done)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + kPinWait; !done() && std::chrono::steady_clock::now() < deadline;) {
            Care();
            std::this_thread::sleep_for(LinkCare::kCareEvery);
        }
        return done();
    }

    // Works each step, then waits for its pins. Once the first step has opened the link, every
    // pin's record must be the steps' values in turn, with nothing in between: no glitch on the
    // way, and nothing late. (Before that, the firmware blinks its version on pin 13, the LED's
    // pin, as it starts.)
    void Walk(const std::string& scenario, const std::vector<Step>& steps)
    {
        std::vector<Pins> shown;
        std::chrono::microseconds linkOpen{};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(scenario + ", step " + std::to_string(i + 1) + ": " + steps[i].what);
            steps[i].act();
            // The later steps build on this one's pins, and each would wait out its time in vain.
            ASSERT_EQ(WaitForPins(steps[i].pins), steps[i].pins);
            shown.push_back(steps[i].pins);
            if (i == 0) {
                for (const auto& [pin, samples] : uno.Record())
                    linkOpen = std::max(linkOpen, samples.back().time);
            }
        }
        ASSERT_EQ(uno.Stop(), 0);
        const auto record = uno.Record();
        CheckHistory(scenario, record, shown, linkOpen);
        CheckBrakeNeverFightsPwm(record, kBrakeA, kPwmA);
        CheckBrakeNeverFightsPwm(record, kBrakeC, kPwmC);
    }

    static void CheckHistory(const std::string& scenario, const std::map<int, std::vector<PinSample>>& record,
                             const std::vector<Pins>& shown, std::chrono::microseconds from)
    {
        for (const PinRole& role : kPins) {
            std::vector<int> expected;
            for (const Pins& pins : shown) {
                const int value = pins.*role.output.*role.field;
                if (expected.empty() || expected.back() != value)
                    expected.push_back(value);
            }
            std::vector<int> values;
            if (auto found = record.find(role.pin); found != record.end()) {
                for (const PinSample& sample : found->second) {
                    if (sample.time <= from && !values.empty())
                        values.back() = sample.value;
                    else
                        values.push_back(sample.value);
                }
            }
            EXPECT_EQ(values, expected) << scenario << ": every value pin " << role.pin
                                        << " took once the link was open, in order";
        }
    }

    // The brick lifts a brake before its PWM starts and drops the PWM before the brake goes on,
    // so the driver never brakes a motor it drives.
    static void CheckBrakeNeverFightsPwm(const std::map<int, std::vector<PinSample>>& record, int brakePin,
                                         int pwmPin)
    {
        struct Event {
            std::chrono::microseconds time;
            bool brake;
            int value;
        };
        std::vector<Event> events;
        for (const auto& sample : record.at(brakePin))
            events.push_back({sample.time, true, sample.value});
        for (const auto& sample : record.at(pwmPin))
            events.push_back({sample.time, false, sample.value});
        std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) { return x.time < y.time; });
        int brake = 0;
        int pwm = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            (events[i].brake ? brake : pwm) = events[i].value;
            // Changes at one instant are one change; judge the state once all of them are in.
            if (i + 1 < events.size() && events[i + 1].time == events[i].time)
                continue;
            EXPECT_FALSE(brake == 1 && pwm > 0) << "pin " << brakePin << " braked while pin " << pwmPin
                                                << " drove at duty " << pwm << ", at " << events[i].time.count()
                                                << " us";
        }
    }

    void Stick(const JoyReading& reading)
    {
        joystick.next = reading;
        form->JoyTimerTimer();
    }

    // The Uno alone on port 1, found and driven forward with the stick at level 4.
    void DriveForward()
    {
        Open({"uno"});
        if (HasFatalFailure())
            return;
        form->FormShow(4);
        // The link's care runs meanwhile: a board that missed bytes (its receive buffer full
        // while it still answers the search's questions) is sent them again.
        Stick(kForward);
        TickUntil(kForward, [&] { return Latest(uno.Record()) == kDriving; });
        ASSERT_EQ(Latest(uno.Record()), kDriving);
    }

    // One poll tick with the stick at `reading`, and the link's care between it and the
    // next, on its own timer, as the program runs them; a failure or a report is kept in
    // `boxes` as its box would show it.
    void Tick(const JoyReading& reading)
    {
        try {
            Stick(reading);
        } catch (const BrickError& e) {
            boxes.push_back(e.what());
        }
        for (auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollIntervalMs);
             std::chrono::steady_clock::now() < next;) {
            Care();
            std::this_thread::sleep_for(LinkCare::kCareEvery);
        }
    }

    // The board unplugged and plugged in again under the same path, found again by the
    // link's care with the stick held forward.
    void PlugInAgain()
    {
        ASSERT_TRUE(uno.StartAgain()) << uno.Error();
        TickUntil(kForward, [&] { return !board->linkLost() && board->linkPort() && board->heldStopped(); });
        ASSERT_FALSE(board->linkLost());
    }

    // Poll ticks until `done`, or kPinWait.
    void TickUntil(const JoyReading& reading, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPinWait;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            Tick(reading);
    }

    EmulatedUno uno{UNO_EMULATOR, GetParam().hex, {kBrakeC, kBrakeA, kDirA, kDirC, kButton1Pin, kButton2Pin}, {kPwmA, kPwmC}};
    firmata::BoardConfig wiring = firmata::BoardConfig::BuiltIn();
    // The brick as the program sees it, writing each call into the log the window
    // stand-in also writes to, so a test sees the order of everything the handlers did.
    RecordingBrick logged;
    Calls& log = logged.calls;
    DriveState state;
    ScriptedJoystick joystick;
    RecordingHost host{log};
    std::optional<BoardBrick> board;
    std::optional<JoystickFormLogic> form;
    std::vector<std::string> boxes;
};

TEST_P(BoardDriveTest, DrivesTheShieldFromShowToClose)
{
    // Port 1 stands for no device, port 2 for a device that is not there: the board is on port 3.
    Open({"", "/dev/no-such-board", "uno"});
    if (HasFatalFailure())
        return;

    std::vector<Step> steps{
             {"show: the port search, then level 4 for both",
              [&] {
                  form->FormShow(4);
                  EXPECT_EQ(log, (Calls{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()",
                                        "put_ComPortNo(3)", "OpenLink()", "MotorsPower(02,2,4)", "StartTimer"}));
                  EXPECT_EQ(board->linkPort(), 3);
                  EXPECT_EQ(board->ports()[0].finding, Finding::NoDevice);
                  EXPECT_EQ(board->ports()[1].finding, Finding::NoDevice);
                  EXPECT_EQ(board->ports()[2].finding, Finding::Open);
              },
              {Braked(1), Braked(1)}}};
    for (const DriveStep& step : kDriveSteps) {
        steps.push_back({step.what,
                         [&] {
                             switch (step.act) {
                             case Act::Stick:
                                 Stick(step.stick);
                                 break;
                             case Act::Speed:
                                 form->SpeedBarChange(step.speed);
                                 break;
                             case Act::LeftReversed:
                                 form->LReversedClick(true);
                                 Stick(step.stick);
                                 break;
                             }
                         },
                         step.pins});
    }
    steps.push_back({"close while both run: PWM off, brakes on, directions kept",
              [&] {
                  log.clear();
                  form->FormClose();
                  EXPECT_EQ(log, (Calls{"StopTimer", "CloseLink()"}));
                  EXPECT_FALSE(host.timerRunning);
                  EXPECT_EQ(board->ports()[2].finding, Finding::Closed);
              },
              kClosedAfterDrive});
    Walk("driving", steps);
}

TEST_P(BoardDriveTest, LostJoystickStopsEveryRunningOutputInOneCommand)
{
    Open({"uno", "/dev/no-such-board"});
    if (HasFatalFailure())
        return;

    Walk("failsafe",
         {
             {"show: the board answers on port 1",
              [&] {
                  form->FormShow(4);
                  EXPECT_EQ(log, (Calls{"put_ComPortNo(1)", "OpenLink()", "MotorsPower(02,2,4)", "StartTimer"}));
                  EXPECT_EQ(board->ports()[1].finding, Finding::NotTried);
              },
              {Braked(1), Braked(1)}},
             {"forward and left: the left side stands", [&] { Stick(kForwardLeft); }, {Braked(1), Forward(173)}},
             {"spin left: the left side backward, the right forward", [&] { Stick(kSpinLeft); },
              {Backward(173), Forward(173)}},
             {"the left side moves to B, which has no pins: A runs on", [&] { form->LMotorClick(1, 4); },
              {Backward(173), Forward(173)}},
             {"the joystick is gone",
              [&] {
                  log.clear();
                  joystick.next.reset();
                  form->JoyTimerTimer();
                  const std::string message = std::string("Message: ") + kJoystickMissingText;
                  EXPECT_EQ(log, (Calls{"StopTimer", "MotorsOff(02)", message}));
                  EXPECT_FALSE(host.timerRunning);
              },
              {Braked(0), Braked(1)}},
             {"close",
              [&] {
                  log.clear();
                  form->FormClose();
                  EXPECT_EQ(log, (Calls{"StopTimer", "CloseLink()"}));
              },
              {Braked(0), Braked(1)}},
         });
}

// A brown-out mid-drive: the firmware starts over with no pin in PWM mode, and its
// PWM writes would go nowhere. The poll ticks hear its announcement and bring the
// pins back to the stick, held forward all along.
TEST_P(BoardDriveTest, ABoardThatRestartsMidDriveFollowsTheStickAgain)
{
    DriveForward();
    if (HasFatalFailure())
        return;

    uno.Reset();
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the restart stops the motors";
    TickUntil(kForward, [&] { return Latest(uno.Record()) == kDriving; });
    EXPECT_EQ(Latest(uno.Record()), kDriving);
    EXPECT_EQ(board->restarts(), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    ASSERT_EQ(uno.Stop(), 0);
}

// A brown-out while reversing: the firmware starts over turning every output forward. Brought
// back, the board reverses again, as the stick still says.
TEST_P(BoardDriveTest, ABoardThatRestartsWhileReversingReversesAgain)
{
    Open({"uno"});
    if (HasFatalFailure())
        return;
    form->FormShow(4);
    constexpr Pins kReversing{Backward(173), Backward(173)};
    Stick(kBack);
    TickUntil(kBack, [&] { return Latest(uno.Record()) == kReversing; });
    ASSERT_EQ(Latest(uno.Record()), kReversing);

    uno.Reset();
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the restart stops the motors";
    TickUntil(kBack, [&] { return board->restarts() == 1 && Latest(uno.Record()) == kReversing; });
    EXPECT_EQ(Latest(uno.Record()), kReversing) << "backward again, not forward as it started";
    EXPECT_EQ(board->restarts(), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    form->FormClose();
    EXPECT_EQ(WaitForPins({Braked(0), Braked(0)}), (Pins{Braked(0), Braked(0)}));
    ASSERT_EQ(uno.Stop(), 0);
}

// The brick destroyed with the link open, as a program ending in order without CloseLink
// destroys it: every output stopped, and on our firmware the failsafe disarmed, so that the
// board is not stopped under whatever program drives it next.
TEST_P(BoardDriveTest, ABrickDestroyedWithTheLinkOpenStopsEveryOutputAndDisarms)
{
    DriveForward();
    if (HasFatalFailure())
        return;
    if (GetParam().failsafe) {
        TickUntil(kForward, [&] { return board->failsafe() == firmata::LinkMachine::Failsafe::Armed; });
        ASSERT_EQ(board->failsafe(), firmata::LinkMachine::Failsafe::Armed);
    }
    form.reset();
    board.reset();
    EXPECT_EQ(WaitForPins(kStopped), kStopped) << "PWMs at 0, brakes on";

    if (GetParam().failsafe) {
        testing::SerialLine next(uno.PortPath());
        ASSERT_TRUE(next.ok());
        next.Send({0xE3, 0x2D, 0x01});
        ASSERT_TRUE(uno.WaitForValue(kPwmA, 173, kPinWait));
        // Three timeouts of the board's silence: armed, it would have stopped and said so.
        const testing::Bytes tripped{0xF0, 0x0A, 0x01, 0xF7};
        EXPECT_FALSE(testing::SerialLine::Contains(next.ReadUntil(tripped, 1500ms), tripped));
        EXPECT_EQ(uno.Samples(kPwmA).back().value, 173) << "disarmed: the next program drives it";
    }
    ASSERT_EQ(uno.Stop(), 0);
}

// A supply that cannot carry the motors: the board browns out each time they
// start. The third restart within ten seconds leaves them stopped with one box,
// however long the stick is held; moving it drives them again.
TEST_P(BoardDriveTest, ABoardThatKeepsRestartingIsLeftStoppedWithOneBox)
{
    DriveForward();
    if (HasFatalFailure())
        return;

    // Each reset as soon as the last restart was heard, so that the three fall within the window.
    const auto firstReset = std::chrono::steady_clock::now();
    for (int restart = 1; restart <= static_cast<int>(BoardBrick::kRestartsThatStop); ++restart) {
        uno.Reset();
        TickUntil(kForward, [&] { return board->restarts() >= restart; });
        ASSERT_EQ(board->restarts(), restart) << "restart " << restart << " was not heard";
    }
    if (!board->heldStopped() && std::chrono::steady_clock::now() - firstReset > BoardBrick::kRestartWindow)
        GTEST_SKIP() << "the emulated board started over too slowly for three restarts within the window";

    for (int i = 0; i < 10; ++i)
        Tick(kForward);
    EXPECT_TRUE(board->heldStopped());
    EXPECT_EQ(WaitForPins(kStopped), kStopped) << "the held stick does not drive a board kept stopped";
    EXPECT_EQ(boxes, std::vector<std::string>{"The board restarted 3 times in 10 seconds; its motors stay stopped. "
                                              "Check the vehicle's batteries."});

    Tick(kCentre);
    Tick(kForward);
    EXPECT_EQ(WaitForPins(kDriving), kDriving) << "the stick moved again drives the board again";
    EXPECT_FALSE(board->heldStopped());
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    ASSERT_EQ(uno.Stop(), 0);
}

// A side switched to another output while it drives: the click names only the
// new output, and the old one runs on until that side next changes, when it is
// stopped with it.
TEST_P(BoardDriveTest, ASideSwitchedWhileDrivingLeavesNothingRunningOnceTheStickIsLetGo)
{
    DriveForward();
    if (HasFatalFailure())
        return;

    form->LMotorClick(1, 4);  // B, which has no pins
    EXPECT_EQ(WaitForPins(kDriving), kDriving) << "the click itself leaves A alone";
    Stick(kCentre);
    EXPECT_EQ(WaitForPins(kStopped), kStopped) << "A, left behind, stops with the left side";
    form->FormClose();
    ASSERT_EQ(uno.Stop(), 0);
}

// The board unplugged and plugged in again mid-drive: it comes back under the same
// path, its firmware started over, and the link's care finds it again with one box
// for the loss. It comes back stopped, and stays so while the stick is held as it
// was, through two minutes of the link's care and its checks: only a new command
// drives it again.
TEST_P(BoardDriveTest, ABoardPluggedInAgainMidDriveComesBackStoppedUntilTheStickMoves)
{
    DriveForward();
    if (HasFatalFailure())
        return;

    PlugInAgain();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(boxes, std::vector<std::string>{"The link to the board on " + uno.PortPath() + " was lost; reconnecting."});
    EXPECT_EQ(board->restarts(), 0) << "a board found again is no restart behind the link";
    ASSERT_EQ(WaitForPins(kStopped), kStopped);
    const auto since = uno.Samples(kPwmA).size();
    for (auto end = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < end;)
        Tick(kForward);
    EXPECT_EQ(Latest(uno.Record()), kStopped) << "the stick held as before drives nothing";
    EXPECT_EQ(uno.Samples(kPwmA).size(), since) << "output A never ran meanwhile";
    EXPECT_TRUE(board->heldStopped());

    // Let go and pushed again: a new command.
    Tick(kCentre);
    Stick(kForwardRight);
    EXPECT_EQ(WaitForPins({Forward(173), Braked(1)}), (Pins{Forward(173), Braked(1)})) << "a new command drives it";
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    ASSERT_EQ(uno.Stop(), 0);
}

// A reset whose boot takes seconds (a slow bootloader, on a board slower than the wall
// clock): the device stays open and the board is silent meanwhile, which the link's care
// does not take for a loss. Once it announces itself, it is brought back to the held
// stick, with no box.
TEST_P(BoardDriveTest, ABoardThatBootsSlowlyAfterAResetIsBroughtBackWithNoBox)
{
    // At half pace, with the firmware's own blink, about 8 s of the wall clock from the
    // reset to its announcement.
    uno.SetTiming({.speed = 0.5, .bootDelay = 1750ms});
    DriveForward();
    if (HasFatalFailure())
        return;

    uno.Reset();
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the restart stops the motors";
    bool shownSilent = false;
    TickUntil(kForward, [&] {
        shownSilent = shownSilent || board->silentSince().has_value();
        return Latest(uno.Record()) == kDriving;
    });
    EXPECT_EQ(Latest(uno.Record()), kDriving);
    EXPECT_TRUE(shownSilent) << "the Brick window could say the board was silent";
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_FALSE(board->linkLost());
    EXPECT_EQ(board->restarts(), 1);
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    ASSERT_EQ(uno.Stop(), 0);
}

// The button pins as the program sent them since the last set-up, and as the board holds
// them, after a restart that restores them and after a replug that comes back stopped.
TEST_P(BoardDriveTest, ButtonPinsMatchWhatTheProgramSentAfterEveryComeback)
{
    wiring.buttons[0] = kButton1Pin;
    wiring.buttons[1] = kButton2Pin;
    wiring.uses.push_back({kButton1Pin, firmata::PinMode::Output, "button 1", 0});
    wiring.uses.push_back({kButton2Pin, firmata::PinMode::Output, "button 2", 0});
    DriveForward();
    if (HasFatalFailure())
        return;
    // The levels the board holds, and the levels the program believes it sent.
    auto held = [&](int pin) {
        const auto samples = uno.Samples(pin);
        return samples.empty() ? -1 : samples.back().value;
    };
    auto sent = [&](int pin) {
        for (const firmata::PinState& state : board->pinsAsSent())
            if (state.pin == pin)
                return static_cast<int>(state.value);
        return -1;
    };
    auto agree = [&] {
        return held(kButton1Pin) == sent(kButton1Pin) && held(kButton2Pin) == sent(kButton2Pin);
    };
    const JoyReading button2{kForward.wXpos, kForward.wYpos, 0, 0b10};
    Tick(button2);
    Tick(kForward);
    TickUntil(kForward, [&] { return held(kButton2Pin) == 1; });
    ASSERT_EQ(held(kButton2Pin), 1) << "button 2 toggles its own pin";
    EXPECT_EQ(held(kButton1Pin), 0);
    EXPECT_TRUE(agree());

    uno.Reset();
    TickUntil(kForward, [&] { return board->restarts() == 1 && held(kButton2Pin) == 1 && Latest(uno.Record()) == kDriving; });
    EXPECT_EQ(held(kButton2Pin), 1) << "restored";
    EXPECT_TRUE(agree());
    Tick(button2);
    Tick(kForward);
    TickUntil(kForward, [&] { return held(kButton2Pin) == 0; });
    ASSERT_EQ(held(kButton2Pin), 0) << "pressed again, its pin goes low";
    EXPECT_EQ(held(kButton1Pin), 0) << "and no other pin goes high";
    EXPECT_TRUE(agree());

    Tick(button2);
    Tick(kForward);
    TickUntil(kForward, [&] { return held(kButton2Pin) == 1; });
    ASSERT_EQ(held(kButton2Pin), 1);
    PlugInAgain();
    if (HasFatalFailure())
        return;
    TickUntil(kForward, [&] { return held(kButton2Pin) == 0 && held(kButton1Pin) == 0; });
    EXPECT_EQ(sent(kButton2Pin), 0) << "back stopped, every button pin low, and the program knows it";
    EXPECT_TRUE(agree());
    const JoyReading button1{kForward.wXpos, kForward.wYpos, 0, 0b01};
    Tick(button1);
    Tick(kForward);
    TickUntil(kForward, [&] { return held(kButton1Pin) == 1; });
    ASSERT_EQ(held(kButton1Pin), 1) << "button 1 raises its own pin";
    EXPECT_EQ(held(kButton2Pin), 0) << "and no other";
    EXPECT_TRUE(agree());
    form->FormClose();
    ASSERT_EQ(uno.Stop(), 0);
}

// The wiring's protection on the board: a reversal stops first and turns once its pause is
// over, a start rises, and no stop waits for either: its bytes go with the command itself,
// with no care step after it.
TEST_P(BoardDriveTest, GentleReversalsStopFirstStartsRiseAndNoStopWaits)
{
    wiring = firmata::ParseBoardConfig("[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n"
                                       "[C]\ndriver = direction-pwm\ndirection = 13\npwm = 11\nbrake = 8\n"
                                       "[protection]\nreversal-pause = 300\nramp = 400\n",
                                       "gentle.conf");
    Open({"uno"});
    if (HasFatalFailure())
        return;
    board->put_ComPortNo(1);
    ASSERT_TRUE(board->OpenLink());
    ASSERT_EQ(WaitForPins(kStopped), kStopped);
    const auto pwmA = [&] { return uno.Record().at(kPwmA); };

    board->MotorsOn(u"0");
    ASSERT_TRUE(CareUntil([&] { return pwmA().back().value == 255; })) << "the start reaches full duty";
    std::vector<int> rising;
    for (const PinSample& sample : pwmA())
        rising.push_back(sample.value);
    EXPECT_GE(rising.size(), 4U) << "through duties between 0 and 255";
    EXPECT_TRUE(std::ranges::is_sorted(rising)) << "only ever up";

    const auto reversed = pwmA().size();
    // The board's own time trails the host's on a busy machine: the pause is timed by the host.
    const auto asked = std::chrono::steady_clock::now();
    board->MotorsBackward(u"0");
    ASSERT_TRUE(CareUntil([&] { return uno.Record().at(kDirA).back().value == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300)) << "turned once the pause was over";
    ASSERT_TRUE(CareUntil([&] { return pwmA().back().value == 255; })) << "backward at full duty at last";
    const auto dir = uno.Record().at(kDirA);
    const auto brake = uno.Record().at(kBrakeA);
    const auto after = pwmA();
    ASSERT_GT(after.size(), reversed + 1);
    const PinSample stopped = after[reversed];
    EXPECT_EQ(stopped.value, 0) << "the reversal stops first";
    const auto braked = std::ranges::find_if(brake, [&](const PinSample& b) { return b.time >= stopped.time && b.value == 1; });
    ASSERT_NE(braked, brake.end()) << "the reversal brakes";
    EXPECT_GT(dir.back().time, braked->time) << "and turns after";
    EXPECT_EQ(brake.back().value, 0);
    EXPECT_GT(brake.back().time, dir.back().time) << "the brake comes off once it has turned";
    EXPECT_GT(after.size(), reversed + 3) << "then rises again";

    // A stop in the middle of a ramp: at once, with no care step to carry it.
    board->MotorsOff(u"0");
    board->MotorsOn(u"0");
    ASSERT_TRUE(CareUntil([&] { const int duty = pwmA().back().value; return duty > 0 && duty < 255; }));
    board->MotorsOff(u"0");
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the off of a ramping output";
    // And one in the middle of a pause.
    board->MotorsOn(u"0");
    ASSERT_TRUE(CareUntil([&] { return pwmA().back().value == 255; }));
    board->MotorsForward(u"0");
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait));
    board->CloseLink();
    EXPECT_EQ(WaitForPins(Pins{Braked(0), Braked(1)}), (Pins{Braked(0), Braked(1)})) << "closed mid-pause: the turn never came";
    ASSERT_EQ(uno.Stop(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{});
}

// A battery on A0 through a divider of 3: the board reports what the emulated ADC reads, the
// status shows it, and a fall below empty warns once.
TEST_P(BoardDriveTest, TheBatterysVoltsShowAndAFallBelowEmptyWarnsOnce)
{
    wiring = firmata::ParseBoardConfig("[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n"
                                       "[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n",
                                       "battery.conf");
    Open({"uno"});
    if (HasFatalFailure())
        return;
    uno.SetAnalogInput(0, 2.5);
    board->put_ComPortNo(1);
    ASSERT_TRUE(board->OpenLink());
    const auto& battery = board->status().battery();
    EXPECT_EQ(battery.state, BoardStatus::BatteryState::NoReading) << "before the board reported";
    // 2.5 V at the pin reads 511 of 1023: 7.49 V at the battery, half way from empty to full.
    ASSERT_TRUE(CareUntil([&] { return battery.state == BoardStatus::BatteryState::Reading; }));
    EXPECT_EQ(firmata::VoltsText(battery.millivolts), "7.49 V");
    EXPECT_EQ(battery.level, 50);
    EXPECT_FALSE(battery.low);

    // 2.1 V reads 429: 6.29 V, below empty; low once it stays so.
    uno.SetAnalogInput(0, 2.1);
    ASSERT_TRUE(CareUntil([&] { return battery.low; }));
    EXPECT_EQ(firmata::VoltsText(battery.millivolts), "6.29 V");
    EXPECT_EQ(battery.emphasis, BoardStatus::Emphasis::Warning);
    EXPECT_EQ(boxes, std::vector<std::string>{"The vehicle's battery is low: 6.29 V, below the 6.60 V the wiring calls "
                                              "empty. Bring the vehicle back and charge it."});
    // Running down further, and up a little as the motors rest: still low, no second box.
    uno.SetAnalogInput(0, 2.0);
    ASSERT_TRUE(CareUntil([&] { return firmata::VoltsText(battery.millivolts) == "6.00 V"; }));
    uno.SetAnalogInput(0, 2.25);
    ASSERT_TRUE(CareUntil([&] { return firmata::VoltsText(battery.millivolts) == "6.75 V"; }))
        << firmata::VoltsText(battery.millivolts);
    EXPECT_TRUE(battery.low);
    EXPECT_EQ(boxes.size(), 1U);
    // The failsafe's exchange goes on beside the reports: our firmware armed, StandardFirmata none.
    ASSERT_TRUE(CareUntil([&] { return board->failsafe() != firmata::LinkMachine::Failsafe::Unknown; }));
    EXPECT_EQ(board->failsafe(), GetParam().failsafe ? firmata::LinkMachine::Failsafe::Armed : firmata::LinkMachine::Failsafe::None);
    EXPECT_FALSE(board->linkLost());
    ASSERT_TRUE(board->CloseLink());
    EXPECT_EQ(battery.state, BoardStatus::BatteryState::NoReading);
    ASSERT_EQ(uno.Stop(), 0);
}

// Our own firmware's failsafe: the board stops by itself when the program goes quiet.
class FailsafeDriveTest : public BoardDriveTest {
protected:
    static constexpr auto kTimeout = std::chrono::milliseconds(firmata::kFailsafeDefault);

    void ArmedAt(const JoyReading& stick)
    {
        TickUntil(stick, [&] { return board->failsafe() != firmata::LinkMachine::Failsafe::Unknown; });
        ASSERT_EQ(board->failsafe(), firmata::LinkMachine::Failsafe::Armed);
    }

    // The longest the board went without a byte from the program, from `from` to `until`.
    std::chrono::microseconds LongestSilence(std::chrono::microseconds from, std::chrono::microseconds until) const
    {
        std::chrono::microseconds longest{0};
        std::chrono::microseconds last = from;
        for (const auto heard : uno.Received()) {
            if (heard < from || heard > until)
                continue;
            longest = std::max(longest, heard - last);
            last = heard;
        }
        return std::max(longest, until - last);
    }

    // How long before `until` the board last heard a byte from the program.
    std::chrono::microseconds SilentFor(std::chrono::microseconds until) const
    {
        std::chrono::microseconds last{-1};
        for (const auto heard : uno.Received()) {
            if (heard <= until)
                last = std::max(last, heard);
        }
        return until - last;
    }
};

const std::string kTrippedBox = "The board stopped its motors: it heard nothing from the program for 0.5 s. "
                                "Let go of the stick and push it again to drive on.";

// The program frozen mid-drive (its poll tick and its link's care held, as `kill -STOP` holds
// them, which no handler of the program sees): within the timeout of the last byte the board
// heard, and a little for its loop, every PWM is 0 and every brake on. The program running
// again hears why, in one box, and the stick held as it was drives nothing until it moves.
TEST_P(FailsafeDriveTest, AFrozenProgramLeavesTheVehicleStoppedWithinTheTimeoutAndHeldUntilTheStickMoves)
{
    uno.RecordSerial();
    DriveForward();
    if (HasFatalFailure())
        return;
    ArmedAt(kForward);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Latest(uno.Record()), kDriving);

    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the board did not stop by itself";
    ASSERT_TRUE(uno.WaitForValue(kPwmC, 0, kPinWait));
    for (const int pwm : {kPwmA, kPwmC}) {
        const auto stopped = uno.Samples(pwm).back().time;
        const auto heard = SilentFor(stopped);
        EXPECT_LE(heard, kTimeout + 100ms) << "pin " << pwm << " went to 0 " << heard.count()
                                           << " us after the board last heard the program";
        // The board's millis() moves only at its 1.024 ms ticks and keeps the fraction
        // apart, so it trails the board's clock by less than 2.024 ms: a timeout counted
        // from a byte fed while it trailed most to a trip while it trailed least is that
        // much short. A byte is fed a little after it arrived, which only lengthens the
        // silence seen here.
        EXPECT_GE(heard, kTimeout - 3ms) << "no sooner than the timeout";
    }
    EXPECT_EQ(Latest(uno.Record()), kStopped) << "brakes on, directions as they stood";

    const auto since = uno.Samples(kPwmA).size();
    TickUntil(kForward, [&] { return board->trippedAt().has_value(); });
    EXPECT_EQ(boxes, std::vector<std::string>{kTrippedBox});
    EXPECT_TRUE(board->heldStopped());
    for (auto end = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < end;)
        Tick(kForward);
    EXPECT_EQ(Latest(uno.Record()), kStopped) << "the stick held as before drives nothing, through the checks";
    EXPECT_EQ(uno.Samples(kPwmA).size(), since) << "output A never ran meanwhile";
    EXPECT_EQ(boxes.size(), 1U);
    EXPECT_EQ(board->failsafe(), firmata::LinkMachine::Failsafe::Armed) << "armed again with the set-up";

    Tick(kCentre);
    Stick(kForward);
    EXPECT_EQ(WaitForPins(kDriving), kDriving) << "a new command drives it";
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    ASSERT_EQ(uno.Stop(), 0);
}

// After a stop of the failsafe the program drives on; a level the board then never read (its
// message lost on the line) is found by the next check and sent again: once the stop was heard,
// the checks judge the levels again.
TEST_P(FailsafeDriveTest, ALevelLostAfterAStopIsFoundAndSentAgain)
{
    ASSERT_TRUE(uno.Start()) << uno.Error();
    testing::LossyRelay line(uno.PortPath());
    ASSERT_TRUE(line.ok());
    board.emplace(testing::MachinePorts(), std::vector<SerialDevice>{{line.path(), ""}}, wiring, kAnswerWait);
    logged.passTo = &*board;
    form.emplace(state, logged, joystick, host);
    form->FormShow(4);
    Stick(kForward);
    TickUntil(kForward, [&] { return Latest(uno.Record()) == kDriving; });
    ArmedAt(kForward);
    if (HasFatalFailure())
        return;

    // Nothing from the program for a while: the board stops itself.
    ASSERT_TRUE(uno.WaitForValue(kPwmA, 0, kPinWait)) << "the board did not stop by itself";
    TickUntil(kForward, [&] { return board->trippedAt().has_value(); });
    Tick(kCentre);
    Stick(kForward);
    ASSERT_EQ(WaitForPins(kDriving), kDriving);

    line.LoseNext(0xE0 | kPwmA);
    form->SpeedBarChange(7);
    constexpr Pins kFull{Forward(255), Forward(255)};
    EXPECT_EQ(WaitForPins(kFull), kFull) << "output A's duty, lost, sent again";
    EXPECT_TRUE(line.lost());
    EXPECT_FALSE(board->heldStopped());
    form->FormClose();
    EXPECT_EQ(WaitForPins(kStopped), kStopped);
    form.reset();
    board.reset();
    ASSERT_EQ(uno.Stop(), 0);
}

// A minute with the stick centred and a horn on: the program's questions keep feeding the
// failsafe, which never stops the board (it would lower the horn's pin) nor tells of a stop.
TEST_P(FailsafeDriveTest, AnIdleLinkNeverTrips)
{
    wiring.buttons[0] = kButton1Pin;
    wiring.uses.push_back({kButton1Pin, firmata::PinMode::Output, "button 1", 0});
    uno.RecordSerial();
    Open({"uno"});
    if (HasFatalFailure())
        return;
    form->FormShow(4);
    ArmedAt(kCentre);
    if (HasFatalFailure())
        return;
    const JoyReading button1{kCentre.wXpos, kCentre.wYpos, 0, 0b01};
    Tick(button1);
    TickUntil(kCentre, [&] { return uno.Samples(kButton1Pin).back().value == 1; });
    ASSERT_EQ(uno.Samples(kButton1Pin).back().value, 1);

    const auto start = uno.Samples(kButton1Pin).back().time;
    const auto horn = uno.Samples(kButton1Pin).size();
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;)
        Tick(kCentre);
    EXPECT_EQ(uno.Samples(kButton1Pin).size(), horn) << "the horn's pin never went low";
    EXPECT_EQ(Latest(uno.Record()), kStopped);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_FALSE(board->trippedAt());
    const auto record = uno.Record();
    std::chrono::microseconds now{0};
    for (const auto& [pin, samples] : record)
        now = std::max(now, samples.back().time);
    for (const auto heard : uno.Received())
        now = std::max(now, heard);
    const auto silence = LongestSilence(start, now);
    RecordProperty("longest_silence_us", std::to_string(silence.count()));
    EXPECT_LT(silence, kTimeout) << "the board went " << silence.count() << " us without a byte";
    form->FormClose();
    ASSERT_EQ(uno.Stop(), 0);
}

// An L293D shield motor's state from its latched bits: forward on `a`, backward on `b`.
std::map<int, int> ShieldMotor(const Channel& channel, int a, int b)
{
    return {{kShiftOutput + a, channel.pwm > 0 && channel.dir == 1}, {kShiftOutput + b, channel.pwm > 0 && channel.dir == 0}};
}

// The shared drive from show to close on each driver's own pins: what the motor shield's
// channels show in each step is what each motor does, read off the driver's pins instead.
const DriverRow kDriverRows[] = {
    Row("Pca9685Shield", "[A]\ndriver = pca9685-shield\nmotor = M1\n[C]\ndriver = pca9685-shield\nmotor = M2\naddress = 0x60\n",
        Pca9685ShieldOutput(1), Pca9685ShieldOutput(2)),
    Row("ContinuousServos", "[A]\ndriver = servo\npin = 9\n[C]\ndriver = servo\npin = 10\nreversed = yes\n",
        ServoOutput(9), ServoOutput(10, true)),
    Row("TwoPwm", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n[C]\ndriver = two-pwm\nin1 = 3\nin2 = 11\n",
        TwoPwmOutput(5, 6), TwoPwmOutput(3, 11)),
    Row("Tb6612WithStandby",
        "[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\nstandby = 4\n"
        "[C]\ndriver = two-inputs\nin1 = 12\nin2 = 13\nenable = 6\nstandby = 4\n",
        TwoInputsOutput(7, 8, 5, 4), TwoInputsOutput(12, 13, 6, 4)),
    // M1 (PWM 11, bits 2 and 3) and M4 (PWM 5, bits 0 and 6); the enable on 7 low throughout,
    // the other motors' bits never set.
    {"L293dShield", "[A]\ndriver = l293d-shield\nmotor = M1\n[C]\ndriver = l293d-shield\nmotor = M4\n", {7}, {5, 11}, {},
     [](const Pins& p, bool) {
         std::map<int, int> shown{{7, 0}, {11, p.a.pwm}, {5, p.c.pwm}};
         for (const int idle : {1, 4, 5, 7})
             shown[kShiftOutput + idle] = 0;
         shown.merge(ShieldMotor(p.a, 2, 3));
         shown.merge(ShieldMotor(p.c, 0, 6));
         return shown;
     },
     {{7, 0}, {11, 0}, {5, 0}, {kShiftOutput + 0, 0}, {kShiftOutput + 2, 0}, {kShiftOutput + 3, 0}, {kShiftOutput + 6, 0}},
     {12, 4, 8}, {{kShiftOutput + 2, kShiftOutput + 3}, {kShiftOutput + 0, kShiftOutput + 6}}},
};

class DriverDriveTest : public ::testing::TestWithParam<DriverRow> {
protected:
    DriverDriveTest()
    {
        uno.WatchServos(GetParam().servo);
        uno.AddPca9685(GetParam().pca9685);
        if (const auto& shift = GetParam().shift; !shift.empty())
            uno.WatchShiftRegister(shift[0], shift[1], shift[2]);
    }

    // The watched pins' changes, and each of the shift register's outputs as a pin of its own.
    std::map<int, std::vector<PinSample>> Record() const
    {
        auto record = uno.Record();
        if (GetParam().shift.empty())
            return record;
        for (const PinSample& latched : uno.Latched()) {
            for (int bit = 0; bit < 8; ++bit) {
                auto& samples = record[kShiftOutput + bit];
                const int value = (latched.value >> bit) & 1;
                if (samples.empty() || samples.back().value != value)
                    samples.push_back({latched.time, value});
            }
        }
        return record;
    }

    static bool IsServo(int pin) { return GetParam().IsServo(pin); }
    static bool Matches(const Shown& seen, const Shown& expected) { return GetParam().Matches(seen, expected); }

    Shown Latest() const
    {
        Shown shown;
        for (const auto& [pin, samples] : Record())
            shown[pin] = samples.back().value;
        return shown;
    }

    void Care()
    {
        board->Care();
        while (auto report = board->TakeReport())
            boxes.push_back(*report);
    }

    ::testing::AssertionResult WaitFor(const Shown& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPinWait;
        for (;;) {
            const Shown seen = Latest();
            if (Matches(seen, expected))
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline) {
                auto failure = ::testing::AssertionFailure() << "pins show";
                for (const auto& [pin, value] : seen)
                    failure << " " << pin << "=" << value;
                failure << ", expected";
                for (const auto& [pin, value] : expected)
                    failure << " " << pin << "=" << value;
                return failure;
            }
            Care();
            std::this_thread::sleep_for(10ms);
        }
    }

    // The board started, the row's wiring opened on it and the window shown.
    void Show()
    {
        const DriverRow& row = GetParam();
        ASSERT_TRUE(uno.Start()) << uno.Error();
        board.emplace(testing::MachinePorts(), std::vector<SerialDevice>{{uno.PortPath(), ""}},
                      firmata::ParseBoardConfig(row.wiring, std::string(row.name) + ".conf"), kAnswerWait);
        logged.passTo = &*board;
        form.emplace(state, logged, joystick, host);
        form->FormShow(4);
        ASSERT_EQ(board->linkPort(), 1) << (boxes.empty() ? "" : boxes.front());
    }

    EmulatedUno uno{UNO_EMULATOR, kFirmware.hex, GetParam().digital, GetParam().pwm};
    RecordingBrick logged;
    DriveState state;
    ScriptedJoystick joystick;
    RecordingHost host{logged.calls};
    std::optional<BoardBrick> board;
    std::optional<JoystickFormLogic> form;
    std::vector<std::string> boxes;
};

TEST_P(DriverDriveTest, DrivesFromShowToCloseAsTheShieldDoes)
{
    const DriverRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Show());
    std::vector<Shown> steps{row.shows({Braked(1), Braked(1)}, false)};
    ASSERT_TRUE(WaitFor(steps.back())) << "shown, stopped";
    std::chrono::microseconds linkOpen{};
    for (const auto& [pin, samples] : Record())
        linkOpen = std::max(linkOpen, samples.back().time);
    for (const DriveStep& step : kDriveSteps) {
        SCOPED_TRACE(step.what);
        switch (step.act) {
        case Act::Stick:
            joystick.next = step.stick;
            form->JoyTimerTimer();
            break;
        case Act::Speed:
            form->SpeedBarChange(step.speed);
            break;
        case Act::LeftReversed:
            form->LReversedClick(true);
            joystick.next = step.stick;
            form->JoyTimerTimer();
            break;
        }
        steps.push_back(row.shows(step.pins, false));
        ASSERT_TRUE(WaitFor(steps.back()));
    }
    form->FormClose();
    steps.push_back(row.shows(kClosedAfterDrive, true));
    EXPECT_TRUE(WaitFor(steps.back())) << "closed while both run";
    ASSERT_EQ(uno.Stop(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{});

    // Once the link was open, each pin took the steps' values in turn and nothing between them
    // (a servo's within its jitter): no glitch on the way, as the shield's tables ask of its pins.
    const auto record = Record();
    for (const auto& [pin, samples] : record) {
        std::vector<int> expected;
        for (const Shown& shown : steps) {
            if (expected.empty() || expected.back() != shown.at(pin))
                expected.push_back(shown.at(pin));
        }
        std::vector<int> values;
        for (const PinSample& sample : samples) {
            if (sample.time <= linkOpen && !values.empty())
                values.back() = sample.value;
            else if (values.empty() || !IsServo(pin) || std::abs(values.back() - sample.value) > kServoTolerance)
                values.push_back(sample.value);
        }
        ASSERT_EQ(values.size(), expected.size()) << "pin " << pin;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], expected[i], IsServo(pin) ? kServoTolerance : 0) << "pin " << pin << ", value " << i;
    }
    // A turn lets go before it engages: the two inputs of a motor are never high at once.
    for (const auto& pair : row.neverBoth) {
        struct Change {
            std::chrono::microseconds time;
            bool second;
            int value;
        };
        std::vector<Change> changes;
        for (const bool second : {false, true}) {
            for (const PinSample& sample : record.at(second ? pair.second : pair.first))
                changes.push_back({sample.time, second, sample.value});
        }
        std::ranges::stable_sort(changes, {}, &Change::time);
        std::array<int, 2> level{};
        for (std::size_t i = 0; i < changes.size(); ++i) {
            level[changes[i].second] = changes[i].value;
            // Changes at one instant are one change.
            if (i + 1 < changes.size() && changes[i + 1].time == changes[i].time)
                continue;
            EXPECT_FALSE(level[0] && level[1]) << "pins " << pair.first << " and " << pair.second << " both high at "
                                               << changes[i].time.count() << " us";
        }
    }
}

// Our firmware's failsafe on each driver: the program frozen mid-drive (no care step, no
// tick), the board stops every motor by itself: servos at their stop pulse, every input and
// the standby low.
TEST_P(DriverDriveTest, OurFailsafeStopsEachDriver)
{
    if (!kFirmware.failsafe)
        GTEST_SKIP() << "StandardFirmata has no failsafe";
    const DriverRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Show());
    joystick.next = kForward;
    form->JoyTimerTimer();
    ASSERT_TRUE(WaitFor(row.shows({Forward(173), Forward(173)}, false)));
    for (const auto deadline = std::chrono::steady_clock::now() + kPinWait;
         board->failsafe() == firmata::LinkMachine::Failsafe::Unknown && std::chrono::steady_clock::now() < deadline;) {
        Care();
        std::this_thread::sleep_for(LinkCare::kCareEvery);
    }
    ASSERT_EQ(board->failsafe(), firmata::LinkMachine::Failsafe::Armed);
    const auto deadline = std::chrono::steady_clock::now() + kPinWait;
    while (!Matches(Latest(), row.tripped) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Matches(Latest(), row.tripped)) << "stopped by the board alone";
    ASSERT_EQ(uno.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverDriveTest, ::testing::ValuesIn(kDriverRows),
                         [](const auto& info) { return std::string(info.param.name); });

const auto kName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Firmware, BoardDriveTest, ::testing::Values(kFirmware), kName);

// StandardFirmata has no failsafe to test.
std::vector<Firmware> WithFailsafe()
{
    return kFirmware.failsafe ? std::vector<Firmware>{kFirmware} : std::vector<Firmware>{};
}
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FailsafeDriveTest);
INSTANTIATE_TEST_SUITE_P(Firmware, FailsafeDriveTest, ::testing::ValuesIn(WithFailsafe()), kName);

}  // namespace
}  // namespace dorvane
