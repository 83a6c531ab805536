// Our firmware's Uno image on the emulated Uno: raw Firmata over its pty, the pins' record read
// back on the board's own (emulated) time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/EmulatedUno.h"
#include "tests/support/SerialLine.h"

namespace {

using namespace std::chrono_literals;
using dorvane::testing::Bytes;
using dorvane::testing::EmulatedUno;
using dorvane::testing::FirmwareName;
using dorvane::testing::PinSample;
using dorvane::testing::PwmPins;
using dorvane::testing::SerialLine;
using dorvane::testing::Sysex;

const Bytes kVersion{0xF9, 0x02, 0x05};
const Bytes kTripped{0xF0, 0x0A, 0x01, 0xF7};
// The capability report ends with pin 19, an analog input.
const Bytes kCapabilitiesEnd{0x02, 0x0A, 0x7F, 0xF7};

// A motor shield: PWM on 3 and 11, direction on 12 and 13, brakes on 9 and 8.
const Bytes kShieldModes{0xF4, 3, 3, 0xF4, 11, 3, 0xF4, 12, 1, 0xF4, 13, 1, 0xF4, 9, 1, 0xF4, 8, 1};
// Armed for 500 ms (74 03): both PWMs at 0, brakes on, directions low.
const Bytes kArmShield{0xF0, 0x0A, 0x00, 0x74, 0x03, 3, 0, 0, 11, 0, 0, 9, 1, 0, 8, 1, 0, 12, 0, 0, 13, 0, 0, 0xF7};
// The answer: what it holds, the same timeout and stop state.
const Bytes kArmedShield{0xF0, 0x0A, 0x02, 0x74, 0x03, 3, 0, 0, 11, 0, 0, 9, 1, 0, 8, 1, 0, 12, 0, 0, 13, 0, 0, 0xF7};
constexpr auto kTimeout = 500ms;

class EmulatedFirmwareTest : public ::testing::Test {
protected:
    void Start(dorvane::testing::EmulatedUnoTiming timing = {})
    {
        board.SetTiming(timing);
        ASSERT_TRUE(board.Start()) << board.Error();
        line.emplace(board.PortPath());
        ASSERT_TRUE(line->ok()) << "cannot open " << board.PortPath();
        ASSERT_TRUE(Sysex(line->ReadUntil({0xF7}, 10s), 0x79)) << "no firmware report at start";
    }

    // Sets the shield's pins up and arms the failsafe with their stop state.
    void ArmShield()
    {
        line->Forget();
        line->Send(kShieldModes);
        line->Send(kArmShield);
        ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kArmedShield, 10s), kArmedShield));
    }

    EmulatedUno board{UNO_EMULATOR, DORVANE_FIRMATA_HEX, {8, 9, 12, 13}, {3, 11}};
    std::optional<SerialLine> line;
};

TEST_F(EmulatedFirmwareTest, AnnouncesItselfAnswersTheHandshakeAndStaysUp)
{
    ASSERT_TRUE(board.Start()) << board.Error();
    line.emplace(board.PortPath());
    ASSERT_TRUE(line->ok()) << "cannot open " << board.PortPath();
    const Bytes atStart = line->ReadUntil({0xF7}, 10s);
    EXPECT_EQ(Bytes(atStart.begin(), atStart.begin() + std::min<std::size_t>(3, atStart.size())), kVersion)
        << "the version first, unasked";
    auto firmware = Sysex(atStart, 0x79);
    ASSERT_TRUE(firmware);
    EXPECT_EQ(Bytes(firmware->begin(), firmware->begin() + 2), (Bytes{0x01, 0x02}));
    EXPECT_EQ(FirmwareName(*firmware), "DorvaneFirmata");

    line->Send({0xF9, 0xF0, 0x79, 0xF7, 0xF0, 0x6B, 0xF7});
    const Bytes answers = line->ReadUntil(kCapabilitiesEnd, 10s);
    const auto capabilities = Sysex(answers, 0x6C);
    ASSERT_TRUE(capabilities);
    const std::map<int, int> pwm{{3, 8}, {5, 8}, {6, 8}, {9, 8}, {10, 8}, {11, 8}};
    EXPECT_EQ(PwmPins(*capabilities), pwm);
    EXPECT_EQ(Bytes(capabilities->begin(), capabilities->begin() + 2), (Bytes{0x7F, 0x7F}))
        << "pins 0 and 1 carry the serial line";

    // A second of silence, timed by the failsafe on the board's own clock: no restart meanwhile,
    // so the watchdog is fed while the board idles. A restart would have disarmed it, and announced.
    line->Send({0xF0, 0x0A, 0x00, 0x68, 0x07, 0xF7});  // 1000 ms, no pins
    ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kTripped, 20s), kTripped));
    line->Send({0xF9});
    const Bytes all = line->ReadUntil({0xF0, 0x0A, 0x01, 0xF7, 0xF9, 0x02, 0x05}, 10s);
    EXPECT_EQ(SerialLine::Count(all, kVersion), 3) << "announced once, answered twice";
    EXPECT_EQ(SerialLine::Count(all, {0xF0, 0x79}), 2) << "announced once, answered once";
}

