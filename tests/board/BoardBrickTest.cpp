#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board/BoardBrick.h"
#include "board/LinkGuard.h"
#include "board/posix/DeviceListing.h"
#include "board/posix/WiringFile.h"
#include "board/Transport.h"
#include "core/DriveState.h"
#include "core/JoystickFormLogic.h"
#include "firmata/MotorBoard.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FakeBoard.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/RecordingBrick.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/StandInPorts.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Finding = BoardBrick::PortFinding;
using testing::ErrorOf;
using testing::FakeBoard;
using testing::MachinePorts;
using testing::RecordingObserver;
using testing::StandInPorts;

// The answer wait for tests in which a port stays silent, as each such port costs the test about
// this long. It cannot shrink freely: FindsWhatIsOnEachPort wants at least 6 questions asked
// within it, and the board that resets for 200 ms in TellsOfTheWaitBeforeWaiting must still be
// heard.
constexpr auto kShortWait = 1200ms;

// A board with an Uno's pins that begins to answer `resetDelay` after it is opened. Fields not
// named here keep Behaviour's defaults; a test that needs another board changes its copy before it
// builds the FakeBoard.
FakeBoard::Behaviour Uno(std::chrono::milliseconds resetDelay = 0ms)
{
    return {.resetDelay = resetDelay, .capabilities = firmata::testbytes::UnoCapabilities()};
}

// The set-up a new MotorBoard sends for this wiring, with nothing driven. The board made here is
// gone on return, so a test that needs bytes following from earlier commands keeps a MotorBoard of
// its own.
firmata::Bytes SetupBytes(const firmata::BoardConfig& wiring)
{
    firmata::MotorBoard board(wiring);
    return board.Setup();
}

// The bytes from index `from` on, to look past a known beginning. Beyond the end the answer is
// empty, so a board that received too little fails the comparison instead of reading outside the
// vector. That also covers a `from` that wrapped round in an unsigned subtraction.
firmata::Bytes Tail(const firmata::Bytes& bytes, std::size_t from)
{
    return from <= bytes.size() ? firmata::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()) : firmata::Bytes{};
}

TEST(BoardBrickTest, OpensOnAnUnoThatResetsAndSetsItsPinsUp)
{
    // Silent for the first 300 ms, well inside the 3 s the brick is given, so OpenLink has to sit
    // through the silence rather than give up.
    FakeBoard board(Uno(300ms));
    BoardBrick brick(MachinePorts(), {{board.device(), "Arduino Uno"}}, firmata::BoardConfig::BuiltIn(), 3s);
    ASSERT_TRUE(brick.OpenLink());
    EXPECT_EQ(brick.linkPort(), 1);
    EXPECT_EQ(brick.linkDevice(), board.device());
    EXPECT_EQ(brick.ports()[0].finding, Finding::Open);
    EXPECT_EQ(brick.ports()[0].device.description, "Arduino Uno");
    ASSERT_TRUE(brick.firmware());
    EXPECT_EQ(brick.firmware()->name, "StandardFirmata.ino");
    EXPECT_EQ(brick.firmware()->protocolMajor, 2);
    EXPECT_EQ(brick.firmware()->protocolMinor, 3);

    const firmata::Bytes setup = SetupBytes(firmata::BoardConfig::BuiltIn());
    // WaitForBytes gives the board time to take in what was written. The handshake asked its
    // questions before this, yet the bytes equal the set-up alone: what the board reports as
    // received leaves the questions out.
    EXPECT_EQ(board.WaitForBytes(setup.size()), setup);
    EXPECT_TRUE(brick.OpenLink()) << "a second OpenLink keeps the open link";
    EXPECT_EQ(board.Received(), setup) << "and sends nothing";
}

// One timing case. Whether the link opens follows from the two times: a board that answers after
// 1500 ms is heard within 3 s but not within 800 ms. Rows keep the two well apart, since a near
// tie would hang on the speed of the machine.
struct ResetRow {
    std::string name;
    std::chrono::milliseconds resetDelay;
    std::chrono::milliseconds answerWait;
    bool opens;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row with it instead of
// its raw bytes, so it has to stay in the namespace of ResetRow.
void PrintTo(const ResetRow& row, std::ostream* out)
{
    *out << row.name << ": answers " << row.resetDelay.count() << " ms after opening, waited for up to "
         << row.answerWait.count() << " ms, " << (row.opens ? "opens" : "no answer");
}

class BoardResetTest : public ::testing::TestWithParam<ResetRow> {};

TEST_P(BoardResetTest, OpenLinkWaitsForTheBoardUpToItsBound)
{
    FakeBoard board(Uno(GetParam().resetDelay));
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), GetParam().answerWait);
    // Silence is no error: OpenLink answers false, the finding becomes NoAnswer and linkPort stays
    // empty. A search relies on this to go on to the next port without catching anything.
    EXPECT_EQ(brick.OpenLink(), GetParam().opens);
    EXPECT_EQ(brick.ports()[0].finding, GetParam().opens ? Finding::Open : Finding::NoAnswer);
    EXPECT_EQ(brick.linkPort().has_value(), GetParam().opens);
}

// The lambda at the end names each case after its row. GoogleTest needs those names to be unique
// and made of letters and digits, which holds for `name` in new rows too.
INSTANTIATE_TEST_SUITE_P(Resets, BoardResetTest, ::testing::Values(
    ResetRow{"NoReset", 0ms, 2s, true},
    ResetRow{"SlowerThanOneAsk", 1500ms, 3s, true},
    ResetRow{"SlowerThanTheBound", 1500ms, 800ms, false}),
    [](const auto& info) { return info.param.name; });

TEST(BoardBrickTest, DrivesTheBoardAndStopsItOnClose)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    // The length of the set-up, skipped below so that the comparison sees the commands' bytes
    // alone.
    const std::size_t setup = SetupBytes(firmata::BoardConfig::BuiltIn()).size();

    // The direction is sent while output 0 is still off, so it reaches the board ahead of the
    // start that releases the brakes and gives the duty.
    EXPECT_TRUE(brick.MotorsBackward(u"0"));
    EXPECT_TRUE(brick.MotorsOn(u"02"));
    EXPECT_TRUE(brick.MotorsPower(u"2", kMotorsPowerMode, 0));
    EXPECT_TRUE(brick.ButtonAction(2));
    // Firmata sends a value as two 7-bit halves, low half first: 0x7F, 0x01 is 127 + 128 = 255 and
    // 0x40, 0x00 is 64. The 0x91 message carries pins 8 to 15 as one set of bits, so 0x23 turning
    // into 0x20 clears pins 8 and 9, the brakes, and leaves pin 13 high. ButtonAction(2) adds no
    // bytes with this wiring, yet it answers true and is remembered.
    const firmata::Bytes driven{0x91, 0x23, 0x00,  // A backward
                                0x91, 0x20, 0x00, 0xE3, 0x7F, 0x01, 0xEB, 0x7F, 0x01,  // brakes off, full duty
                                0xEB, 0x40, 0x00};  // C at level 0
    EXPECT_EQ(Tail(board.WaitForBytes(setup + driven.size()), setup), driven);
    EXPECT_EQ(brick.output(0), (OutputState{Turning::Backward, true, kMaxPowerLevel}));
    EXPECT_EQ(brick.lastButton(), 2);

    EXPECT_TRUE(brick.CloseLink());
    // The duty of both outputs goes to 0 first, then one port message puts both brakes on. That
    // message is again 0x23, because A's direction is still backward and shares the byte with the
    // brakes.
    const firmata::Bytes stop{0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x23, 0x00};
    EXPECT_EQ(Tail(board.WaitForBytes(setup + driven.size() + stop.size()), setup + driven.size()), stop);
    EXPECT_FALSE(brick.output(0).on);
    EXPECT_EQ(brick.ports()[0].finding, Finding::Closed);
    EXPECT_FALSE(brick.CloseLink());
    EXPECT_FALSE(brick.MotorsOn(u"0")) << "a closed link does nothing";
    EXPECT_FALSE(brick.ButtonAction(1));
    // Arguments are checked before the link is looked at, so the same bad call throws whether the
    // link is open or closed.
    EXPECT_THROW(brick.MotorsOn(u"7"), BrickError) << "but bad arguments are still refused";
}

// Cares for the link as the front end's timer does, until `done` or `limit`; what it reported.
std::vector<std::string> CareUntil(BoardBrick& brick, const std::function<bool()>& done,
                                   std::chrono::milliseconds limit = 20s)
{
    std::vector<std::string> reports;
    // Running out of time looks the same to the caller as success, so a test that depends on
    // `done` checks its condition afterwards. A `done` that answers false throughout makes this
    // run for the whole `limit`, which the tests use to show that nothing further happens.
    for (auto end = std::chrono::steady_clock::now() + limit; !done() && std::chrono::steady_clock::now() < end;) {
        brick.Care();
        // Emptied after each step, so that two reports from one step are both kept, in their
        // order.
        while (auto report = brick.TakeReport())
            reports.push_back(*report);
        std::this_thread::sleep_for(LinkCare::kCareEvery);
    }
    return reports;
}

// Whether the board has received `bytes` at the end of what it was sent.
std::function<bool()> Received(FakeBoard& board, const firmata::Bytes& bytes)
{
    // The board is captured by reference and has to outlive the returned function; `bytes` is
    // copied, so a temporary may be passed. Since the end is compared, anything sent after `bytes`
    // makes the answer false again.
    return [&board, bytes] {
        const firmata::Bytes got = board.Received();
        // The size is tested first, because stepping back further than the vector is long would be
        // undefined.
        return got.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), got.end() - static_cast<std::ptrdiff_t>(bytes.size()));
    };
}

