/*
 * Checks the battery feature from its wiring section to the voltage shown. The section is parsed
 * into a Battery in thousandths, BatteryInput resolves its pin against the capabilities a board
 * reports, and BatteryMillivolts turns a raw reading into millivolts. Bad sections are refused
 * with a line and a reason, some while parsing and some once the board's pins are known. The last
 * tests cover the bytes that switch the reports on, and readings that arrive mixed with replies
 * without counting as an answer from the board.
 */
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmata/BoardConfig.h"
#include "firmata/LinkMachine.h"
#include "firmata/MotorBoard.h"
#include "tests/support/FirmataBytes.h"

namespace dorvane::firmata {
namespace {

using namespace std::chrono_literals;

const std::string kBattery = "[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n";
// Output A on the Arduino motor shield's pins.
const std::string kShieldA = "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\n";

TEST(BatteryConfigTest, ReadsItsSectionInThousandthsWithTheUnosReference)
{
    const BoardConfig config = ParseBoardConfig(kShieldA + kBattery, "board.conf");
    // Stops the test here when the section was not read, since the next line dereferences the
    // optional.
    ASSERT_TRUE(config.battery);
    EXPECT_EQ(*config.battery, (Battery{.pin = 0, .analogName = true, .dividerMilli = 3000, .fullMv = 8400,
                                        .emptyMv = 6600, .referenceMv = 5000, .line = 6}));
    // The battery's pin is no output's: nothing drives it, nothing checks its level.
    EXPECT_EQ(config.uses.size(), 2U);

    // A plain pin number clears analogName, and a named reference replaces the 5000 mV used above.
    const BoardConfig digital = ParseBoardConfig(
        "[battery]\npin = 15\ndivider = 1\nfull = 3.3\nempty = 2.9\nreference = 3.3\n", "board.conf");
    EXPECT_EQ(*digital.battery, (Battery{.pin = 15, .analogName = false, .dividerMilli = 1000, .fullMv = 3300,
                                         .emptyMv = 2900, .referenceMv = 3300, .line = 2}));
    EXPECT_FALSE(ParseBoardConfig(kShieldA, "board.conf").battery);
}

// One refused text. A fault of the section as a whole, such as a missing key or empty not below
// full, is expected at the header's line; a bad value is expected at its own line.
struct BadRow {
    const char* name;
    std::string text;
    int line;
    std::string reason;
};

void PrintTo(const BadRow& row, std::ostream* out)
{
    *out << row.name;
}

class BadBatteryTest : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadBatteryTest, RefusedWithLineAndReason)
{
    // FAIL returns from the test when parsing succeeds, so a text that is wrongly accepted cannot
    // pass by skipping the catch.
    try {
        ParseBoardConfig(GetParam().text, "board.conf");
        FAIL() << "accepted";
    } catch (const BoardConfigError& e) {
        EXPECT_EQ(e.line(), GetParam().line);
        EXPECT_EQ(e.reason(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadBatteryTest,
    ::testing::Values(
        BadRow{"WithoutEmpty", "[battery]\npin = A0\ndivider = 3\nfull = 8.4\n", 1, "[battery] needs 'empty'"},
        BadRow{"EmptyNotBelowFull", "[battery]\npin = A0\ndivider = 3\nfull = 6.6\nempty = 6.6\n", 1,
               "[battery]: empty (6.60 V) must be below full (6.60 V)"},
        BadRow{"NoDividerForAPackAboveTheReference", "[battery]\npin = A0\ndivider = 1\nfull = 8.4\nempty = 6.6\n", 1,
               "[battery]: full (8.40 V) through the divider is 8.40 V at the pin, above the board's 5.00 V reference: "
               "give the divider's ratio"},
        BadRow{"DividerBelowOne", "[battery]\ndivider = 0.5\n", 2, "divider '0.5' is not a ratio from 1 to 100, (R1 + R2) / R2"},
        BadRow{"VoltsWithAComma", "[battery]\nfull = 8,4\n", 2, "full '8,4' is not a number of volts from 0.1 to 100"},
        BadRow{"VoltsPastAThousandth", "[battery]\nempty = 6.6001\n", 2, "empty '6.6001' is not a number of volts from 0.1 to 100"},
        BadRow{"ReferenceOfAHundredVolts", "[battery]\nreference = 100\n", 2,
               "reference '100' is not a number of volts from 1 to 5.5"},
        BadRow{"NoSuchAnalogName", "[battery]\npin = A16\n", 2, "pin 'A16' is no analog input from A0 to A15, nor a pin number"},
        BadRow{"UnknownKey", "[battery]\ncells = 2\n", 2, "unknown key 'cells' in [battery] (expected pin, divider, full, empty or reference)"},
        BadRow{"KeyTwice", "[battery]\nfull = 8.4\nfull = 8.4\n", 3, "'full' is named twice"},
        BadRow{"PinOfAnOutputNamedAfter", "[battery]\npin = 3\ndivider = 3\nfull = 8.4\nempty = 6.6\n" + kShieldA, 2,
               "pin 3 is already used for output A pwm (line 9)"},
        BadRow{"PinOfAButtonNamedBefore", "[buttons]\n1 = 14\n[battery]\npin = 14\ndivider = 3\nfull = 8.4\nempty = 6.6\n", 4,
               "pin 14 is already used for button 1 (line 2)"}));

// A board whose analog inputs start at pin 54, as a Mega's do.
Capabilities MegaLike()
{
    Capabilities caps;
    caps.pins.resize(70);
    // Pins 0 and 1 keep an empty mode list. From 54 on, a pin also gets mode 2 at 10 bits, which
    // gives 16 analog inputs, A0 to A15.
    for (std::uint8_t pin = 2; pin < 70; ++pin) {
        caps.pins[pin] = {{0, 1}, {1, 1}};
        if (pin >= 54)
            caps.pins[pin].push_back({2, 10});
    }
    return caps;
}

TEST(BatteryInputTest, TheBoardSaysWhichPinAndChannelAnInputIs)
{
    // Parses a whole section around the pin, then resolves it to pin, channel and resolution. On
    // the Uno 17 is channel 17 - 14 = 3; on the Mega-like board A2 is pin 54 + 2 = 56.
    const auto input = [](const std::string& pin, const Capabilities& board) {
        return BatteryInput(ParseBoardConfig("[battery]\npin = " + pin + "\ndivider = 3\nfull = 8.4\nempty = 6.6\n", "b.conf"), board);
    };
    EXPECT_EQ(input("A0", testbytes::UnoCapabilities()), (AnalogInput{14, 0, 10}));
    EXPECT_EQ(input("17", testbytes::UnoCapabilities()), (AnalogInput{17, 3, 10}));
    EXPECT_EQ(input("A2", MegaLike()), (AnalogInput{56, 2, 10}));

    // Gives the error as "line: reason", or "accepted" when the board check lets the wiring
    // through.
    const auto refusal = [&](const std::string& wiring, const Capabilities& board) {
        try {
            CheckAgainstBoard(ParseBoardConfig(wiring, "b.conf"), board);
        } catch (const BoardConfigError& e) {
            return std::to_string(e.line()) + ": " + e.reason();
        }
        return std::string("accepted");
    };
    const std::string rest = "divider = 3\nfull = 8.4\nempty = 6.6\n";
    EXPECT_EQ(refusal("[battery]\npin = A6\n" + rest, testbytes::UnoCapabilities()), "2: the board has no analog input A6 (battery)");
    EXPECT_EQ(refusal("[battery]\npin = 13\n" + rest, testbytes::UnoCapabilities()), "2: pin 13 cannot read a voltage on this board (battery)");
    EXPECT_EQ(refusal("[battery]\npin = 14\n" + rest, MegaLike()), "2: pin 14 cannot read a voltage on this board (battery)");
    // Named by its analog name, its pin is known once the board answers.
    EXPECT_EQ(refusal("[buttons]\n1 = 15\n[battery]\npin = A1\n" + rest, testbytes::UnoCapabilities()),
              "4: A1 is pin 15 on this board, already used for button 1 (line 2)");
    // Here A1 is pin 55, so the button on 15 no longer clashes with it.
    EXPECT_EQ(refusal("[buttons]\n1 = 15\n[battery]\npin = A1\n" + rest, MegaLike()), "accepted");
}

TEST(BatteryInputTest, ReadingsAreTheReferencesShareTimesTheDivider)
{
    // The top reading, 1023 at 10 bits or 4095 at 12, stands for the full 5000 mV, times 3 for the
    // divider: 15000 mV.
    const Battery battery{.pin = 0, .analogName = true, .dividerMilli = 3000, .fullMv = 8400, .emptyMv = 6600};
    const AnalogInput uno{14, 0, 10};
    EXPECT_EQ(BatteryMillivolts(battery, uno, 0), 0U);
    EXPECT_EQ(BatteryMillivolts(battery, uno, 1023), 15000U);
    EXPECT_EQ(BatteryMillivolts(battery, uno, 512), 7507U);  // 512 / 1023 × 5 V × 3
    EXPECT_EQ(BatteryMillivolts(battery, uno, 0x3FFF), 15000U) << "past the resolution, the top";
    EXPECT_EQ(BatteryMillivolts(battery, AnalogInput{36, 0, 12}, 4095), 15000U);
    // Two decimals, rounded to the nearest with a half going up: 6995 mV becomes 7.00 V.
    EXPECT_EQ(VoltsText(7507), "7.51 V");
    EXPECT_EQ(VoltsText(6995), "7.00 V");
    EXPECT_EQ(VoltsText(0), "0.00 V");
}

TEST(BatteryReportsTest, EverySetUpTurnsThemOnAtAModestInterval)
{
    MotorBoard board(ParseBoardConfig(kShieldA + kBattery, "board.conf"));
    // Taken before the battery input is set, so the comparison below shows that the reports are
    // added at the end and change nothing before them.
    const Bytes plain = board.Setup();
    // The interval is sent in two 7-bit halves, low first: 0x74 + 3 × 128 = 500.
    board.SetBatteryInput(AnalogInput{14, 0, 10});
    // Pin 14 to analog mode, every 500 ms, reports of A0 on.
    const Bytes reports{0xF4, 14, 2, 0xF0, 0x7A, 0x74, 0x03, 0xF7, 0xC0, 1};
    EXPECT_EQ(board.Setup(), testbytes::Join({plain, reports}));
    for (const Bytes& setUp : {board.Restore(), board.SetUpStopped()})
        EXPECT_EQ(Bytes(setUp.end() - static_cast<long>(reports.size()), setUp.end()), reports);
    EXPECT_EQ(ReportAnalog(5, false), (Bytes{0xC5, 0}));
    // Only the output's pins are checked: an analog pin's value says nothing of what was sent.
    EXPECT_EQ(board.Expected().size(), 2U);
}

TEST(BatteryReportsTest, ReadingsAreParsedBesideRepliesAndAnswerNothing)
{
    Parser parser;
    std::vector<Reply> replies;
    std::vector<AnalogReading> readings;
    // The first reading is 0x7F + 3 × 128 = 0x1FF. The chunk ends just after the command byte of
    // the second, so the parser has to keep that byte until the next Feed.
    parser.Feed(Bytes{0xE0, 0x7F, 0x03, 0xE1}, replies, readings);
    EXPECT_TRUE(parser.readingsOnly());
    parser.Feed(Bytes{0x05, 0x00, 0xF9, 2, 3}, replies, readings);
    // The version report in this chunk is a real reply, which ends readingsOnly.
    EXPECT_FALSE(parser.readingsOnly());
    EXPECT_EQ(readings, (std::vector<AnalogReading>{{0, 0x1FF}, {1, 5}}));
    EXPECT_EQ(replies.size(), 1U);

    // A network board that reports but answers nothing is lost as a silent one is.
    LinkMachine machine(10000ms);
    machine.Opened(0ms, LinkMachine::Kind::Network, true);
    Bytes sent;
    // Reports keep coming every 500 ms while the questions stay unanswered. The bound leaves time
    // for the silence to run out and a Tick to notice it; readings() holds just the last chunk's
    // reading, 0x10 + 5 × 128 = 0x290.
    for (auto now = 0ms; now <= LinkMachine::kSilent + LinkMachine::kAskEvery; now += 500ms) {
        machine.Heard(now, Bytes{0xE0, 0x10, 0x05});
        EXPECT_EQ(machine.readings(), (std::vector<AnalogReading>{{0, 0x290}}));
        if (machine.Tick(now, {}, sent).lost)
            break;
    }
    EXPECT_TRUE(machine.lost());
    EXPECT_NE(sent.size(), 0U) << "it was asked";
}

}  // namespace
}  // namespace dorvane::firmata