TEST_F(EmulatedFirmwareTest, DrivesPwmAndLevelsAsTheHostSetsThem)
{
    Start();
    line->Send({0xF4, 3, 3, 0xE3, 0x2D, 0x01});
    EXPECT_TRUE(board.WaitForValue(3, 173));
    line->Send({0xE3, 0x00, 0x00});
    EXPECT_TRUE(board.WaitForValue(3, 0));
    line->Send({0xF4, 11, 3, 0xEB, 0x7F, 0x01});
    EXPECT_TRUE(board.WaitForValue(11, 255));
    line->Send({0xF4, 12, 1, 0x91, 0x10, 0x00});  // pin 12 is bit 4 of port 1
    EXPECT_TRUE(board.WaitForValue(12, 1));
    line->Send({0xFF});
    EXPECT_TRUE(board.WaitForValue(11, 0)) << "a system reset takes every pin out of PWM";
    EXPECT_TRUE(board.WaitForValue(12, 0));
}

// The latest of a pin's samples: its value now, and since when.
PinSample Last(const std::vector<PinSample>& samples) { return samples.empty() ? PinSample{} : samples.back(); }

TEST_F(EmulatedFirmwareTest, SilenceAppliesEveryStopPinWithinTheTimeout)
{
    Start();
    ArmShield();
    // Driving: brakes off, directions forward, then both PWMs, pin 11's duty the host's last word.
    line->Send({0x91, 0x30, 0x00, 0xE3, 0x2D, 0x01, 0xEB, 0x2D, 0x01});
    ASSERT_TRUE(board.WaitForValue(11, 173));
    const auto lastWord = Last(board.Samples(11)).time;

    ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kTripped, 20s), kTripped)) << "the Tripped report";
    for (int pin : {3, 11, 12, 13, 9, 8})
        EXPECT_TRUE(board.WaitForValue(pin, pin == 9 || pin == 8 ? 1 : 0)) << "pin " << pin;
    ASSERT_EQ(board.Stop(), 0);
    auto record = board.Record();
    for (int pin : {3, 11, 12, 13, 9, 8}) {
        const auto stopped = Last(record[pin]).time;
        // millis() moves only at the board's 1.024 ms ticks, trailing its clock by less than
        // 2.024 ms, so the timeout may end that much short; the last word is fed a little
        // before its pin changes.
        EXPECT_GE(stopped, lastWord + kTimeout - 3ms) << "pin " << pin << " stopped early";
        EXPECT_LE(stopped, lastWord + kTimeout + 100ms) << "pin " << pin << " stopped late";
    }
    EXPECT_EQ(record[3].size(), 3U) << "pin 3: low, 173, low, and nothing between";
}

TEST_F(EmulatedFirmwareTest, TrafficKeepsItFromTripping)
{
    // At a quarter of the wall clock's pace, a host that sends every 50 ms wall time sends about
    // every 12 ms of the board's: only a stall of two seconds on the host could trip it.
    Start({.speed = 0.25});
    ArmShield();
    line->Send({0xE3, 0x2D, 0x01});
    ASSERT_TRUE(board.WaitForValue(3, 173, 20s));
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 12s) {
        line->Send({0xF9});
        std::this_thread::sleep_for(50ms);
    }
    // Read what came meanwhile, for less than the timeout of the board's time.
    EXPECT_FALSE(SerialLine::Contains(line->ReadUntil(kTripped, 500ms), kTripped));
    std::vector<int> values;
    for (const PinSample& sample : board.Samples(3))
        values.push_back(sample.value);
    EXPECT_EQ(values, (std::vector<int>{0, 173}));

    // Armed all the while: once the traffic ends, it trips.
    ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kTripped, 30s), kTripped));
    EXPECT_TRUE(board.WaitForValue(3, 0));
}

// What overflowed is that sysex alone: after an overlong one the next Arm is taken and echoed
// whole, and a pin-state question answered. The board that refused them ran without a failsafe.
TEST_F(EmulatedFirmwareTest, ASysexAfterAnOverlongOneIsReadAndAnswered)
{
    Start();
    line->Forget();
    // Longer than the sysex buffer; sent in pieces the 64-byte receive buffer can take.
    line->Send({0xF0, 0x79});
    for (int piece = 0; piece < 8; ++piece)
        line->Send(Bytes(40, 0x01));
    line->Send({0xF7});
    line->Send(kShieldModes);
    line->Send(kArmShield);
    ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kArmedShield, 10s), kArmedShield)) << "the Arm echoed whole";
    line->Forget();
    line->Send({0xF0, 0x6D, 12, 0xF7});
    const Bytes answer{0xF0, 0x6E, 12, 1, 0, 0xF7};
    EXPECT_TRUE(SerialLine::Contains(line->ReadUntil(answer, 10s), answer)) << "pin 12 an output, low";
    line->Send({0x91, 0x30, 0x00, 0xE3, 0x2D, 0x01});
    ASSERT_TRUE(board.WaitForValue(3, 173));
    EXPECT_TRUE(SerialLine::Contains(line->ReadUntil(kTripped, 20s), kTripped)) << "armed: silence stops it";
    EXPECT_TRUE(board.WaitForValue(3, 0));
}