// A computer that goes to sleep takes the program with it: the board is left stopped,
// its link kept for the resume, and the stick held as it was drives nothing until it changes.
TEST(BoardBrickTest, SleepStopsTheBoardOnItsOpenLinkUntilACommandChangesAnOutput)
{
    FakeBoard board(Uno());
    firmata::BoardConfig wiring = firmata::BoardConfig::BuiltIn();
    // Gives button 1 a pin, so that the stop has a button's pin to lower besides the motors to
    // halt.
    wiring.buttons[0] = 4;
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, wiring, 2s);
    ASSERT_TRUE(brick.OpenLink());
    EXPECT_TRUE(brick.MotorsForward(u"02"));
    EXPECT_TRUE(brick.MotorsOn(u"02"));
    EXPECT_TRUE(brick.ButtonAction(1));
    // Added after the commands, so an Outputs change it hears comes from the stop and not from the
    // start of the motors.
    RecordingObserver heard;
    brick.AddObserver(heard);

    // Follows the brick's commands one by one: the bytes of the stop depend on the directions and
    // pin levels it starts from.
    firmata::MotorBoard mirror(wiring);
    mirror.Setup();
    mirror.Forward({true, false, true});
    mirror.On({true, false, true});
    mirror.Button(1);
    // StopAll returns the bytes and also moves the mirror into the stopped state, which is why
    // Level(4) can be asked for after it.
    const firmata::Bytes stop = mirror.StopAll();
    brick.StopAndHold();
    EXPECT_TRUE(CareUntil(brick, Received(board, stop), 5s).empty()) << "no box";
    EXPECT_TRUE(Received(board, stop)()) << "every output stopped, the button's pin low";
    EXPECT_FALSE(mirror.Level(4)) << "the stop lowers the button's pin";
    EXPECT_TRUE(brick.heldStopped());
    EXPECT_EQ(brick.linkPort(), 1);
    EXPECT_FALSE(brick.linkLost());
    EXPECT_FALSE(brick.output(0).on);
    EXPECT_FALSE(brick.output(2).on);
    EXPECT_NE(std::ranges::find(heard.heard, BrickChange::Outputs), heard.heard.end());
    brick.RemoveObserver(heard);

    // Both outputs are already off, so this is accepted but changes nothing, and the hold stays.
    // MotorsOn for output 0 then does change one, and that ends it.
    EXPECT_TRUE(brick.MotorsOff(u"02")) << "the stick let go changes nothing";
    EXPECT_TRUE(brick.heldStopped());
    EXPECT_TRUE(brick.MotorsOn(u"0"));
    EXPECT_FALSE(brick.heldStopped()) << "pushed again, it drives";
    EXPECT_TRUE(brick.output(0).on);
}

// A board that restarted behind the link holds no pin modes: PWM writes would go nowhere.
TEST(BoardBrickTest, ABoardThatRestartsIsSetUpAgainAndBroughtBackToTheCommands)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    brick.MotorsBackward(u"0");
    brick.MotorsOn(u"0");
    // The check after the set-up answered, a late answer could no longer pass for a restart.
    EXPECT_EQ(CareUntil(brick, [&] { return board.PinQuestionsHeard() > 0; }), std::vector<std::string>{});
    // More care with nothing to wait for, so that answers still on their way from the handshake
    // are taken in before the restarts are counted.
    CareUntil(brick, [] { return false; }, 300ms);
    EXPECT_EQ(brick.restarts(), 0) << "the handshake's late answers are no restart";

    // The board's record starts anew with a restart: below, what it received equals the restored
    // bytes alone, without the set-up of the first opening.
    board.Restart();
    // Restore gives the set-up together with what brings the commands back, so this board is given
    // the brick's commands before it is asked.
    firmata::MotorBoard wanted(firmata::BoardConfig::BuiltIn());
    wanted.Setup();
    wanted.Backward({true, false, false});
    wanted.On({true, false, false});
    const firmata::Bytes restored = wanted.Restore();
    EXPECT_EQ(CareUntil(brick, Received(board, restored)), std::vector<std::string>{}) << "no box";
    EXPECT_EQ(board.Received(), restored);
    EXPECT_EQ(brick.restarts(), 1);
    EXPECT_TRUE(brick.lastRestart());
    EXPECT_FALSE(brick.heldStopped());
}

// The battery's reports go on with every set-up, a restart's too, and off with the goodbye.
TEST(BoardBrickTest, TheBatterysReportsAreOnAfterEverySetUpAndOffOnClose)
{
    // Wires output A and the battery and nothing else, so the set-up stays short and its last
    // bytes are the battery's.
    const firmata::BoardConfig wiring = firmata::ParseBoardConfig(
        "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n"
        "[battery]\npin = A1\ndivider = 3\nfull = 8.4\nempty = 6.6\n",
        "battery.conf");
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, wiring, 2s);
    ASSERT_TRUE(brick.OpenLink());
    firmata::MotorBoard wanted(wiring);
    // The wiring says A1, and which pin and channel that is comes from a board. This MotorBoard
    // has met none, so it is told: pin 15 and channel 1, as on an Uno. It must be told before
    // Setup, whose bytes depend on it.
    wanted.SetBatteryInput(firmata::AnalogInput{15, 1, 10});
    const firmata::Bytes setUp = wanted.Setup();
    // Pin 15 is made an analog input, the sampling interval is set, and the reports of channel 1
    // are turned on. The interval is again two 7-bit halves, low first: 0x74 + 3 * 128 = 116 + 384
    // = 500 ms.
    const firmata::Bytes reportsOn{0xF4, 15, 2, 0xF0, 0x7A, 0x74, 0x03, 0xF7, 0xC1, 1};
    // Asserted, because the comparisons below take their bytes from the same MotorBoard: were the
    // reports absent from it, they could match and still say nothing about the battery.
    ASSERT_EQ(Tail(setUp, setUp.size() - reportsOn.size()), reportsOn);
    EXPECT_EQ(board.WaitForBytes(setUp.size()), setUp);
    EXPECT_EQ(CareUntil(brick, [&] { return board.PinQuestionsHeard() > 0; }), std::vector<std::string>{});
    CareUntil(brick, [] { return false; }, 300ms);

    board.Restart();
    const firmata::Bytes restored = wanted.Restore();
    EXPECT_EQ(CareUntil(brick, Received(board, restored)), std::vector<std::string>{});
    EXPECT_EQ(board.Received(), restored) << "a restart's set-up turns them on again";

    const std::size_t before = board.Received().size();
    ASSERT_TRUE(brick.CloseLink());
    const firmata::Bytes goodbye = Tail(board.Received(), before);
    // Searched for rather than compared whole, since the goodbye holds other bytes as well, the
    // stop among them.
    EXPECT_NE(std::ranges::search(goodbye, firmata::Bytes{0xC1, 0}).begin(), goodbye.end()) << "off on close";
}

// The board restarts, and the link's care runs until it has counted the `restart`-th and
// asked the board to show its new set-up: the next restart comes after that. What it reported.
std::vector<std::string> RestartAndCare(BoardBrick& brick, FakeBoard& board, int restart)
{
    board.Restart();
    // Counted after the restart and before the next step of care, so that a question beyond this
    // number belongs to the new set-up and not to the one before.
    const int questions = board.PinQuestionsHeard();
    return CareUntil(brick, [&] { return brick.restarts() == restart && board.PinQuestionsHeard() > questions; });
}

TEST(BoardBrickTest, ThreeRestartsWithinTenSecondsKeepTheMotorsStoppedUntilACommandChangesAnOutput)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    brick.MotorsOn(u"02");
    // Lets the check of the first set-up begin before the first restart, so that what follows is
    // told apart from late answers to the handshake.
    CareUntil(brick, [&] { return board.PinQuestionsHeard() > 0; });
    std::vector<std::string> reports;
    for (int restart = 1; restart <= 3; ++restart) {
        const auto more = RestartAndCare(brick, board, restart);
        reports.insert(reports.end(), more.begin(), more.end());
        // Stops at the restart that was not noticed; going on would leave the count one behind in
        // each later round and hide which one failed.
        ASSERT_EQ(brick.restarts(), restart);
    }
    // Three restarts give one report. The first two are restored without a word; the third within
    // the ten seconds stops the motors and says why.
    EXPECT_EQ(reports, std::vector<std::string>{"The board restarted 3 times in 10 seconds; its motors stay stopped. "
                                                "Check the vehicle's batteries."});
    EXPECT_TRUE(brick.heldStopped());
    firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
    const firmata::Bytes setup = stopped.Setup();
    // These are the bytes since the third restart. They end with the set-up, so nothing that would
    // bring the motors back follows it.
    EXPECT_EQ(board.Received(), setup) << "set up, every output stopped";
    EXPECT_FALSE(brick.output(0).on);

    EXPECT_TRUE(brick.MotorsOff(u"02")) << "a command that changes nothing keeps them stopped";
    EXPECT_TRUE(brick.heldStopped());
    EXPECT_EQ(board.Received(), setup);

    // Output 0 was on before the restarts and is not started along with 2: the new command builds
    // on the stopped state, not on the commands from before.
    EXPECT_TRUE(brick.MotorsOn(u"2"));
    EXPECT_FALSE(brick.heldStopped()) << "a change drives the board again";
    EXPECT_TRUE(brick.output(2).on);
    EXPECT_FALSE(brick.output(0).on) << "and only what it starts";
    EXPECT_GT(board.WaitForBytes(setup.size() + 1).size(), setup.size());
}

