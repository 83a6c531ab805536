#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/LinkCare.h"
#include "firmata/LinkMachine.h"
#include "tests/support/FirmataBytes.h"

namespace dorvane::firmata {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Kind = LinkMachine::Kind;
using Kept = LinkMachine::SetUp;

const Bytes kVersionAnswer{0xF9, 2, 3};
// A failsafe timeout so long that feeding it asks no more than the link's own rules:
// the rows that are about the link alone.
constexpr milliseconds kLinkAlone{10000};
// What a board sends unasked when it starts: a version directly followed by a firmware report. The
// pair is what tells a restart from an ordinary answer.
const Bytes kAnnouncement = testbytes::Join({kVersionAnswer, testbytes::FirmwareReply(2, 3, "StandardFirmata.ino")});

// Two pins as a set-up leaves them: a PWM at 0 and a direction pin high.
std::vector<PinState> SetUpPins()
{
    return {{3, static_cast<std::uint8_t>(PinMode::Pwm), 0}, {12, static_cast<std::uint8_t>(PinMode::Output), 1}};
}

Bytes Answer(const PinState& pin)
{
    return testbytes::PinStateReply(pin);
}

Bytes Answers(const std::vector<PinState>& pins)
{
    Bytes bytes;
    for (const PinState& pin : pins) {
        const Bytes one = Answer(pin);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// One question for each pin in SetUpPins, in the same order; a pin added there has to be added
// here as well.
const Bytes kCheck = testbytes::Join({AskPinState(3), AskPinState(12)});

// What was sent but the failsafe's Arms.
Bytes WithoutArms(const Bytes& sent)
{
    Bytes rest;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == 0xF0 && i + 1 < sent.size() && sent[i + 1] == 0x0A) {
            while (i < sent.size() && sent[i] != 0xF7)
                ++i;
            continue;
        }
        rest.push_back(sent[i]);
    }
    return rest;
}

// A link opened on a board that was just set up, asked to show it at 0, once the link was quiet.
LinkMachine Opened(Kind kind = Kind::Device)
{
    LinkMachine machine(kLinkAlone);
    machine.Opened(-LinkMachine::kQuietBeforeCheck, kind, true);
    Bytes sent;
    machine.Tick(-LinkMachine::kQuietBeforeCheck + 1ms, SetUpPins(), sent);
    EXPECT_EQ(sent, Bytes{}) << "not before the link is quiet";
    machine.Tick(0ms, SetUpPins(), sent);
    EXPECT_EQ(sent, kCheck);
    return machine;
}

// The board answered the check, and was then set up again at `now`: the next check is answered too.
void CheckAnswered(LinkMachine& machine, milliseconds now)
{
    machine.SetUpSent(now);
    Bytes sent;
    machine.Tick(now + LinkMachine::kQuietBeforeCheck, SetUpPins(), sent);
    ASSERT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(sent.size(), kCheck.size()))), kCheck);
    machine.Heard(now + LinkMachine::kQuietBeforeCheck + 1ms, Answers(SetUpPins()));
}

// Fed whole and again one byte at a time: what the bytes made of the link.
struct HeardRow {
    const char* name;
    bool checkAnswered;  // the set-up's check answered before the bytes
    Bytes bytes;
    // Whether any of the steps reported a restart.
    bool restarted;
    Kept setUp;  // what the board is to be sent
};

void PrintTo(const HeardRow& row, std::ostream* out)
{
    *out << row.name << ": " << testbytes::Hex(row.bytes);
}

class LinkHeardTest : public ::testing::TestWithParam<HeardRow> {};

// Both passes must come to the same result, because a read may end in the middle of a message.
// Each pass starts with a fresh machine, as a restart seen in the first would change the second.
TEST_P(LinkHeardTest, WholeAndSplitAtEveryByte)
{
    const HeardRow& row = GetParam();
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "whole");
        LinkMachine machine = Opened();
        if (row.checkAnswered) {
            // Correct answers settle the check and must not look like a restart themselves.
            ASSERT_FALSE(machine.Heard(10ms, Answers(SetUpPins())).restarted);
        }
        bool restarted = false;
        Kept setUp = Kept::None;
        // Folds the steps of a split input into one result: a restart seen once stays seen, and a
        // later step that asks for nothing does not erase an earlier request for a set-up.
        auto feed = [&](std::span<const std::uint8_t> bytes) {
            const LinkMachine::Step step = machine.Heard(20ms, bytes);
            restarted = restarted || step.restarted;
            setUp = step.setUp == Kept::None ? setUp : step.setUp;
        };
        if (split) {
            for (std::size_t i = 0; i < row.bytes.size(); ++i)
                feed(std::span(row.bytes).subspan(i, 1));
        } else {
            feed(row.bytes);
        }
        EXPECT_EQ(restarted, row.restarted);
        EXPECT_EQ(setUp, row.setUp);
    }
}