// Any byte feeds the failsafe, a data byte with no command before it too: a host whose link
// carries only such bytes for a while is still heard.
TEST_F(EmulatedFirmwareTest, DataBytesAloneFeedIt)
{
    Start({.speed = 0.25});
    ArmShield();
    line->Send({0xE3, 0x2D, 0x01});
    ASSERT_TRUE(board.WaitForValue(3, 173, 20s));
    line->Forget();
    for (auto end = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < end;) {
        line->Send({0x05});
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(SerialLine::Contains(line->ReadUntil(kTripped, 500ms), kTripped));
    EXPECT_EQ(Last(board.Samples(3)).value, 173) << "fed all along";
    ASSERT_TRUE(SerialLine::Contains(line->ReadUntil(kTripped, 30s), kTripped)) << "armed all along";
    EXPECT_TRUE(board.WaitForValue(3, 0));
}

// Guards the watchdog: a firmware stuck in a loop is reset, and a reset is a stop.
TEST_F(EmulatedFirmwareTest, AHungFirmwareIsResetByItsWatchdog)
{
    Start();
    line->Send({0xF4, 3, 3, 0xE3, 0x2D, 0x01, 0xF4, 12, 1, 0x91, 0x10, 0x00});
    ASSERT_TRUE(board.WaitForValue(3, 173));
    ASSERT_TRUE(board.WaitForValue(12, 1));
    line->Forget();
    board.Hang();
    // It starts again and announces itself, its pins as at power-up.
    EXPECT_TRUE(SerialLine::Contains(line->ReadUntil(kVersion, 10s), kVersion));
    EXPECT_TRUE(board.WaitForValue(3, 0));
    EXPECT_TRUE(board.WaitForValue(12, 0));
    line->Forget();
    line->Send({0xF0, 0x6D, 3, 0xF7});
    const Bytes answer{0xF0, 0x6E, 3, 1, 0, 0xF7};
    EXPECT_TRUE(SerialLine::Contains(line->ReadUntil(answer, 10s), answer)) << "pin 3 an output again, low";
}

// Asks one question after another, each answer read before the next question goes: the answers
// end in F7, and StandardFirmata's 64-byte receive buffer could not hold them all at once.
Bytes AskInTurn(SerialLine& line, const std::vector<Bytes>& questions)
{
    Bytes answers;
    for (const Bytes& question : questions) {
        line.Forget();
        line.Send(question);
        const Bytes answer = line.ReadUntil({0xF7}, 10s);
        answers.insert(answers.end(), answer.begin(), answer.end());
    }
    line.Forget();
    return answers;
}

// Guards that a host reads this firmware's pins exactly as StandardFirmata's: the pin-state
// answers are the same bytes from both images, at power-up and after the host set pins.
TEST(EmulatedFirmwareAgainstStandardFirmataTest, AnswersPinStatesTheSame)
{
    if (const auto missing = dorvane::testing::MissingFirmware(FIRMATA_HEX))
        GTEST_SKIP() << *missing;
    std::vector<Bytes> questions;
    for (uint8_t pin = 0; pin <= 20; ++pin)
        questions.push_back({0xF0, 0x6D, pin, 0xF7});
    // PWM 3 at 173 and 11 at 200, pins 12 and 14 outputs driven high, 15 an input, 16 output low.
    const Bytes set{0xF4, 3, 3, 0xE3, 0x2D, 0x01, 0xF4, 11, 3, 0xEB, 0x48, 0x01, 0xF4, 12, 1, 0xF4, 14, 1,
                    0x91, 0x50, 0x00, 0xF4, 15, 0, 0xF4, 16, 1};

    std::vector<Bytes> before;
    std::vector<Bytes> after;
    for (const char* image : {FIRMATA_HEX, DORVANE_FIRMATA_HEX}) {
        EmulatedUno board{UNO_EMULATOR, image, {}, {}};
        ASSERT_TRUE(board.Start()) << board.Error();
        SerialLine line(board.PortPath());
        ASSERT_TRUE(line.ok());
        ASSERT_TRUE(Sysex(line.ReadUntil({0xF7}, 20s), 0x79)) << image << " sent no firmware report";
        line.Forget();
        before.push_back(AskInTurn(line, questions));
        line.Send(set);
        after.push_back(AskInTurn(line, questions));
    }
    EXPECT_EQ(dorvane::testing::Hex(before[1]), dorvane::testing::Hex(before[0])) << "at power-up";
    EXPECT_EQ(dorvane::testing::Hex(after[1]), dorvane::testing::Hex(after[0])) << "after the host set pins";
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::filesystem::exists(DORVANE_FIRMATA_HEX)) {
        std::printf("SKIPPED: no DorvaneFirmata image at %s (scripts/install-deps.sh linux installs the AVR "
                    "toolchain that builds it)\n",
                    DORVANE_FIRMATA_HEX);
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