// A restart while held stopped brings back the stopped board it was, never the commands before the loop.
TEST(BoardBrickTest, ARestartWhileHeldStoppedStartsNothing)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    brick.MotorsOn(u"0");
    CareUntil(brick, [&] { return board.PinQuestionsHeard() > 0; });
    // The third restart brings the hold, as in the test above; the fourth comes while the hold is
    // in force and is the one this test is about.
    for (int restart = 1; restart <= 4; ++restart)
        RestartAndCare(brick, board, restart);
    ASSERT_EQ(brick.restarts(), 4);
    EXPECT_TRUE(brick.heldStopped());
    firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
    EXPECT_EQ(board.Received(), stopped.Setup()) << "restored to stopped";
    EXPECT_FALSE(brick.output(0).on);
}

// What the user is told once when a link is lost. It leaves out the reason, which is kept in the
// failure of the port.
std::string LostText(const std::string& device)
{
    return "The link to the board on " + device + " was lost; reconnecting.";
}

// The commands repeat while the link stays lost: one box, not one a tick.
TEST(BoardBrickTest, TheBoardGoingAwayMidDriveIsToldOnceThenCommandsSendNothing)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    RecordingObserver observer;
    brick.AddObserver(observer);
    // No care runs between this and the next command, so it is the command itself that runs into
    // the loss and throws it.
    board.Vanish();

    const std::string gone = "The board on " + board.device() + " has gone away (unplugged?).";
    EXPECT_EQ(ErrorOf([&] { brick.MotorsOff(u"0"); }), LostText(board.device()));
    EXPECT_TRUE(brick.linkLost());
    EXPECT_TRUE(brick.outputsUnknown());
    EXPECT_EQ(brick.ports()[0].finding, Finding::Lost);
    EXPECT_EQ(brick.ports()[0].failure, gone) << "the reason, for the ports table";
    EXPECT_EQ(brick.TakeReport(), std::nullopt) << "the command told of it";

    // Forgets what was heard of the loss, so that the single Outputs change checked below can come
    // from nothing but the commands sent while the link is lost. The power level causes it: it is
    // stored although MotorsPower answers false.
    observer.heard.clear();
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(brick.MotorsBackward(u"2")); }), "(no error)") << "tick " << tick;
        EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(brick.MotorsOn(u"2")); }), "(no error)") << "tick " << tick;
        EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(brick.ButtonAction(1)); }), "(no error)") << "tick " << tick;
    }
    EXPECT_EQ(brick.output(2), OutputState{}) << "nothing that could not be sent is believed";
    EXPECT_FALSE(brick.MotorsPower(u"2", 0, 3));
    EXPECT_EQ(brick.output(2).power, 3) << "a power level is kept, for the next start";
    EXPECT_EQ(observer.heard, std::vector{BrickChange::Outputs});
    EXPECT_EQ(brick.lastButton(), 0) << "no button reached the board";
    EXPECT_THROW(brick.MotorsOn(u"7"), BrickError) << "bad arguments are still refused";
    brick.RemoveObserver(observer);

    // The stop cannot be delivered, so closing throws instead of answering. The text is the reason
    // kept for the port, followed by what it means for the outputs.
    EXPECT_EQ(ErrorOf([&] { brick.CloseLink(); }), gone + " Its outputs could not be stopped.");
    EXPECT_TRUE(brick.reconnecting()) << "kept trying, to stop the board once it answers";
}

// A board on Wi-Fi out of range leaves its connection open: only its silence tells. Behind a
// serial device, silence may be a board that boots: it is lost once no boot takes that long.
TEST(BoardBrickTest, ASilentBoardIsLostOnceAndTriedAgainQuietly)
{
    FakeBoard board(Uno());
    {
        // The inner block ends this brick before `other` opens the same device; still held, the
        // device would be reported as busy.
        BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), kShortWait);
        ASSERT_TRUE(brick.OpenLink());
        ASSERT_TRUE(brick.MotorsOn(u"0"));
        // Counted from here to show that care asks on its own: two more questions go out and are
        // answered without any command being sent.
        const int asked = board.QuestionsHeard();
        EXPECT_EQ(CareUntil(brick, [&] { return board.QuestionsHeard() >= asked + 2; }), std::vector<std::string>{})
            << "a board that answers its version questions stays";
        EXPECT_FALSE(brick.linkLost());

        board.FallSilent();
        // Silence is handled in two stages. First silentSince gets a value while the link is kept,
        // and only after 12 seconds is the link given up and reported, which fits in CareUntil's
        // 20 s.
        EXPECT_EQ(CareUntil(brick, [&] { return brick.silentSince().has_value(); }), std::vector<std::string>{});
        EXPECT_FALSE(brick.linkLost()) << "it may be booting";
        EXPECT_EQ(CareUntil(brick, [&] { return brick.linkLost(); }), std::vector<std::string>{LostText(board.device())});
        EXPECT_EQ(brick.ports()[0].finding, Finding::Lost);
        const std::string silent = "The board on " + board.device() + " answered nothing for 12 seconds.";
        EXPECT_EQ(brick.ports()[0].failure, silent);
        ASSERT_TRUE(brick.reconnecting());

        // The plain reason ends in "seconds.", so the second condition waits until the outcome of
        // an attempt has been added to it.
        EXPECT_EQ(CareUntil(brick, [&] { return brick.reconnecting()->attempts >= 2 && !brick.ports()[0].failure.ends_with("seconds."); }),
                  std::vector<std::string>{})
            << "attempts that find no answer are no box";
        EXPECT_EQ(brick.ports()[0].failure, silent + " Trying again: no Firmata board answered.");
        EXPECT_FALSE(brick.MotorsOff(u"0"));
    }
    BoardBrick other(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), kShortWait);
    EXPECT_EQ(ErrorOf([&] { other.OpenLink(); }), "(no error)") << "a brick that ends frees its device";
}

TEST(BoardBrickTest, AnUnpluggedBoardPluggedInAgainComesBackStoppedUntilACommandChangesAnOutput)
{
    FakeBoard::Behaviour linked = Uno();
    // Set wherever a test calls ComeBack; tests that lose a board for good leave it alone.
    linked.linked = true;
    FakeBoard board(linked);
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    RecordingObserver observer;
    brick.AddObserver(observer);
    // Gives the output a level, a direction and a running state that all differ from a new one.
    // After the comeback the level 4 is still there, while the direction is forward again and the
    // output is off.
    ASSERT_TRUE(brick.MotorsPower(u"0", 0, 4));
    ASSERT_TRUE(brick.MotorsBackward(u"0"));
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    ASSERT_TRUE(brick.ButtonAction(2));

    board.Vanish();
    EXPECT_EQ(CareUntil(brick, [&] { return brick.linkLost(); }), std::vector<std::string>{LostText(board.device())});
    CareUntil(brick, [&] { return brick.reconnecting()->attempts >= 2; });
    EXPECT_EQ(brick.ports()[0].failure, "The board on " + board.device() + " has gone away (unplugged?).")
        << "a device that is not there adds nothing to the reason";
    EXPECT_GE(std::ranges::count(observer.heard, BrickChange::Link), 1 + 2) << "the loss, then each attempt";

    board.ComeBack();
    EXPECT_EQ(CareUntil(brick, [&] { return !brick.linkLost(); }), std::vector<std::string>{}) << "no box";
    EXPECT_EQ(brick.ports()[0].finding, Finding::Open);
    EXPECT_FALSE(brick.reconnecting());
    EXPECT_FALSE(brick.outputsUnknown());
    EXPECT_TRUE(brick.heldStopped());
    firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
    const firmata::Bytes setup = stopped.Setup();
    EXPECT_EQ(board.WaitForBytes(setup.size()), setup) << "every output stopped, every button pin low";
    EXPECT_EQ(brick.output(0), (OutputState{Turning::Forward, false, 4})) << "as sent, the power kept";
    // The set-up matched above, and nothing came after it: the old commands are not sent again.
    EXPECT_FALSE(board.Received().size() > setup.size());

    // Sent anew because the comeback put the direction back to forward; MotorsOn alone would drive
    // the other way.
    EXPECT_TRUE(brick.MotorsBackward(u"0"));
    EXPECT_TRUE(brick.MotorsOn(u"0")) << "a new command drives it";
    EXPECT_FALSE(brick.heldStopped());
    stopped.Backward({true, false, false});
    // The level was kept by the brick but is unknown to this MotorBoard. It is set before On, so
    // that the start carries the duty of level 4.
    stopped.Power({true, false, false}, 4);
    const firmata::Bytes driven = firmata::testbytes::Join({setup, stopped.On({true, false, false})});
    EXPECT_GE(board.WaitForBytes(driven.size()).size(), driven.size());
    brick.RemoveObserver(observer);
}

// What the brick tells the guardian, each call with what the board had been sent by then.
struct RecordingGuard : LinkGuard {
    explicit RecordingGuard(FakeBoard& board) : board(board) {}

    void Guard(Transport& link, std::span<const std::uint8_t> stop) override
    {
        // Made into text within the call, so that nothing here refers to the span once the call
        // returns.
        calls.push_back("Guard(" + link.device() + ", " + firmata::testbytes::Hex({stop.begin(), stop.end()}) + ")");
    }
    void StopChanged(std::span<const std::uint8_t> stop) override
    {
        calls.push_back("StopChanged(" + firmata::testbytes::Hex({stop.begin(), stop.end()}) + ")");
    }
    void Release() override
    {
        calls.push_back("Release");
        // A copy of what the board had at that moment, from which a test can tell whether the stop
        // went out before the link was let go.
        receivedAtRelease = board.Received();
    }
    // Hands over the calls and leaves an empty list, so each check sees what happened since the
    // one before it and nothing earlier.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    FakeBoard& board;
    std::vector<std::string> calls;
    firmata::Bytes receivedAtRelease;
};