// An announcement means a restart only after the check was answered; before that the same bytes
// are ignored, however often they come. The answers to the check are judged on their own. Pin 3
// answering as an output, not PWM, is a restart, because a board does not lose a mode otherwise.
// Pin 12 answering 0 in place of 1 with its mode intact is no restart, but the state is sent again
// all the same. An answer for pin 9, which was not asked about, changes nothing.
INSTANTIATE_TEST_SUITE_P(Links, LinkHeardTest, ::testing::Values(
    HeardRow{"Announcement", true, kAnnouncement, true, Kept::Restore},
    HeardRow{"AnnouncementAfterNoise", true, testbytes::Join({{0x00, 0x7F, 0xF0, 0x79}, kAnnouncement}), true, Kept::Restore},
    HeardRow{"VersionAnswerAlone", true, kVersionAnswer, false, Kept::None},
    HeardRow{"InputReports", true, {0x90, 0x01, 0x00, 0xE0, 0x12, 0x03}, false, Kept::None},
    HeardRow{"FirmwareReportCutShort", true, {0xF0, 0x79, 0x02, 0x03, 0x53}, false, Kept::None},
    // However late: the board answers in order, so these came before the check's answers.
    HeardRow{"LateAnswersToTheHandshake", false,
             testbytes::Join({kAnnouncement, testbytes::CapabilityReply(testbytes::UnoCapabilities()), kAnnouncement}), false,
             Kept::None},
    HeardRow{"LateAnswersThenTheCheckThenAnAnnouncement", false,
             testbytes::Join({kAnnouncement, Answers(SetUpPins()), kVersionAnswer, kAnnouncement}), true, Kept::Restore},
    // A PWM pin back in output mode: the board started over, whatever came before it.
    HeardRow{"AModeAnsweredWrongIsARestart", false,
             Answers({{3, static_cast<std::uint8_t>(PinMode::Output), 0}, {12, static_cast<std::uint8_t>(PinMode::Output), 0}}),
             true, Kept::Restore},
    HeardRow{"AModeAnsweredWrongAfterALevelIsARestart", false,
             testbytes::Join({Answer({12, static_cast<std::uint8_t>(PinMode::Output), 0}),
                              Answer({3, static_cast<std::uint8_t>(PinMode::Output), 0})}),
             true, Kept::Restore},
    // The modes held, a level lost: bytes the board never read, sent again.
    HeardRow{"ALevelAnsweredWrongIsSentAgain", false,
             Answers({{3, static_cast<std::uint8_t>(PinMode::Pwm), 0}, {12, static_cast<std::uint8_t>(PinMode::Output), 0}}),
             false, Kept::Restore},
    HeardRow{"AnAnswerToAPinNotAskedIsNoise", true, Answer({9, 1, 1}), false, Kept::None}),
    [](const auto& info) { return std::string(info.param.name); });

// One step of care: what came since the last, then what time brings.
struct Care {
    int at;  // ms since the link opened
    // Fed before the Tick of the same step, so bytes that arrive at the very moment of a deadline
    // still count. Empty means that nothing came.
    Bytes heard;
    // Whether this step's Tick reports the loss, not whether the link was lost earlier.
    bool lost;
    // Whether this step's Tick sends the version question.
    bool asked;
};

struct SilenceRow {
    const char* name;
    Kind kind;
    std::vector<Care> steps;
};

void PrintTo(const SilenceRow& row, std::ostream* out)
{
    *out << row.name;
}

class LinkSilenceTest : public ::testing::TestWithParam<SilenceRow> {};

TEST_P(LinkSilenceTest, AskedEverySecondAndLostAfterTheSilenceItsKindAllows)
{
    LinkMachine machine(kLinkAlone);
    machine.Opened(0ms, GetParam().kind, true);
    for (const Care& care : GetParam().steps) {
        SCOPED_TRACE(std::to_string(care.at) + " ms");
        const milliseconds now(care.at);
        machine.Heard(now, care.heard);
        Bytes sent;
        EXPECT_EQ(machine.Tick(now, SetUpPins(), sent).lost, care.lost);
        EXPECT_EQ(std::ranges::count(sent, AskVersion()[0]), care.asked ? 1 : 0);
        if (care.lost) {
            EXPECT_TRUE(machine.lost());
        }
    }
}

