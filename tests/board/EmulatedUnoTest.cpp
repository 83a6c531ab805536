// The test bed itself, proved with the real StandardFirmata image: raw Firmata bytes over the
// emulated Uno's pty, and the pins' record read back.

#include "tests/support/EmulatedUno.h"
#include "tests/support/SerialLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using dorvane::testing::EmulatedUno;
using dorvane::testing::FirmwareName;
using dorvane::testing::PwmPins;
using dorvane::testing::SerialLine;
using dorvane::testing::Sysex;
using Bytes = dorvane::testing::Bytes;

class EmulatedUnoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.Start()) << board.Error();
        line.emplace(board.PortPath());
        ASSERT_TRUE(line->ok()) << "cannot open " << board.PortPath();
    }

    EmulatedUno board{UNO_EMULATOR, FIRMATA_HEX, {8, 12, 13}, {3, 11}};
    std::optional<SerialLine> line;
};

TEST_F(EmulatedUnoTest, ReportsStandardFirmataAtStartAndWhenAsked)
{
    const Bytes version{0xF9, 0x02, 0x03};
    // Unasked, at start: the version, then the firmware report.
    auto atStart = line->ReadUntil({0xF7}, 10s);
    ASSERT_TRUE(SerialLine::Contains(atStart, version));
    auto firmware = Sysex(atStart, 0x79);
    ASSERT_TRUE(firmware);
    EXPECT_EQ(Bytes(firmware->begin(), firmware->begin() + 2), (Bytes{0x02, 0x03}));
    EXPECT_EQ(FirmwareName(*firmware), "StandardFirmata.ino");

    line->Forget();
    line->Send({0xF9});
    EXPECT_TRUE(SerialLine::Contains(line->ReadUntil(version, 5s), version));
    line->Forget();
    line->Send({0xF0, 0x79, 0xF7});
    firmware = Sysex(line->ReadUntil({0xF7}, 5s), 0x79);
    ASSERT_TRUE(firmware);
    EXPECT_EQ(FirmwareName(*firmware), "StandardFirmata.ino");
}

TEST_F(EmulatedUnoTest, OffersPwmOnTheUnosTimerPins)
{
    line->ReadUntil({0xF7}, 10s);
    line->Forget();
    line->Send({0xF0, 0x6B, 0xF7});
    const auto capabilities = Sysex(line->ReadUntil({0xF7}, 5s), 0x6C);
    ASSERT_TRUE(capabilities);
    const std::map<int, int> expected{{3, 8}, {5, 8}, {6, 8}, {9, 8}, {10, 8}, {11, 8}};
    EXPECT_EQ(PwmPins(*capabilities), expected);
    // Pins 0 and 1 carry the serial line and offer nothing.
    EXPECT_EQ(Bytes(capabilities->begin(), capabilities->begin() + 2), (Bytes{0x7F, 0x7F}));
}