// What StopAll sends from the state `board` is in, leaving it so.
std::string StopFrom(const firmata::MotorBoard& board)
{
    firmata::MotorBoard copy = board;
    return firmata::testbytes::Hex(copy.StopAll());
}

// False when `bytes` is the shorter one, and true for an empty `end`.
bool EndsWith(const firmata::Bytes& bytes, const firmata::Bytes& end)
{
    return bytes.size() >= end.size() && std::equal(end.begin(), end.end(), bytes.end() - static_cast<std::ptrdiff_t>(end.size()));
}

// The guardian that stops the board should the program die holds the link and
// its current stop, and lets the link go once it is closed (after its stop) or lost.
TEST(BoardBrickTest, TheGuardHoldsEveryLinkWithItsCurrentStopUntilItEnds)
{
    FakeBoard::Behaviour linked = Uno();
    linked.linked = true;
    FakeBoard board(linked);
    // Declared before the block so that it outlives the brick, whose destructor still calls
    // Release on it.
    RecordingGuard guard(board);
    firmata::MotorBoard mirror(firmata::BoardConfig::BuiltIn());
    mirror.Setup();
    {
        BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
        // Set before the link opens, so the guard is told of that very opening.
        brick.SetLinkGuard(&guard);
        ASSERT_TRUE(brick.OpenLink());
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"Guard(" + board.device() + ", " + StopFrom(mirror) + ")"});

        ASSERT_TRUE(brick.MotorsOn(u"02"));
        // A stop writes the duty and the brakes whatever they were, so starting the outputs leaves
        // its bytes as they are and the guard hears nothing.
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{}) << "the stop is the same: brakes on, PWM 0";
        ASSERT_TRUE(brick.MotorsBackward(u"0"));
        mirror.On({true, false, true});
        mirror.Backward({true, false, false});
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"StopChanged(" + StopFrom(mirror) + ")"})
            << "the port message of the stop carries the direction pin";

        // Before the computer sleeps: the stop goes out, the link stays, the guard holds it.
        brick.StopAndHold();
        EXPECT_TRUE(EndsWith(board.Received(), mirror.StopAll()));
        EXPECT_TRUE(brick.heldStopped());
        EXPECT_FALSE(brick.output(0).on);
        EXPECT_FALSE(brick.output(2).on);
        EXPECT_EQ(brick.linkPort(), 1);
        // The stop that went out is the one the guard already holds, and the link goes on, so it
        // gets neither StopChanged nor Release.
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{});
        ASSERT_TRUE(brick.MotorsOn(u"0"));
        EXPECT_FALSE(brick.heldStopped()) << "a command that changes an output drives again";

        board.Vanish();
        CareUntil(brick, [&] { return brick.linkLost(); });
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"Release"}) << "a lost link is let go at once";
        board.ComeBack();
        CareUntil(brick, [&] { return !brick.linkLost(); });
        // The comeback begins with a new set-up, in which A faces forward. The stop expected is
        // therefore that of a new board; the mirror still has A backward, which would give another
        // port byte.
        firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
        stopped.Setup();
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"Guard(" + board.device() + ", " + StopFrom(stopped) + ")"})
            << "the link come back is held again";

        ASSERT_TRUE(brick.CloseLink());
        EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"Release"});
        // The order matters: a guard that lets go before the stop is written would leave a moment
        // in which nobody could halt the motors.
        EXPECT_TRUE(EndsWith(guard.receivedAtRelease, stopped.StopAll())) << "let go only once the stop went out";

        // Opened again and left open, so that the brick ends with a live link. The calls of this
        // opening are dropped, leaving the list to what the destructor does.
        ASSERT_TRUE(brick.OpenLink());
        guard.TakeCalls();
    }
    EXPECT_EQ(guard.TakeCalls(), std::vector<std::string>{"Release"}) << "the brick's own end stops the board and lets it go";
    firmata::MotorBoard fresh(firmata::BoardConfig::BuiltIn());
    fresh.Setup();
    EXPECT_TRUE(EndsWith(guard.receivedAtRelease, fresh.StopAll()));
}

// A board found without --port comes back under whatever name the system gives it.
TEST(BoardBrickTest, AFoundBoardIsKnownAgainByItsSerialNumber)
{
    FakeBoard first(Uno());
    // Plays the same board after it is plugged in again: another path, but listed below with the
    // serial number of the first.
    FakeBoard second(Uno());
    const std::string serial = "85735313037351E0C1A1";
    StandInPorts ports;
    // What the system lists when the brick looks again. Another modem with another serial number
    // comes first, so taking the first entry would pick the wrong device. The lambda refers to
    // locals, which have to outlive the brick's use of `ports`.
    ports.usbDevices = [&] {
        return std::vector<SerialDevice>{{"/dev/dorvane-a-modem", "Modem", false, "1"},
                                         {second.device(), "Arduino Uno (again)", false, serial}};
    };
    // The third field, false, marks the device as found rather than named, and that lets it come
    // back under another path.
    BoardBrick brick(ports, {{first.device(), "Arduino Uno", false, serial}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"2"));
    first.Vanish();
    EXPECT_EQ(CareUntil(brick, [&] { return brick.linkLost(); }), std::vector<std::string>{LostText(first.device())});
    EXPECT_EQ(CareUntil(brick, [&] { return !brick.linkLost(); }), std::vector<std::string>{});
    EXPECT_EQ(brick.linkDevice(), second.device());
    // The description is taken over along with the path, so the ports table shows the device now
    // in use.
    EXPECT_EQ(brick.ports()[0].device.description, "Arduino Uno (again)");
    firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
    const firmata::Bytes setup = stopped.Setup();
    EXPECT_EQ(second.WaitForBytes(setup.size()), setup);
}

TEST(BoardBrickTest, ANamedDeviceIsTriedUnderItsNameAlone)
{
    FakeBoard first(Uno());
    FakeBoard second(Uno());
    StandInPorts ports;
    ports.usbDevices = [&] { return std::vector<SerialDevice>{{second.device(), "", false, "1"}}; };
    // The third field is true here: the device was named. The listing offers the same serial
    // number on `second`, so a brick that went by the number would connect there and fail the
    // checks below.
    BoardBrick brick(ports, {{first.device(), "", true, "1"}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    first.Vanish();
    // Waits for two attempts, so that the brick has had its chance to take the other device.
    CareUntil(brick, [&] { return brick.reconnecting() && brick.reconnecting()->attempts >= 2; });
    EXPECT_TRUE(brick.linkLost());
    EXPECT_EQ(brick.linkDevice(), first.device());
}

// The front end keeps its windows answering while OpenLink waits, and may give up the search.
TEST(BoardBrickTest, ASearchGivenUpEndsTheWaitAndLeavesThePortUntried)
{
    FakeBoard silent({.answers = false});
    // A wait of 20 s, far longer than the test should take, so that the end comes from giving up
    // and not from the time running out.
    BoardBrick brick(MachinePorts(), {{silent.device(), ""}}, firmata::BoardConfig::BuiltIn(), 20s);
    int asked = 0;
    // Answers whether to go on waiting: calls 1 to 4 say yes and the 5th says no.
    brick.SetSearchWait([&] { return ++asked < 5; });
    EXPECT_FALSE(brick.OpenLink());
    EXPECT_EQ(asked, 5) << "once before the port opens, then between the slices of the wait";
    // Not NoAnswer: the wait was cut short, so nothing has been learnt about the device.
    EXPECT_EQ(brick.ports()[0].finding, Finding::NotTried);
    BoardBrick other(MachinePorts(), {{silent.device(), ""}}, firmata::BoardConfig::BuiltIn(), 100ms);
    // A device still held would make this throw that it is busy. The 100 ms are enough, as the
    // board's silence is no error.
    EXPECT_EQ(ErrorOf([&] { other.OpenLink(); }), "(no error)") << "the device was released";
}

TEST(BoardBrickTest, ClosingALinkWhoseBoardWentAwaySaysSoAndKeepsTrying)
{
    FakeBoard::Behaviour linked = Uno();
    linked.linked = true;
    FakeBoard board(linked);
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"02"));
    board.Vanish();

    const std::string said = "The board on " + board.device() + " has gone away (unplugged?). Its outputs could not be stopped.";
    EXPECT_EQ(ErrorOf([&] { brick.CloseLink(); }), said);
    EXPECT_EQ(brick.ports()[0].finding, Finding::Lost);
    EXPECT_TRUE(brick.LinkLost());
    // A failed close changes nothing, so it can be asked for again and gives the same answer,
    // reason included.
    EXPECT_EQ(ErrorOf([&] { brick.CloseLink(); }), said) << "closed again, the same";

    // Kept open, the program stops the board as soon as it answers, and closes then.
    board.ComeBack();
    // Care goes on trying after the failed close. The board that comes back is set up with its
    // outputs stopped, which makes good the stop that could not be sent.
    EXPECT_EQ(CareUntil(brick, [&] { return !brick.linkLost(); }), std::vector<std::string>{});
    firmata::MotorBoard stopped(firmata::BoardConfig::BuiltIn());
    EXPECT_EQ(board.WaitForBytes(stopped.Setup().size()), stopped.Setup());
    // This time the stop can be delivered, so closing answers true and no longer throws.
    EXPECT_TRUE(brick.CloseLink());
    EXPECT_FALSE(brick.linkPort());
}