// A network board is lost 2000 ms after its last byte: heard at 1100, it is kept at 3099 and lost
// at 3100. Any byte counts, even the lone 0xE0 at 3500. If no Tick ran for a long time, the
// silence alone does not condemn the board: at 30000 it is asked first and lost only at 31000, a
// second after that question. A device gets longer: silent from 0, it is still asked at 11000 and
// lost at 12000.
INSTANTIATE_TEST_SUITE_P(Steps, LinkSilenceTest, ::testing::Values(
    SilenceRow{"AnAnsweringBoardStays", Kind::Network,
               {{999, {}, false, false}, {1000, {}, false, true}, {1100, kVersionAnswer, false, false},
                {2000, {}, false, true}, {2100, kVersionAnswer, false, false}, {3000, {}, false, true}}},
    SilenceRow{"ANetworkBoardIsLostTwoSecondsAfterItsLastWord", Kind::Network,
               {{1000, {}, false, true}, {1100, kVersionAnswer, false, false}, {2000, {}, false, true},
                {3000, {}, false, true}, {3099, {}, false, false}, {3100, {}, true, false}}},
    SilenceRow{"NeverAnswered", Kind::Network, {{1000, {}, false, true}, {1999, {}, false, false}, {2000, {}, true, false}}},
    SilenceRow{"AnyByteIsHeard", Kind::Network,
               {{1000, {}, false, true}, {1900, {0x90, 0x01, 0x00}, false, false}, {2000, {}, false, true},
                {3500, {0xE0}, false, true}, {3899, {}, false, false}}},
    SilenceRow{"StepsHeldUpGiveTheBoardAQuestionsTime", Kind::Network,
               {{30000, {}, false, true}, {30999, {}, false, false}, {31000, {}, true, false}}},
    // A question answered is answered, however long the steps were then held up.
    SilenceRow{"AnsweredBeforeTheStepsWereHeldUp", Kind::Network,
               {{1000, {}, false, true}, {1050, kVersionAnswer, false, false}, {3100, {}, false, true},
                {3200, {}, false, false}}},
    // A device that stays open may hold a board that boots, for up to 10 s.
    SilenceRow{"ADeviceBoardThatBootsIsNotLost", Kind::Device,
               {{1000, {}, false, true}, {2000, {}, false, true}, {5000, {}, false, true}, {10000, {}, false, true},
                {11000, kAnnouncement, false, true}}},
    SilenceRow{"ADeviceBoardSilentLongerThanAnyBootIsLost", Kind::Device,
               {{1000, {}, false, true}, {11000, {}, false, true}, {11999, {}, false, false}, {12000, {}, true, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkMachineTest, ASilentBoardIsShownSilentAfterTwoSeconds)
{
    LinkMachine machine = Opened();
    machine.Heard(0ms, Answers(SetUpPins()));
    EXPECT_EQ(machine.SilentSince(1999ms), std::nullopt);
    // The result is how long the silence has lasted, counted from the last byte at 0 ms, and it is
    // empty until two seconds have passed.
    EXPECT_EQ(machine.SilentSince(2500ms), 2500ms);
    machine.Heard(2600ms, kVersionAnswer);
    // One answer ends the silence at once, without a new set-up.
    EXPECT_EQ(machine.SilentSince(2700ms), std::nullopt);
}

// A stop that waits for the answer to a version question of its own must not take the
// answer to one the care sent before it: the machine counts those still due.
TEST(LinkMachineTest, CountsTheVersionQuestionsStillToBeAnswered)
{
    LinkMachine machine = Opened();
    machine.Heard(1ms, Answers(SetUpPins()));
    Bytes sent;
    machine.Tick(1000ms, SetUpPins(), sent = {});
    ASSERT_EQ(WithoutArms(sent), AskVersion());
    machine.Tick(2000ms, SetUpPins(), sent = {});
    EXPECT_EQ(machine.versionsAwaited(), 2);
    machine.Heard(2010ms, kVersionAnswer);
    EXPECT_EQ(machine.versionsAwaited(), 1);
    machine.VersionsTaken();
    EXPECT_EQ(machine.versionsAwaited(), 0);
    machine.Heard(2020ms, kVersionAnswer);
    EXPECT_EQ(machine.versionsAwaited(), 0) << "an answer beyond the questions counts nothing";
    machine.Tick(3000ms, SetUpPins(), sent = {});
    machine.Lost(3100ms);
    EXPECT_EQ(machine.versionsAwaited(), 0) << "a lost link's questions are gone with it";
}

// The third restart within ten seconds is a loop; the count then starts over.
TEST(LinkMachineTest, RestartsWithinTheWindowAreALoop)
{
    struct Row {
        std::vector<int> at;
        std::vector<bool> loop;
    };
    // The first row has three restarts within 9 seconds, so the third is a loop. In the second row
    // 11 seconds lie between first and third, so none is. The last row shows the count starting
    // over: after the loop at 2000, the restarts at 3000 and 4000 are the first two of a new count
    // and 5000 is the third.
    for (const Row& row : {Row{{0, 4000, 9000}, {false, false, true}},
                           Row{{0, 6000, 11000}, {false, false, false}},
                           Row{{0, 1000, 2000, 3000, 4000, 5000}, {false, false, true, false, false, true}}}) {
        LinkMachine machine = Opened();
        machine.Heard(1ms, Answers(SetUpPins()));
        for (std::size_t i = 0; i < row.at.size(); ++i) {
            SCOPED_TRACE("restart at " + std::to_string(row.at[i]));
            // Shifted by 10 ms so that the first restart comes after the answers fed at 1 ms.
            const milliseconds now(row.at[i] + 10);
            const LinkMachine::Step step = machine.Heard(now, kAnnouncement);
            EXPECT_TRUE(step.restarted);
            EXPECT_EQ(step.restartLoop, row.loop[i]);
            // A board in a loop is set up stopped; bringing back a running motor could be what
            // makes it restart again.
            EXPECT_EQ(step.setUp, row.loop[i] ? Kept::Stopped : Kept::Restore);
            // Needed before the next round: while a check is open, the next announcement would
            // pass for a late answer and not be counted.
            CheckAnswered(machine, now);
        }
    }
}

TEST(LinkMachineTest, HeldStoppedUntilACommandChangesAnOutput)
{
    LinkMachine machine = Opened();
    machine.Heard(1ms, Answers(SetUpPins()));
    // Three restarts within 200 ms make a loop, which is what puts the machine into the held
    // state.
    for (int at : {100, 200, 300}) {
        machine.Heard(milliseconds(at), kAnnouncement);
        CheckAnswered(machine, milliseconds(at));
    }
    EXPECT_TRUE(machine.held());
    const LinkMachine::Step again = machine.Heard(400ms, kAnnouncement);
    EXPECT_TRUE(machine.held()) << "a restart while held does not release it";
    EXPECT_EQ(again.setUp, Kept::Restore) << "the board is brought back to its stopped state";
    // Only a command that changes an output ends the hold.
    machine.CommandChanged();
    EXPECT_FALSE(machine.held());
}

// A check that the board never answered (a restart ate it) is asked again once the board
// answers other questions; a booting board is not asked meanwhile.
TEST(LinkMachineTest, ACheckLostToARestartIsAskedAgainOnceTheBoardAnswers)
{
    LinkMachine machine = Opened();
    Bytes sent;
    machine.Tick(1000ms, SetUpPins(), sent);
    EXPECT_EQ(WithoutArms(sent), AskVersion()) << "silent: no check again";
    machine.Tick(2500ms, SetUpPins(), sent = {});
    EXPECT_EQ(WithoutArms(sent), AskVersion()) << "still no check again";
    EXPECT_FALSE(machine.Heard(2600ms, kAnnouncement).restarted) << "among the late answers";
    const std::vector<PinState> reset{{3, static_cast<std::uint8_t>(PinMode::Output), 0},
                                      {12, static_cast<std::uint8_t>(PinMode::Output), 0}};
    machine.Tick(2700ms, SetUpPins(), sent = {});
    EXPECT_EQ(WithoutArms(sent), kCheck);
    EXPECT_TRUE(machine.Heard(2800ms, Answers(reset)).restarted) << "the modes gone: it restarted";
}

// Every few seconds, once the link is quiet, the board shows it still holds what it was sent.
TEST(LinkMachineTest, AnOpenLinkIsCheckedEveryFewSecondsWhenQuiet)
{
    LinkMachine machine = Opened();
    machine.Heard(1ms, Answers(SetUpPins()));
    Bytes sent;
    for (int at = 1000; at < 5000; at += 1000) {
        machine.Tick(milliseconds(at), SetUpPins(), sent = {});
        EXPECT_EQ(WithoutArms(sent), AskVersion()) << at;
        machine.Heard(milliseconds(at + 50), kVersionAnswer);
    }
    machine.Tick(5001ms, SetUpPins(), sent = {});
    EXPECT_EQ(WithoutArms(sent), testbytes::Join({kCheck, AskVersion()}));
    EXPECT_TRUE(machine.checking());
    machine.Tick(5100ms, SetUpPins(), sent = {});
    EXPECT_EQ(WithoutArms(sent), Bytes{}) << "one check at a time";
    machine.Heard(5150ms, Answers(SetUpPins()));
    EXPECT_FALSE(machine.checking());
}

// Attempts are spaced by their start times: one begun at 2000 that fails at once is followed at
// 3000, and one begun at 7000 that ends at 7400 is followed at 8000. An attempt that took longer
// than a second, 3000 to 7000, leaves no wait at all.
TEST(LinkMachineTest, ALostLinkIsTriedAgainEverySecondAndComesBackStopped)
{
    LinkMachine machine = Opened(Kind::Network);
    Bytes sent;
    machine.Tick(1000ms, SetUpPins(), sent);
    // Later checks need a link that is really lost, so the test stops here if it is not.
    ASSERT_TRUE(machine.Tick(2000ms, SetUpPins(), sent).lost);
    EXPECT_TRUE(machine.AttemptDue(2000ms)) << "at once";
    machine.AttemptStarted(2000ms);
    machine.AttemptEnded(2000ms);
    EXPECT_FALSE(machine.AttemptDue(2999ms)) << "a device that is not there is looked for once a second";
    EXPECT_TRUE(machine.AttemptDue(3000ms));
    machine.AttemptStarted(3000ms);
    machine.AttemptEnded(7000ms);
    EXPECT_TRUE(machine.AttemptDue(7000ms)) << "an attempt that waited long is followed at once";
    machine.AttemptStarted(7000ms);
    machine.AttemptEnded(7400ms);
    EXPECT_FALSE(machine.AttemptDue(7999ms));
    EXPECT_TRUE(machine.AttemptDue(8000ms));
    // After a loss the board is to be set up stopped, so no motor starts on its own when the link
    // returns.
    EXPECT_EQ(machine.Comeback(), Kept::Stopped);
    machine.Opened(4500ms, Kind::Network, false);
    EXPECT_TRUE(machine.held()) << "until a new command";
    // An open link needs no further attempts, however long ago the last one was.
    EXPECT_FALSE(machine.AttemptDue(9000ms));
    // Opened at 4500, the link has been silent for 500 ms at this point; the silence from before
    // the loss is not carried over.
    EXPECT_FALSE(machine.Tick(5000ms, SetUpPins(), sent).lost) << "its silence counts from its comeback";
}

// The failsafe of our own firmware: each Arm is echoed with what the board then holds.
constexpr milliseconds kTimeout{500};
const std::vector<PinValue> kStop{{3, 0}, {9, 1}};
const Bytes kShortArm = ArmFailsafe(500, {});
const Bytes kWholeArm = ArmFailsafe(500, kStop);
const Bytes kShortEcho = testbytes::FailsafeEchoReply(500);
const Bytes kWholeEcho = testbytes::FailsafeEchoReply(500, kStop);

// The bytes of one kind in what was sent: Arms, or version questions.
bool Sends(const Bytes& sent, const Bytes& message)
{
    return std::ranges::search(sent, message).begin() != sent.end();
}

// The short Arm echoed at `now`, the whole one sent by the next step and echoed too.
void EchoBoth(LinkMachine& machine, milliseconds now)
{
    machine.Heard(now, kShortEcho);
    Bytes sent;
    machine.Tick(now, SetUpPins(), sent);
    ASSERT_TRUE(Sends(sent, kWholeArm)) << testbytes::Hex(sent);
    machine.Heard(now + 5ms, kWholeEcho);
    ASSERT_EQ(machine.failsafe(), LinkMachine::Failsafe::Armed);
}

LinkMachine ArmedMachine()
{
    LinkMachine machine(kTimeout, kStop);
    EXPECT_EQ(machine.Opened(0ms, Kind::Device, true), kShortArm);
    EchoBoth(machine, 10ms);
    return machine;
}

// Fresh, restored after a restart, stopped after a restart loop or a comeback:
// every set-up is followed by an Arm. A restart took the board's failsafe with it,
// and whatever Arm was in flight: it is asked afresh, short first.
TEST(LinkFailsafeTest, EveryKindOfSetUpIsFollowedByAnArm)
{
    LinkMachine machine(kTimeout, kStop);
    EXPECT_EQ(machine.Opened(0ms, Kind::Device, true), kShortArm) << "fresh: asked short first";
    EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Unknown);
    EchoBoth(machine, 10ms);
    // Checked, so that an announcement is a restart, not a late answer.
    const auto checked = [&](milliseconds at) {
        Bytes sent;
        machine.Tick(at + LinkMachine::kQuietBeforeCheck, SetUpPins(), sent);
        ASSERT_TRUE(Sends(sent, kCheck));
        machine.Heard(at + LinkMachine::kQuietBeforeCheck + 1ms, Answers(SetUpPins()));
    };
    checked(20ms);

    milliseconds now = 200ms;
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const LinkMachine::Step step = machine.Heard(now, kAnnouncement);
        ASSERT_TRUE(step.restarted);
        EXPECT_EQ(step.setUp, restart == 3 ? Kept::Stopped : Kept::Restore);
        EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Unknown);
        EXPECT_EQ(machine.SetUpSent(now), kShortArm);
        EchoBoth(machine, now + 5ms);
        checked(now + 10ms);
        now += 200ms;
    }

    EXPECT_EQ(machine.SetUpSent(now), kWholeArm) << "known armed: armed whole again at once";
    machine.Heard(now + 5ms, kWholeEcho);
    EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Armed);

    machine.Lost(now);
    EXPECT_EQ(machine.Comeback(), Kept::Stopped);
    EXPECT_EQ(machine.Opened(now, Kind::Device, false), kShortArm) << "come back: maybe another board, asked short";
    EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Unknown);
}