TEST_F(EmulatedUnoTest, RecordsLevelsAndDutiesTheHostSets)
{
    line->ReadUntil({0xF7}, 10s);
    // Pin 12 is bit 4 of port 1 (pins 8-15); pin 8, in the same port, stays low.
    line->Send({0xF4, 12, 1, 0x91, 0x10, 0x00});
    EXPECT_TRUE(board.WaitForValue(12, 1));

    line->Send({0xF4, 3, 3, 0xE3, 0x00, 0x01});  // duty 128: the timer drives the pin
    EXPECT_TRUE(board.WaitForValue(3, 128));
    line->Send({0xE3, 0x00, 0x00});  // 0: the timer lets go, the pin is a plain low
    EXPECT_TRUE(board.WaitForValue(3, 0));
    line->Send({0xF4, 11, 3, 0xEB, 0x7F, 0x01});  // 255: a plain high
    EXPECT_TRUE(board.WaitForValue(11, 255));
    // Guards against recording the microsecond transients between the firmware's register writes:
    // it connects the timer before loading the new compare value, and lets go before clearing the port bit.
    line->Send({0xEB, 0x0A, 0x00});
    EXPECT_TRUE(board.WaitForValue(11, 10));
    line->Send({0xF4, 11, 1});
    EXPECT_TRUE(board.WaitForValue(11, 0));
    line->Send({0x91, 0x00, 0x00});
    EXPECT_TRUE(board.WaitForValue(12, 0));

    ASSERT_EQ(board.Stop(), 0);
    auto record = board.Record();
    auto values = [&](int pin) {
        std::vector<int> seen;
        for (const auto& sample : record[pin])
            seen.push_back(sample.value);
        return seen;
    };
    // Exactly these, in order: no transient levels between the firmware's register writes.
    EXPECT_EQ(values(12), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(values(3), (std::vector<int>{0, 128, 0}));
    EXPECT_EQ(values(11), (std::vector<int>{0, 255, 10, 0}));
    EXPECT_EQ(values(8), (std::vector<int>{0}));
    // Times run forward: pin 3 went to 128 after pin 12 went high.
    EXPECT_LT(record[12][1].time, record[3][1].time);
}

// StandardFirmata blinks its version on pin 13, then sends its start-up report.
constexpr int kLed = 13;

TEST(EmulatedUnoTimingTest, AtHalfSpeedTheBoardTakesTwiceItsSimulatedTimeOnTheWallClock)
{
    EmulatedUno board{UNO_EMULATOR, FIRMATA_HEX, {kLed}, {}, {.speed = 0.5}};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(board.Start()) << board.Error();
    SerialLine line(board.PortPath());
    ASSERT_TRUE(line.ok()) << "cannot open " << board.PortPath();
    ASSERT_TRUE(SerialLine::Contains(line.ReadUntil({0xF9, 0x02, 0x03}, 30s), {0xF9, 0x02, 0x03}));
    const auto wall = std::chrono::steady_clock::now() - start;
    const auto samples = board.Samples(kLed);
    ASSERT_GE(samples.size(), 2U) << "the LED blinked before the report";
    // A lower bound alone: a loaded machine only makes the wall clock's part longer.
    EXPECT_GE(wall, samples.back().time * 2 * 9 / 10)
        << "the LED's last blink at " << samples.back().time.count() << " us simulated, seen after "
        << std::chrono::duration_cast<std::chrono::microseconds>(wall).count() << " us";
}

TEST(EmulatedUnoTimingTest, ABootDelayHoldsTheBoardAfterEveryResetAndLosesWhatComesMeanwhile)
{
    EmulatedUno board{UNO_EMULATOR, FIRMATA_HEX, {kLed}, {}, {.bootDelay = 3000ms}};
    ASSERT_TRUE(board.Start()) << board.Error();
    SerialLine line(board.PortPath());
    ASSERT_TRUE(line.ok()) << "cannot open " << board.PortPath();
    line.Send({0xF9});  // asked while the board is held: no answer ever comes
    const Bytes version{0xF9, 0x02, 0x03};
    ASSERT_TRUE(SerialLine::Contains(line.ReadUntil(version, 30s), version));
    auto samples = board.Samples(kLed);
    ASSERT_GE(samples.size(), 2U) << "the LED blinked before the report";
    EXPECT_EQ(samples[1].value, 1);
    EXPECT_GE(samples[1].time, 3s) << "the firmware ran before the held reset ended";

    // An answer to the lost question would come before the one to a later question.
    line.Send({0xF0, 0x6B, 0xF7});
    const Bytes received = line.ReadUntil({0xF0, 0x6C}, 10s);
    ASSERT_TRUE(SerialLine::Contains(received, {0xF0, 0x6C}));
    EXPECT_EQ(SerialLine::Count(received, version), 1) << "one version report: the one at start-up";

    const std::size_t beforeReset = samples.size();
    const auto lastBeforeReset = samples.back().time;
    board.Reset();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((samples = board.Samples(kLed)).size() <= beforeReset && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(samples.size(), beforeReset) << "the LED blinks again after the reset";
    EXPECT_EQ(samples[beforeReset].value, 1);
    EXPECT_GE(samples[beforeReset].time, lastBeforeReset + 3s) << "held again after the reset";
}

// A name re-pointed at another board, as udev re-points one at the board plugged in last, stays
// that board's when the first board ends; a board's own name goes with it.
TEST(EmulatedUnoLinkTest, ANameRePointedAtAnotherBoardOutlivesTheFirst)
{
    EmulatedUno first{UNO_EMULATOR, FIRMATA_HEX, {}, {}};
    EmulatedUno second{UNO_EMULATOR, FIRMATA_HEX, {}, {}};
    ASSERT_TRUE(first.Start()) << first.Error();
    ASSERT_TRUE(second.Start()) << second.Error();
    const auto secondPort = std::filesystem::read_symlink(second.PortPath());
    const std::string moving = first.PortPath() + ".new";
    std::filesystem::create_symlink(secondPort, moving);
    std::filesystem::rename(moving, first.PortPath());

    ASSERT_EQ(first.Stop(), 0);
    std::error_code gone;
    EXPECT_EQ(std::filesystem::read_symlink(first.PortPath(), gone), secondPort) << "the name the first board made";
    ASSERT_EQ(second.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(second.PortPath(), gone)));
}

}  // namespace