TEST(BoardBrickTest, FindsWhatIsOnEachPort)
{
    FakeBoard silent({.answers = false, .noise = {0x00, 0x42, 0x13}});
    FakeBoard uno(Uno());
    // Fills ports 1 to 3. Port 4 has no device and 5 lies past the table, so the five ports asked
    // for below cover every kind of finding but a failure.
    BoardBrick brick(MachinePorts(), {{silent.device(), ""}, {"/dev/dorvane-no-such-device", ""}, {uno.device(), ""}},
                     firmata::BoardConfig::BuiltIn(), kShortWait);

    // No port has been chosen yet: a new brick begins at port 1, the silent board.
    EXPECT_FALSE(brick.OpenLink()) << "a device that never answers";
    EXPECT_GE(silent.QuestionsHeard(), 6) << "was asked again within the wait";
    // A missing device (2), a port without one (4) and a number past the table (5) are all
    // answered with a plain false.
    for (std::int32_t port : {2, 4, 5}) {
        brick.put_ComPortNo(port);
        EXPECT_FALSE(brick.OpenLink()) << "port " << port;
    }
    brick.put_ComPortNo(3);
    EXPECT_TRUE(brick.OpenLink());

    const std::array<Finding, 4> found{Finding::NoAnswer, Finding::NoDevice, Finding::Open, Finding::NoDevice};
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(brick.ports()[i].finding, found[i]) << "port " << i + 1;
    EXPECT_TRUE(brick.ports()[3].device.path.empty());
    // Below 1 is a bad argument and throws, unlike 5 above, which is merely a port with nothing on
    // it.
    EXPECT_THROW(brick.put_ComPortNo(0), BrickError);
}

TEST(BoardBrickTest, ABoardHeldByAnotherProgramIsBusy)
{
    FakeBoard board(Uno());
    BoardBrick first(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    BoardBrick second(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(first.OpenLink());
    // The third field of the device is not given, and its default makes a busy device an error
    // that is thrown. With false, as in AFoundDeviceThatIsBusyIsPassedOverWithItsReason, the same
    // text is stored and OpenLink answers false.
    EXPECT_EQ(ErrorOf([&] { second.OpenLink(); }), "Cannot open " + board.device() + ": it is busy, another program is using it.");
    EXPECT_EQ(second.ports()[0].finding, Finding::Failed);
    EXPECT_FALSE(second.linkPort());
}

TEST(BoardBrickTest, ABoardThatCannotDoTheWiringIsRefusedAtOpenLink)
{
    FakeBoard::Behaviour noPwmOn11 = Uno();
    // Takes the last mode off pin 11, which is its PWM, as the error below bears out. This leans
    // on UnoCapabilities listing PWM last for that pin.
    noPwmOn11.capabilities.pins[11].pop_back();
    FakeBoard board(noPwmOn11);
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    const std::string error = ErrorOf([&] { brick.OpenLink(); });
    EXPECT_EQ(error, "The board on " + board.device() + " does not fit the wiring: built-in wiring: pin 11 cannot do PWM on this board (output C pwm)");
    EXPECT_EQ(brick.ports()[0].finding, Finding::Failed);
    EXPECT_EQ(brick.ports()[0].failure, error);
    EXPECT_FALSE(brick.linkPort());
    // The wiring is held against the board's capability reply before the set-up is written, so a
    // refusal leaves the pins as they were.
    EXPECT_TRUE(board.Received().empty()) << "no pin was touched";
}

TEST(BoardBrickTest, NoiseBeforeTheAnswerIsSkipped)
{
    FakeBoard::Behaviour noisy = Uno(200ms);
    // The last three bytes begin a firmware reply that is never finished, so the real answers
    // arrive while the parser is in the middle of a message and has to find its way out of it.
    noisy.noise = {0x14, 0x10, 0xF0, 0x79, 0x02};
    FakeBoard board(noisy);
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    EXPECT_TRUE(brick.OpenLink());
}

// Random bytes hold version reports and, now and then, whole replies of every
// kind, never the three in the order asked: no answer, and the search goes on.
TEST(BoardBrickTest, ADeviceFloodingNoiseIsNoAnswerAndTheSearchGoesOn)
{
    FakeBoard noise(FakeBoard::Flood{1717});
    FakeBoard uno(Uno());
    BoardBrick brick(MachinePorts(), {{noise.device(), ""}, {uno.device(), ""}}, firmata::BoardConfig::BuiltIn(), kShortWait);
    // Sits between the form's logic and the real brick: it writes down each call and passes it on
    // through passTo, so the search is steered by what the brick really finds.
    testing::RecordingBrick search;
    search.passTo = &brick;
    DriveState state;
    testing::ScriptedJoystick joystick;
    testing::RecordingHost host(search.calls);
    JoystickFormLogic(state, search, joystick, host).FormShow(4);

    // The flooding port gets its one OpenLink and the search moves on; the first motor command
    // goes out after port 2 has opened.
    EXPECT_EQ(search.calls, (std::vector<std::string>{"put_ComPortNo(1)", "OpenLink()", "put_ComPortNo(2)", "OpenLink()",
                                                      "MotorsPower(02,2,4)", "StartTimer"}));
    EXPECT_EQ(brick.ports()[0].finding, Finding::NoAnswer);
    EXPECT_EQ(brick.linkPort(), 2);
}

// A board that answers the handshake and the questions after it, and may send without end:
// every read then finds more. It counts the reads, and gives up after far more than any
// bounded step makes, so that a step with no bound fails rather than hangs.
class EndlessBoard : public Transport {
public:
    // Shared by pointer because the brick owns the Transport and ends it with the link. The
    // counters and switches stay with the test, and a device opened again finds them as they were.
    struct Shared {
        std::size_t reads = 0;
        firmata::Bytes written;
        bool answers = true;
        bool floods = false;
        bool gone = false;
        // Answers the first questions, and is gone when it is sent anything more.
        bool goesOnceAnswered = false;
        int writesRefused = 0;
    };
    static constexpr std::size_t kReadsBeforeGivingUp = 100000;

    EndlessBoard(std::shared_ptr<Shared> shared, std::string device) : shared_(std::move(shared)), device_(std::move(device)) {}

    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds) override
    {
        // Looked at before the read is counted, so reads on a board that is gone do not add to
        // `reads`.
        if (shared_->gone)
            throw TransportError("The board on " + device_ + " has gone away (unplugged?).");
        if (++shared_->reads > kReadsBeforeGivingUp)
            throw TransportError("read without end");
        // Queued answers are handed out ahead of the flood, which fills what room is left. During
        // a flood the buffer therefore comes back full each time. The timeout is ignored: this
        // board never makes the reader wait.
        std::size_t n = std::min(buffer.size(), pending_.size());
        std::copy_n(pending_.begin(), n, buffer.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        // The remainder lies between 0 and 0x6F, below 0x80 where Firmata's commands begin, so the
        // flood cannot form a message by chance.
        for (; shared_->floods && n < buffer.size(); ++n)
            buffer[n] = static_cast<std::uint8_t>(n % 0x70);  // data bytes with no command: noise
        return n;
    }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        // With goesOnceAnswered the first write finds `written` empty and is answered. The second
        // finds it filled, turns `gone` on and is refused itself.
        shared_->gone = shared_->gone || (shared_->goesOnceAnswered && !shared_->written.empty());
        // The increment stands in the condition to count each refusal. Its result is at least 1,
        // so it is `gone` that decides.
        if (shared_->gone && ++shared_->writesRefused)
            throw TransportError("The board on " + device_ + " has gone away (unplugged?).");
        shared_->written.insert(shared_->written.end(), bytes.begin(), bytes.end());
        if (!shared_->answers)
            return;
        using firmata::testbytes::Join;
        const firmata::Bytes in(bytes.begin(), bytes.end());
        // Goes through the whole write, since several questions may come in one. Each is answered
        // in the order asked, by adding to what is still pending; the test of `i + 2` keeps the
        // look ahead inside the bytes.
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == 0xF9)
                pending_ = Join({pending_, {0xF9, 2, 3}});
            else if (in[i] == 0xF0 && i + 2 < in.size() && in[i + 1] == 0x79)
                pending_ = Join({pending_, firmata::testbytes::FirmwareReply(2, 3, "StandardFirmata.ino")});
            else if (in[i] == 0xF0 && i + 2 < in.size() && in[i + 1] == 0x6B)
                pending_ = Join({pending_, firmata::testbytes::CapabilityReply(firmata::testbytes::UnoCapabilities())});
        }
    }
    const std::string& device() const override { return device_; }
    void Abandon() override {}

private:
    std::shared_ptr<Shared> shared_;
    std::string device_;
    firmata::Bytes pending_;
};