// A chip on I2C that no pin stops: its writes go out before each whole Arm, and the board is
// armed once it answered them before its echo, with or without stop pins beside them.
TEST(LinkFailsafeTest, StopWritesGoWithTheWholeArmAndMustBeHeld)
{
    const std::vector<I2cWrite> writes{{0x60, {0xFD, 0x10}}};
    const Bytes held = testbytes::StopWritesReply(writes);
    for (const auto& stop : {std::vector<PinValue>{}, kStop}) {
        SCOPED_TRACE(stop.empty() ? "writes alone" : "writes and pins");
        const Bytes whole = testbytes::Join({SetStopWrites(writes), ArmFailsafe(500, stop)});
        const Bytes wholeEcho = testbytes::FailsafeEchoReply(500, stop);
        LinkMachine machine(kTimeout, stop, writes);
        EXPECT_EQ(machine.Opened(0ms, Kind::Device, true), kShortArm) << "asked short, as any board";
        machine.Heard(10ms, kShortEcho);
        EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Unknown) << "the writes are still to go";
        Bytes sent;
        machine.Tick(10ms, SetUpPins(), sent);
        ASSERT_TRUE(Sends(sent, whole)) << testbytes::Hex(sent);
        machine.Heard(15ms, testbytes::Join({held, wholeEcho}));
        EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Armed);
        EXPECT_EQ(machine.SetUpSent(100ms), whole) << "armed whole again after a set-up";
    }

    // A board that echoes the Arm but holds no writes (our firmware before 1.2) is tried, then disarmed.
    LinkMachine machine(kTimeout, {}, writes);
    machine.Opened(0ms, Kind::Device, true);
    machine.Heard(10ms, kShortEcho);
    milliseconds now = 10ms;
    for (int tries = 0; tries < LinkMachine::kArmTries && machine.failsafe() == LinkMachine::Failsafe::Unknown; ++tries) {
        Bytes sent;
        machine.Tick(now, SetUpPins(), sent);
        ASSERT_TRUE(Sends(sent, SetStopWrites(writes))) << "try " << tries;
        machine.Heard(now + 5ms, testbytes::Join({testbytes::StopWritesReply({}), kShortEcho}));
        EXPECT_NE(machine.failsafe(), LinkMachine::Failsafe::Armed);
        now += LinkMachine::kFailsafeEchoWait;
    }
    Bytes sent;
    machine.Tick(now, SetUpPins(), sent);
    EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::None);
    EXPECT_TRUE(Sends(sent, ArmFailsafe(0, {}))) << "disarmed rather than left without its writes: " << testbytes::Hex(sent);
}

// Care steps of 50 ms from a fresh link opened at 0, the board's bytes heard as they come.
struct EchoRow {
    const char* name;
    std::vector<std::pair<int, Bytes>> heard;  // ms, bytes
    int until;
    LinkMachine::Failsafe failsafe;
    bool named = false;  // the board named itself as our firmware with a failsafe
};

void PrintTo(const EchoRow& row, std::ostream* out)
{
    *out << row.name;
}

class LinkEchoTest : public ::testing::TestWithParam<EchoRow> {};

TEST_P(LinkEchoTest, ArmedOnlyByTheEchoOfTheTimeoutAskedFor)
{
    LinkMachine machine(kTimeout, kStop);
    machine.Opened(0ms, Kind::Device, true);
    machine.NamedWithFailsafe(GetParam().named);
    for (int at = 0; at <= GetParam().until; at += 50) {
        for (const auto& [when, bytes] : GetParam().heard) {
            if (when == at)
                machine.Heard(milliseconds(at), bytes);
        }
        Bytes sent;
        machine.Tick(milliseconds(at), SetUpPins(), sent);
    }
    EXPECT_EQ(machine.failsafe(), GetParam().failsafe);
}

INSTANTIATE_TEST_SUITE_P(Echoes, LinkEchoTest, ::testing::Values(
    EchoRow{"BothEchoed", {{50, kShortEcho}, {100, kWholeEcho}}, 150, LinkMachine::Failsafe::Armed},
    EchoRow{"TheShortEchoAloneIsNoFailsafeYet", {{50, kShortEcho}}, 500, LinkMachine::Failsafe::Unknown},
    EchoRow{"AShortEchoTwiceIsNoWholeEcho", {{50, testbytes::Join({kShortEcho, kShortEcho})}}, 100,
            LinkMachine::Failsafe::Unknown},
    EchoRow{"TheWholeEchoForTheShortArmIsNoAnswer", {{50, kWholeEcho}}, 500, LinkMachine::Failsafe::Unknown},
    // Held: another timeout, or a stop state read wrong, is not what was asked.
    EchoRow{"AnotherTimeoutArmsNothing", {{50, kShortEcho}, {100, testbytes::FailsafeEchoReply(400, kStop)}}, 1000,
            LinkMachine::Failsafe::Unknown},
    EchoRow{"AStopStateReadWrongArmsNothing",
            {{50, kShortEcho}, {100, testbytes::FailsafeEchoReply(500, std::vector<PinValue>{{3, 1}, {9, 1}})}}, 1000,
            LinkMachine::Failsafe::Unknown},
    EchoRow{"ARefusalThenTheArmAgainEchoed", {{50, kShortEcho}, {100, testbytes::FailsafeEchoReply(0)}, {1100, kWholeEcho}},
            1150, LinkMachine::Failsafe::Armed},
    EchoRow{"RefusedAtEveryTryIsNoFailsafe",
            {{50, kShortEcho}, {100, testbytes::FailsafeEchoReply(0)}, {1100, testbytes::FailsafeEchoReply(0)},
             {2100, testbytes::FailsafeEchoReply(0)}},
            3050, LinkMachine::Failsafe::None},
    EchoRow{"AnEchoJustInTime", {{950, kShortEcho}, {1000, kWholeEcho}}, 1100, LinkMachine::Failsafe::Armed},
    EchoRow{"StandardFirmataSaysNothing", {{500, kVersionAnswer}}, 2950, LinkMachine::Failsafe::Unknown},
    EchoRow{"NothingAtAnyOfTheTriesIsNoFailsafe", {{500, kVersionAnswer}}, 3000, LinkMachine::Failsafe::None},
    EchoRow{"TheWholeArmUnansweredAtEveryTryIsNoFailsafe", {{50, kShortEcho}}, 3050, LinkMachine::Failsafe::None},
    // The short Arm asked again after a second: its echo, late, answers that.
    EchoRow{"AnEchoLateArmsAtTheNextTry", {{1050, kShortEcho}, {1100, kWholeEcho}}, 1200, LinkMachine::Failsafe::Armed},
    // An older firmware echoes the timeout alone: never the whole Arm, so never taken for armed.
    EchoRow{"AnOlderFirmwareIsNoFailsafe",
            {{50, kShortArm}, {100, kShortArm}, {1100, kShortArm}, {2100, kShortArm}}, 3050,
            LinkMachine::Failsafe::None},
    EchoRow{"TheWholeEchoLostThenEchoedAgain", {{50, kShortEcho}, {1100, kWholeEcho}}, 1150,
            LinkMachine::Failsafe::Armed},
    // Our firmware has a failsafe: a round of tries lost is followed by another, never by none.
    EchoRow{"OurFirmwareUnansweredAtEveryTryIsStillAsked", {{50, kShortEcho}}, 6050, LinkMachine::Failsafe::Unknown,
            true},
    EchoRow{"OurFirmwareEchoedAfterARoundOfLossesIsArmed", {{50, kShortEcho}, {3100, kWholeEcho}}, 3150,
            LinkMachine::Failsafe::Armed, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An idle link, the board answering each question within the step: an armed board hears
// one at least every quarter of its timeout, a board without a failsafe once a second as
// ever; the checks still go out every few seconds.
TEST(LinkFailsafeTest, AnIdleArmedLinkIsFedEveryQuarterOfTheTimeout)
{
    struct Row {
        int timeout;
        bool echoed;
        int longestGap;
        int shortestGap;
    };
    for (const Row& row : {Row{500, true, 125, 50}, Row{200, true, 50, 50}, Row{1000, true, 250, 50},
                           Row{10000, true, 1000, 1000}, Row{500, false, 1000, 1000}}) {
        SCOPED_TRACE(std::to_string(row.timeout) + " ms" + (row.echoed ? "" : ", StandardFirmata"));
        LinkMachine machine(milliseconds(row.timeout), kStop);
        machine.Opened(0ms, Kind::Network, true);
        std::vector<int> asked;
        int checks = 0;
        bool echoDue = row.echoed;
        std::optional<int> settled;
        for (int at = 0; at <= 60000; at += static_cast<int>(LinkCare::kCareEvery.count())) {
            const milliseconds now(at);
            Bytes sent;
            machine.Tick(now, SetUpPins(), sent);
            Bytes answers;
            for (std::size_t i = 0; i < sent.size(); ++i) {
                if (sent[i] == AskVersion()[0]) {
                    asked.push_back(at);
                    answers.insert(answers.end(), kVersionAnswer.begin(), kVersionAnswer.end());
                }
            }
            if (Sends(sent, kCheck)) {
                ++checks;
                answers = testbytes::Join({answers, Answers(SetUpPins())});
            }
            const auto timeout = static_cast<std::uint16_t>(row.timeout);
            if (std::exchange(echoDue, false))
                answers = testbytes::Join({answers, testbytes::FailsafeEchoReply(timeout)});
            if (Sends(sent, ArmFailsafe(timeout, kStop)))
                answers = testbytes::Join({answers, testbytes::FailsafeEchoReply(timeout, kStop)});
            ASSERT_FALSE(machine.Heard(now + 1ms, answers).restarted) << at;
            if (!settled && machine.failsafe() != LinkMachine::Failsafe::Unknown)
                settled = at;
        }
        ASSERT_EQ(machine.failsafe(), row.echoed ? LinkMachine::Failsafe::Armed : LinkMachine::Failsafe::None);
        ASSERT_TRUE(settled);
        std::vector<int> gaps;
        for (std::size_t i = 1; i < asked.size(); ++i) {
            // While it is not known, the board may be armed, and is fed as if it were.
            EXPECT_LE(asked[i] - asked[i - 1], row.echoed || asked[i] <= *settled ? std::max(50, row.timeout / 4) : 1000);
            // From the question after the one that followed the failsafe known, on.
            if (asked[i - 1] > *settled)
                gaps.push_back(asked[i] - asked[i - 1]);
        }
        ASSERT_FALSE(gaps.empty());
        EXPECT_LE(std::ranges::max(gaps), row.longestGap);
        EXPECT_GE(std::ranges::min(gaps), row.shortestGap);
        EXPECT_GE(checks, 60000 / static_cast<int>(LinkMachine::kCheckEvery.count())) << "the keepalive's answers keep no check back";
        EXPECT_FALSE(machine.lost());
    }
}

// The board stopped itself: set up stopped and held until a command changes an output.
// A check in flight then finds the stop state, which is no lost bytes: taken for them,
// the old levels would be sent again and the motors started.
TEST(LinkFailsafeTest, ATripIsASetUpStoppedHeldUntilACommandAndNoLostBytes)
{
    LinkMachine machine = ArmedMachine();
    machine.Heard(20ms, Answers(SetUpPins()));
    const std::vector<PinState> driving{{3, static_cast<std::uint8_t>(PinMode::Pwm), 173},
                                        {12, static_cast<std::uint8_t>(PinMode::Output), 1}};
    Bytes sent;
    machine.Tick(5100ms, driving, sent);
    ASSERT_TRUE(Sends(sent, kCheck));

    const Bytes trip = testbytes::kFailsafeTripped;
    const LinkMachine::Step step = machine.Heard(5200ms, trip);
    EXPECT_TRUE(step.tripped);
    EXPECT_EQ(step.setUp, Kept::Stopped);
    EXPECT_FALSE(step.restarted);
    EXPECT_TRUE(machine.held());
    const LinkMachine::Step answered = machine.Heard(5210ms, Answers(SetUpPins()));
    EXPECT_FALSE(answered.bytesLost) << "the stop state, not bytes the board lost";
    EXPECT_EQ(answered.setUp, Kept::None);
    EXPECT_FALSE(machine.checking());

    EXPECT_EQ(machine.SetUpSent(5220ms), kWholeArm) << "still armed: a later silence trips it again";
    machine.Tick(5400ms, SetUpPins(), sent = {});
    ASSERT_TRUE(Sends(sent, kCheck)) << "the set-up stopped is checked like any other";
    EXPECT_FALSE(machine.Heard(5410ms, Answers(SetUpPins())).bytesLost);
    EXPECT_TRUE(machine.held());
    machine.CommandChanged();
    EXPECT_FALSE(machine.held());

    // Once the check is judged again, a level lost still is one...
    machine.Tick(10500ms, driving, sent = {});
    ASSERT_TRUE(Sends(sent, kCheck));
    const std::vector<PinState> slower{{3, static_cast<std::uint8_t>(PinMode::Pwm), 90},
                                       {12, static_cast<std::uint8_t>(PinMode::Output), 1}};
    EXPECT_TRUE(machine.Heard(10510ms, Answers(slower)).bytesLost);
    EXPECT_FALSE(machine.held());

    // ...and so is the stop state, while the steps came on time: a board that never read the
    // commands after its set-up holds what a stop leaves.
    const auto stepsUntil = [&](milliseconds from, milliseconds until) {
        Bytes all;
        for (milliseconds at = from; at <= until; at += 50ms)
            machine.Tick(at, driving, all);
        return all;
    };
    ASSERT_TRUE(Sends(stepsUntil(10550ms, 15600ms), kCheck));
    EXPECT_TRUE(machine.Heard(15610ms, Answers(SetUpPins())).bytesLost);
    EXPECT_FALSE(machine.held());

    // Once the steps were held up past the timeout, though, the stop state where the board was
    // sent otherwise is a stop whose report was lost: sent again, the old levels would start the motors.
    EXPECT_FALSE(Sends(stepsUntil(15650ms, 16000ms), kCheck));
    machine.Tick(16500ms, driving, sent = {});
    ASSERT_TRUE(Sends(sent, kCheck));
    const LinkMachine::Step unheard = machine.Heard(16510ms, Answers(SetUpPins()));
    EXPECT_TRUE(unheard.tripped);
    EXPECT_FALSE(unheard.bytesLost);
    EXPECT_EQ(unheard.setUp, Kept::Stopped);
    EXPECT_TRUE(machine.held());
}

// A care step held up past the failsafe's timeout (the program frozen) checks the board at once:
// it stopped itself, and its report may be lost.
TEST(LinkFailsafeTest, StepsHeldUpPastTheTimeoutCheckTheBoardAtOnce)
{
    LinkMachine machine = ArmedMachine();
    machine.Heard(20ms, Answers(SetUpPins()));
    Bytes sent;
    machine.Tick(50ms, SetUpPins(), sent);
    machine.Tick(100ms, SetUpPins(), sent = {});
    EXPECT_FALSE(Sends(sent, kCheck)) << "steps on time: the next check in five seconds";
    machine.Tick(600ms, SetUpPins(), sent = {});
    EXPECT_TRUE(Sends(sent, kCheck)) << "500 ms late";
}

TEST(LinkFailsafeTest, ATripAlsoHoldsABoardWhoseEchoIsStillToCome)
{
    LinkMachine machine(kTimeout, kStop);
    machine.Opened(0ms, Kind::Device, true);
    const LinkMachine::Step step = machine.Heard(10ms, testbytes::Join({kAnnouncement, testbytes::kFailsafeTripped}));
    EXPECT_TRUE(step.tripped);
    EXPECT_FALSE(step.restarted) << "the announcement was a late answer";
    EXPECT_EQ(step.setUp, Kept::Stopped);
}

// One lost echo must not trap the failsafe: the short Arm's echo lost, the board trips,
// each set-up's Arm echoed; the host must then arm it whole and feed it.
TEST(LinkFailsafeTest, ALostShortEchoThenTripsStillArmsTheBoard)
{
    LinkMachine machine(kTimeout, kStop);
    machine.Opened(0ms, Kind::Device, true);
    int wholeArms = 0;
    std::vector<int> asked;
    for (int n = 0; n < 5; ++n) {
        const milliseconds trip(600 + 1000 * n);
        SCOPED_TRACE("round " + std::to_string(n));
        const LinkMachine::Step step = machine.Heard(trip, testbytes::kFailsafeTripped);
        ASSERT_EQ(step.setUp, Kept::Stopped);
        const Bytes arm = machine.SetUpSent(trip);
        wholeArms += arm == kWholeArm;
        machine.Heard(trip + 5ms, arm == kWholeArm ? kWholeEcho : kShortEcho);
        for (milliseconds at = trip + 5ms; at < trip + 1000ms; at += 50ms) {
            Bytes sent;
            machine.Tick(at, SetUpPins(), sent);
            wholeArms += Sends(sent, kWholeArm);
            if (Sends(sent, AskVersion()))
                asked.push_back(static_cast<int>(at.count()));
        }
    }
    EXPECT_EQ(machine.failsafe(), LinkMachine::Failsafe::Armed);
    EXPECT_GE(wholeArms, 1);
    for (std::size_t i = 1; i < asked.size(); ++i)
        EXPECT_LE(asked[i] - asked[i - 1], 125) << "fed every quarter of the timeout";
}

}  // namespace
}  // namespace dorvane::firmata