// A board flooding the link, or an endless sysex, costs each step of care a bounded read,
// and the commands still go out at once: they never wait behind what comes in.
TEST(BoardBrickTest, AFloodingBoardHoldsNoStepOfCareAndTheStopStillGoesOut)
{
    // This test's own bound for one step. It lies far below kReadsBeforeGivingUp, so a step that
    // reads for long but does end is caught as well.
    constexpr std::size_t kMostReadsAStep = 64;
    auto shared = std::make_shared<EndlessBoard::Shared>();
    StandInPorts ports;
    ports.openSerial = [&](const std::string& device, int) -> std::unique_ptr<Transport> {
        return std::make_unique<EndlessBoard>(shared, device);
    };
    BoardBrick brick(ports, {{"/dev/ttyFLOOD0", "", true}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    // Turned on after the opening, so that the handshake runs undisturbed and care alone meets the
    // flood.
    shared->floods = true;
    for (int step = 0; step < 20; ++step) {
        const std::size_t before = shared->reads;
        brick.Care();
        EXPECT_LE(shared->reads - before, kMostReadsAStep) << "step " << step;
    }
    EXPECT_EQ(brick.TakeReport(), std::nullopt);
    EXPECT_FALSE(brick.linkLost()) << "a board that sends is there";

    const std::size_t sent = shared->written.size();
    ASSERT_TRUE(brick.MotorsOff(u"0"));
    EXPECT_GT(shared->written.size(), sent) << "written at once";
    EXPECT_TRUE(brick.CloseLink()) << "its stop heard through the flood";

    // Lost, its device now leads to one that floods and never answers: every attempt's
    // step reads a bounded amount too.
    auto noisy = std::make_shared<EndlessBoard::Shared>();
    noisy->answers = false;
    noisy->floods = true;
    // Decides where the next opening of the device leads. The lambda below reads it by reference,
    // so turning it later changes what the reconnecting attempts find.
    bool flooding = false;
    StandInPorts againPorts;
    againPorts.openSerial = [&](const std::string& device, int) -> std::unique_ptr<Transport> {
        return std::make_unique<EndlessBoard>(flooding ? noisy : shared, device);
    };
    BoardBrick again(againPorts, {{"/dev/ttyFLOOD1", "", true}}, firmata::BoardConfig::BuiltIn(), 2s);
    // The same Shared serves this second brick, so the flood left on from the first half has to
    // end before the link opens.
    shared->floods = false;
    ASSERT_TRUE(again.OpenLink());
    shared->gone = true;
    flooding = true;
    // One step is enough, since the read of a board that is gone throws.
    again.Care();
    ASSERT_TRUE(again.linkLost());
    int stepsOfAttempts = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; stepsOfAttempts < 20 && std::chrono::steady_clock::now() < end;) {
        const std::size_t before = noisy->reads;
        again.Care();
        EXPECT_LE(noisy->reads - before, kMostReadsAStep) << "attempt step " << stepsOfAttempts;
        // Counts the steps from the first read of the noisy device onwards. Steps before an
        // attempt has begun read nothing and would pass without proving anything; the 10 s end the
        // loop should no attempt get there.
        stepsOfAttempts += noisy->reads > 0 ? 1 : 0;
        std::this_thread::sleep_for(LinkCare::kCareEvery);
    }
    EXPECT_EQ(stepsOfAttempts, 20) << "the attempts reached the device";
}

// A board unplugged between its answer and its set-up (a plug that bounces as it goes in, a
// replug while an attempt is under way): that attempt fails like any other, and the next
// board on the device is set up, held stopped.
TEST(BoardBrickTest, ABoardGoneBetweenItsAnswerAndItsSetUpLeavesTheDeviceTriedAgain)
{
    // Three boards that follow each other on one device: the first is opened and lost, the second
    // answers and vanishes at its set-up, the third stays.
    std::vector<std::shared_ptr<EndlessBoard::Shared>> plugged{std::make_shared<EndlessBoard::Shared>(),
                                                               std::make_shared<EndlessBoard::Shared>(),
                                                               std::make_shared<EndlessBoard::Shared>()};
    plugged[1]->goesOnceAnswered = true;
    std::size_t opens = 0;
    StandInPorts ports;
    ports.openSerial = [&](const std::string& device, int) -> std::unique_ptr<Transport> {
        // Openings 1, 2 and 3 get boards 0, 1 and 2, and any later one gets board 2 again, so an
        // extra attempt does not run past the end of the vector.
        return std::make_unique<EndlessBoard>(plugged.at(std::min(opens++, plugged.size() - 1)), device);
    };
    BoardBrick brick(ports, {{"/dev/ttyACM0", "", true}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    plugged[0]->gone = true;
    CareUntil(brick, [&] { return opens == 2 && brick.ports()[0].failure.find("Trying again") != std::string::npos; });
    ASSERT_EQ(opens, 2u);
    // Exactly one refused write: the attempt ended at the first, and did not push the rest of the
    // set-up at a board that was gone.
    ASSERT_EQ(plugged[1]->writesRefused, 1) << "its answer taken, its set-up failed";
    // The same sentence twice, for two events: first why the link was lost, then how the latest
    // attempt to get it back ended.
    EXPECT_EQ(brick.ports()[0].failure, "The board on /dev/ttyACM0 has gone away (unplugged?). Trying again: "
                                        "The board on /dev/ttyACM0 has gone away (unplugged?).");

    CareUntil(brick, [&] { return !brick.linkLost(); }, 10s);
    EXPECT_FALSE(brick.linkLost()) << "the device was tried " << opens << " times";
    EXPECT_EQ(opens, 3u);
    EXPECT_TRUE(brick.heldStopped());
    EXPECT_FALSE(plugged[2]->written.empty());
}

// A board whose replies come a reply at a time while the host waits, as a real one writes
// them: a read that waits brings the next, one that does not finds only what came. Told so, it
// writes the pair apart from the capability reply that follows it, so that the pair is read
// alone and the capability question goes out again; and it may lose that question.
class PacedBoard : public Transport {
public:
    using Clock = std::chrono::steady_clock;
    // `toCome` holds the replies still to be sent, one entry for each read that waits; `come`
    // holds what has arrived and is not yet read. The other fields record what the test compares.
    struct Shared {
        bool pairApart = false;
        bool losesTheSecondQuestion = false;
        std::vector<firmata::Bytes> toCome;
        firmata::Bytes come;
        int capabilityQuestions = 0;
        int waitingReads = 0;
        Clock::time_point lastReply;
        // The first write that is no question: the set-up.
        std::optional<Clock::time_point> setUpAt;
        bool setUpWhileReplying = false;
        int waitingReadsBeforeSetUp = 0;
    };

    explicit PacedBoard(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override
    {
        Shared& board = *shared_;
        // Time passes for this board when the host waits: a read with a timeout brings over the
        // next reply, one without sees just what is in `come`. A read that finds bytes left does
        // not count as waiting.
        if (board.come.empty() && timeout > 0ms) {
            ++board.waitingReads;
            if (board.toCome.empty()) {
                // Sleeps in earnest, because the test measures the pause before the set-up on the
                // steady clock.
                std::this_thread::sleep_for(timeout);  // nothing comes
            } else {
                board.come = board.toCome.front();
                board.toCome.erase(board.toCome.begin());
                board.lastReply = Clock::now();
            }
        }
        const std::size_t n = std::min(buffer.size(), board.come.size());
        std::copy_n(board.come.begin(), n, buffer.begin());
        board.come.erase(board.come.begin(), board.come.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    void Write(std::span<const std::uint8_t> bytes) override
    {
        using firmata::testbytes::Join;
        Shared& board = *shared_;
        const firmata::Bytes in(bytes.begin(), bytes.end());
        const firmata::Bytes capabilities = firmata::testbytes::CapabilityReply(firmata::testbytes::UnoCapabilities());
        const firmata::Bytes pair = Join({{0xF9, 2, 3}, firmata::testbytes::FirmwareReply(2, 3, "StandardFirmata.ino")});
        // Whole writes are compared, so this depends on the three opening questions going out as
        // one write and the repeated capability question as another. A change in how they are
        // grouped would make the write below pass for the set-up.
        if (in == Join({firmata::AskVersion(), firmata::AskFirmware(), firmata::AskCapabilities()})) {
            ++board.capabilityQuestions;
            if (board.pairApart)
                board.toCome.insert(board.toCome.end(), {pair, capabilities});
            else
                board.toCome.push_back(Join({pair, capabilities}));
        } else if (in == firmata::AskCapabilities()) {
            // The opening write has already made the count 1, so the question sent alone makes it
            // 2. With losesTheSecondQuestion it then gets no reply, as if the board had missed it.
            if (++board.capabilityQuestions == 1 || !board.losesTheSecondQuestion)
                board.toCome.push_back(capabilities);
        } else if (!board.setUpAt) {
            // The first write that is no question is taken for the set-up. Whether replies were
            // still owed has to be noted at this moment, since later reads empty both lists.
            board.setUpAt = Clock::now();
            board.setUpWhileReplying = !board.toCome.empty() || !board.come.empty();
            board.waitingReadsBeforeSetUp = board.waitingReads;
        } else if (const firmata::Bytes ask = firmata::AskFirmware();
                   in.size() >= ask.size() && std::equal(ask.begin(), ask.end(), in.end() - static_cast<std::ptrdiff_t>(ask.size()))) {
            board.toCome.push_back(firmata::testbytes::FirmwareReply(2, 3, "StandardFirmata.ino"));  // the close's
        }
    }
    const std::string& device() const override { return device_; }
    void Abandon() override {}

private:
    std::shared_ptr<Shared> shared_;
    std::string device_ = "/dev/ttyACM0";
};

// A board still writing a reply reads nothing meanwhile, and loses what comes past its receive
// buffer: the set-up waits until every capability question has its reply, or kAskAgain after
// the last reply for one lost. A board that answered once is set up at once.
TEST(BoardBrickTest, TheSetUpWaitsForTheBoardsLastReply)
{
    struct Row {
        const char* name;
        bool pairApart;
        bool losesTheSecondQuestion;
    };
    // The first row has all replies in one piece. In the second the pair comes alone, so the
    // capability question is asked twice and answered twice. In the third the second reply never
    // comes, and the time that has passed must end the wait.
    for (const Row row : {Row{"answered at once", false, false}, Row{"a second reply due", true, false},
                          Row{"the second question lost", true, true}}) {
        SCOPED_TRACE(row.name);
        auto shared = std::make_shared<PacedBoard::Shared>();
        shared->pairApart = row.pairApart;
        shared->losesTheSecondQuestion = row.losesTheSecondQuestion;
        StandInPorts ports;
        ports.openSerial = [&](const std::string&, int) -> std::unique_ptr<Transport> {
            return std::make_unique<PacedBoard>(shared);
        };
        BoardBrick brick(ports, {{"/dev/ttyACM0", "", true}}, firmata::BoardConfig::BuiltIn(), 2s);
        ASSERT_TRUE(brick.OpenLink());
        ASSERT_TRUE(shared->setUpAt);
        EXPECT_FALSE(shared->setUpWhileReplying) << "set up while the board was still writing";
        if (!row.pairApart) {
            EXPECT_EQ(shared->capabilityQuestions, 1);
            // The one waiting read brings all the replies at once; a second would mean the brick
            // went on waiting with nothing left to come.
            EXPECT_EQ(shared->waitingReadsBeforeSetUp, 1) << "no wait once the answers are in";
        } else {
            EXPECT_EQ(shared->capabilityQuestions, 2) << "the pair read alone brings the question again";
        }
        if (row.losesTheSecondQuestion) {
            // To the millisecond the attempt counts in.
            EXPECT_GE(*shared->setUpAt - shared->lastReply, firmata::Handshake::kAskAgain - 1ms)
                << "set up before the reply lost could have come";
        }
    }
}

TEST(BoardBrickTest, ObserversHearEachChange)
{
    using enum BrickChange;
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    RecordingObserver observer;
    // Watching goes through a const reference: an observer can be added and removed by someone who
    // may read the brick but not command it.
    const BoardBrick& watched = brick;
    watched.AddObserver(observer);

    brick.put_ComPortNo(2);
    brick.OpenLink();  // no device
    brick.put_ComPortNo(1);
    brick.OpenLink();
    brick.MotorsForward(u"0");  // already forward
    brick.MotorsOn(u"1");  // no pins, still an output
    brick.ButtonAction(4);
    brick.CloseLink();
    // Port 2 has no device and gives one Link; port 1 gives two, first for the wait and then for
    // the opened link. The repeated forward is silent because it changes nothing. Closing tells of
    // the link first and of the stopped outputs after it.
    EXPECT_EQ(observer.heard, (std::vector{ComPort, Link, ComPort, Link, Link, Outputs, Button, Link, Outputs}));
    watched.RemoveObserver(observer);
}

// What a watcher finds on the port tried, at each Link change of a search.
struct FindingObserver : BrickObserver {
    // Adds itself here and removes itself in the destructor, so it has to be declared after the
    // brick it watches.
    explicit FindingObserver(const BoardBrick& brick) : brick(brick) { brick.AddObserver(*this); }
    ~FindingObserver() { brick.RemoveObserver(*this); }
    void BrickChanged(BrickChange change) override
    {
        // Read within the call, as the next change overwrites the finding. Ports count from 1 and
        // the table from 0, so the port chosen has to lie within the table.
        if (change == BrickChange::Link)
            heard.push_back({brick.comPortNo(), brick.ports()[brick.comPortNo() - 1].finding, brick.linkPort().has_value()});
    }
    struct Heard {
        std::int32_t port;
        Finding finding;
        bool linked;
        friend bool operator==(const Heard&, const Heard&) = default;
    };
    const BoardBrick& brick;
    std::vector<Heard> heard;
};

// A busy device that sorts first, found rather than named, must not end the search.
TEST(BoardBrickTest, AFoundDeviceThatIsBusyIsPassedOverWithItsReason)
{
    FakeBoard held(Uno());
    FakeBoard uno(Uno());
    BoardBrick holder(MachinePorts(), {{held.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(holder.OpenLink());
    // Both devices are given as found. The busy one is then passed over with a false answer, its
    // reason kept in the failure, and the search reaches the next.
    BoardBrick brick(MachinePorts(), {{held.device(), "", false}, {uno.device(), "", false}}, firmata::BoardConfig::BuiltIn(), 2s);
    brick.put_ComPortNo(1);
    EXPECT_FALSE(brick.OpenLink());
    EXPECT_EQ(brick.ports()[0].finding, Finding::Failed);
    EXPECT_EQ(brick.ports()[0].failure, "Cannot open " + held.device() + ": it is busy, another program is using it.");
    brick.put_ComPortNo(2);
    EXPECT_TRUE(brick.OpenLink());
}

// Guards against a search that shows nothing until each port's wait is over.
TEST(BoardBrickTest, TellsOfTheWaitBeforeWaiting)
{
    FakeBoard silent({.answers = false});
    FakeBoard uno(Uno(200ms));
    FakeBoard busy(Uno());
    // Keeps the third device open for the whole test. It is not marked as found, so trying it
    // throws, which the loop below catches as a search would.
    BoardBrick holder(MachinePorts(), {{busy.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(holder.OpenLink());
    BoardBrick brick(MachinePorts(), {{silent.device(), ""}, {"/dev/dorvane-no-such-device", ""}, {busy.device(), ""}, {uno.device(), ""}},
                     firmata::BoardConfig::BuiltIn(), kShortWait);
    FindingObserver observer(brick);

    for (std::int32_t port = 1; port <= 4; ++port) {
        brick.put_ComPortNo(port);
        try {
            if (brick.OpenLink())
                break;
        } catch (const BrickError&) {
            // A busy port; the search goes on.
        }
    }
    using Heard = FindingObserver::Heard;
    // Waiting is told for the two devices that could be opened, 1 and 4. The missing and the busy
    // one have nothing to wait for and go straight to their finding. `linked` turns true together
    // with Open, not before.
    EXPECT_EQ(observer.heard, (std::vector<Heard>{{1, Finding::Waiting, false},
                                                  {1, Finding::NoAnswer, false},
                                                  {2, Finding::NoDevice, false},
                                                  {3, Finding::Failed, false},
                                                  {4, Finding::Waiting, false},
                                                  {4, Finding::Open, true}}));
}

// Our own firmware on the fake board: it echoes each Arm and stops itself when the program falls silent.
FakeBoard::Behaviour OurFirmware()
{
    FakeBoard::Behaviour behaviour = Uno();
    behaviour.failsafe = true;
    return behaviour;
}

using Failsafe = firmata::LinkMachine::Failsafe;

TEST(BoardFailsafeTest, ABoardWithAFailsafeIsArmedWithTheWiringsTimeoutAndStopStateAndDisarmedOnClose)
{
    FakeBoard board(OurFirmware());
    firmata::BoardConfig wiring = firmata::BoardConfig::BuiltIn();
    // Unlike the 500 ms of the built-in wiring, so that the Arm messages below show the wiring's
    // own value was used.
    wiring.failsafeTimeout = 800ms;
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, wiring, 2s);
    RecordingObserver observer;
    brick.AddObserver(observer);
    ASSERT_TRUE(brick.OpenLink());
    // OpenLink does not wait to learn this; the care that follows finds it out from the board's
    // echo.
    EXPECT_EQ(brick.failsafe(), Failsafe::Unknown);
    CareUntil(brick, [&] { return brick.failsafe() != Failsafe::Unknown; });
    EXPECT_EQ(brick.failsafe(), Failsafe::Armed);
    EXPECT_EQ(brick.firmware()->name, "DorvaneFirmata");
    EXPECT_EQ(board.ArmsHeard(), (std::vector<firmata::Bytes>{firmata::ArmFailsafe(800, {}),
                                                               firmata::ArmFailsafe(800, firmata::StopPairs(wiring))}))
        << "asked short, then armed whole";
    const auto links = std::ranges::count(observer.heard, BrickChange::Link);
    // The board is fed all this while, and the unchanged number of Link changes shows that feeding
    // it is not told to observers.
    CareUntil(brick, [] { return false; }, 200ms);
    EXPECT_EQ(std::ranges::count(observer.heard, BrickChange::Link), links) << "told once, as it was armed";
    EXPECT_GE(links, 2) << "opened, then armed";
    brick.RemoveObserver(observer);
    EXPECT_EQ(board.Received(), SetupBytes(wiring)) << "the set-up as ever";

    EXPECT_TRUE(brick.CloseLink());
    // A time of 0 with no pins disarms the board.
    EXPECT_EQ(board.ArmsHeard().back(), firmata::ArmFailsafe(0, {})) << "left armed, it would stop under the next program";
    EXPECT_EQ(board.Trips(), 0);
}

// A StandardFirmata board hears the short Arm, which it ignores, at every try; while it may
// be armed it is fed, and once known to have no failsafe it hears what it always heard.
TEST(BoardFailsafeTest, AStandardFirmataBoardHasNoFailsafeAndNoKeepalive)
{
    FakeBoard board(Uno());
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    CareUntil(brick, [&] { return brick.failsafe() == Failsafe::None; });
    ASSERT_EQ(brick.failsafe(), Failsafe::None);
    const int asked = board.QuestionsHeard();
    const auto start = std::chrono::steady_clock::now();
    CareUntil(brick, [] { return false; }, 1500ms);
    // The cast cuts the fraction off: a little over 1500 ms becomes 1, so at most 2 questions may
    // have been asked.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // Parentheses, not braces: this is kArmTries copies of the same short Arm. The full one with
    // the stop's pins is not sent, since no echo came back.
    EXPECT_EQ(board.ArmsHeard(), std::vector<firmata::Bytes>(firmata::LinkMachine::kArmTries, firmata::ArmFailsafe(500, {})));
    EXPECT_LE(board.QuestionsHeard() - asked, seconds.count() + 1) << "a version question a second, as ever";
    EXPECT_EQ(board.Received(), SetupBytes(firmata::BoardConfig::BuiltIn()));
    EXPECT_TRUE(brick.CloseLink());
    EXPECT_EQ(board.ArmsHeard().size(), std::size_t{firmata::LinkMachine::kArmTries}) << "nothing to disarm";
}

// The program falls silent mid-drive (frozen, or its bridge stalled): the board stops itself
// and says so. Heard, it is set up stopped with one box, and the check that follows finds the
// stop, not lost bytes to send again: the motors stay stopped until a command changes an output.
TEST(BoardFailsafeTest, ABoardThatStoppedItselfIsHeldStoppedUntilACommandChangesAnOutput)
{
    FakeBoard board(OurFirmware());
    const firmata::BoardConfig wiring = firmata::BoardConfig::BuiltIn();
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, wiring, 2s);
    ASSERT_TRUE(brick.OpenLink());
    CareUntil(brick, [&] { return brick.failsafe() == Failsafe::Armed; });
    ASSERT_EQ(brick.failsafe(), Failsafe::Armed);
    brick.MotorsBackward(u"0");
    brick.MotorsOn(u"02");
    // Pin 3 is the PWM pin of output A, read from the board itself, so these checks see what the
    // motor would get and not what the brick believes.
    const auto pwmA = [&] { return board.Pin(3).value; };
    // Waits for the board to act on the start; at full power the duty is 255. Otherwise the 0
    // checked after the trip could be one that never changed.
    CareUntil(brick, [&] { return pwmA() == 255; });
    ASSERT_EQ(pwmA(), 255U);

    // No care for a while: the board hears nothing.
    ASSERT_TRUE(board.WaitForTrips(1, 20s));
    EXPECT_EQ(pwmA(), 0U) << "the board stopped itself";
    EXPECT_EQ(board.Pin(9).value, 1U) << "brake on";

    // Given the same commands as the brick before it is asked for SetUpStopped, so that both start
    // from the same state.
    firmata::MotorBoard stopped(wiring);
    stopped.Setup();
    stopped.Backward({true, false, false});
    stopped.On({true, false, true});
    const firmata::Bytes setUpStopped = stopped.SetUpStopped();
    const std::vector<std::string> reports = CareUntil(brick, Received(board, setUpStopped));
    EXPECT_EQ(reports, std::vector<std::string>{"The board stopped its motors: it heard nothing from the program for "
                                                "0.5 s. Let go of the stick and push it again to drive on."});
    EXPECT_TRUE(brick.heldStopped());
    EXPECT_TRUE(brick.trippedAt());
    EXPECT_FALSE(brick.output(0).on);
    EXPECT_EQ(brick.output(0).direction, Turning::Forward) << "set up stopped, as after a loss";

    // The check after the set-up: nothing driven again.
    const std::size_t setUpHeard = board.Received().size();
    const int questions = board.PinQuestionsHeard();
    // One question for each use of a pin in the wiring: once that many more have been heard, the
    // check is taken to have gone round them all.
    const auto pins = static_cast<int>(wiring.uses.size());
    CareUntil(brick, [&] { return board.PinQuestionsHeard() >= questions + pins; });
    CareUntil(brick, [] { return false; }, 500ms);
    EXPECT_GE(board.PinQuestionsHeard(), questions + pins);
    EXPECT_EQ(pwmA(), 0U) << "the check took the stop for what the board holds";
    EXPECT_EQ(board.Pin(11).value, 0U);
    // Had the check taken the zeros for lost bytes, it would have sent the duty again and the
    // count would have grown.
    EXPECT_EQ(board.Received().size(), setUpHeard) << "nothing sent after the set-up but questions";
    EXPECT_EQ(board.Trips(), 1) << "fed again once the program was back";
    EXPECT_TRUE(brick.heldStopped());

    // An output changes, which ends the hold and clears trippedAt with it.
    EXPECT_TRUE(brick.MotorsOn(u"0"));
    EXPECT_FALSE(brick.heldStopped());
    EXPECT_FALSE(brick.trippedAt());
    CareUntil(brick, [&] { return pwmA() == 255; });
    EXPECT_EQ(pwmA(), 255U) << "a new command drives it";
    EXPECT_TRUE(brick.CloseLink());
}

// Unplugged and plugged in again, the board comes back held stopped; its failsafe stopping it
// while the program still holds it stopped is shown, but is no news worth a box.
TEST(BoardFailsafeTest, AStopWhileHeldAfterAComebackIsShownWithNoBox)
{
    FakeBoard::Behaviour linked = OurFirmware();
    linked.linked = true;
    FakeBoard board(linked);
    BoardBrick brick(MachinePorts(), {{board.device(), ""}}, firmata::BoardConfig::BuiltIn(), 2s);
    ASSERT_TRUE(brick.OpenLink());
    ASSERT_TRUE(brick.MotorsOn(u"0"));
    board.Vanish();
    EXPECT_EQ(CareUntil(brick, [&] { return brick.linkLost(); }), std::vector<std::string>{LostText(board.device())});
    board.ComeBack();
    CareUntil(brick, [&] { return !brick.linkLost() && brick.failsafe() == Failsafe::Armed; });
    ASSERT_EQ(brick.failsafe(), Failsafe::Armed);
    ASSERT_TRUE(brick.heldStopped());

    // Nothing is cared for during this wait, so the board trips although its motors are already
    // stopped by the comeback.
    ASSERT_TRUE(board.WaitForTrips(1, 20s));
    // The trip is recorded but brings no report, unlike in the test before: the motors were held
    // already, so nothing changes for the user.
    EXPECT_EQ(CareUntil(brick, [&] { return brick.trippedAt().has_value(); }), std::vector<std::string>{});
    EXPECT_TRUE(brick.trippedAt());
    EXPECT_TRUE(brick.heldStopped());
}

TEST(SerialDevicesTest, PathsInNaturalOrder)
{
    // Plain string order would put ttyACM10 before ttyACM2, because '1' sorts before '2'; the
    // digits have to be compared as one number.
    std::vector<std::string> paths{"/dev/ttyUSB0", "/dev/ttyACM10", "/dev/ttyACM2", "/dev/ttyACM0"};
    std::ranges::sort(paths, NaturalPathLess);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM2", "/dev/ttyACM10", "/dev/ttyUSB0"}));
}

// Windows lists its COM ports in no order of its own: ports 1 to 4 take them by number.
TEST(SerialDevicesTest, ComPortsInNumericOrder)
{
    std::vector<std::string> names{"COM10", "COM3", "COM100", "COM4", "COM1"};
    std::ranges::sort(names, NaturalPathLess);
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM3", "COM4", "COM10", "COM100"}));
}

TEST(SerialDevicesTest, ANumberOfAnyLengthIsCompared)
{
    // Forty nines fit in no built-in integer type, so a comparison that converted the digits would
    // overflow. Both directions are checked, as std::sort needs a strict order.
    const std::string huge = "/dev/ttyACM" + std::string(40, '9');
    EXPECT_TRUE(NaturalPathLess("/dev/ttyACM2", huge));
    EXPECT_FALSE(NaturalPathLess(huge, "/dev/ttyACM2"));
    EXPECT_TRUE(NaturalPathLess("/dev/ttyACM2", "/dev/ttyACM0010")) << "leading zeros are no larger number";
}

TEST(SerialDevicesTest, GivenDevicesKeepTheirOrderAndPaths)
{
    FakeBoard first(Uno());
    FakeBoard second(Uno());
    // Passed in the opposite order to their creation, so that sorting them by path would be likely
    // to show.
    const auto devices = DescribeSerialDevices({second.device(), first.device()});
    EXPECT_EQ(devices, (std::vector<SerialDevice>{{second.device(), ""}, {first.device(), ""}})) << "a pseudo-terminal is no USB device";
}

class BoardConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs at the same time out of each other's directory.
        // XDG_CONFIG_HOME is then pointed at it, so the user's own wiring file plays no part.
        dir_ = std::filesystem::temp_directory_path() / ("dorvane-config-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(BoardConfigFileTest, DefaultFileElseBuiltIn)
{
    const std::string path = DefaultBoardConfigPath();
    EXPECT_EQ(path, (dir_ / "dorvane-joystick/board.conf").string());
    // No file has been written yet, and a missing default file is no error: the built-in wiring is
    // used.
    EXPECT_EQ(LoadBoardConfig(std::nullopt).outputs, firmata::BoardConfig::BuiltIn().outputs);

    std::filesystem::create_directories(dir_ / "dorvane-joystick");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(path) << "[buttons]\n1 = 7\n";
    const auto config = LoadBoardConfig(std::nullopt);
    EXPECT_EQ(config.source, path);
    EXPECT_EQ(config.buttons[0], 7);
    EXPECT_EQ(config.outputs[0].driver, firmata::Driver::None) << "the file replaces the built-in wiring";

    // Opening it again empties the file first. The unknown key is then on its third line, which
    // the error below names.
    std::ofstream(path) << "[buttons]\n1 = 7\nhorn = 8\n";
    EXPECT_EQ(ErrorOf<firmata::BoardConfigError>([] { LoadBoardConfig(std::nullopt); }),
              path + ":3: unknown key 'horn' in [buttons] (expected 1, 2, 3 or 4)");
}

TEST_F(BoardConfigFileTest, AGivenFileMustBeThere)
{
    // Unlike the default file, one that was asked for by name is not replaced by the built-in
    // wiring when it is missing.
    const std::string missing = (dir_ / "missing.conf").string();
    EXPECT_EQ(ErrorOf<firmata::BoardConfigError>([&] { LoadBoardConfig(missing); }),
              missing + ": cannot be read: No such file or directory");
}

}  // namespace
}  // namespace dorvane
