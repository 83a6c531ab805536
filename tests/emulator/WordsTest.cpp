#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Words.h"

namespace {

using dorvane::emulator::PinReading;
using dorvane::emulator::Words;
using dorvane::firmata::Driver;

constexpr PinReading kLow{.output = true};
constexpr PinReading kHigh{.output = true, .value = 1};
constexpr PinReading Pwm(int duty) { return {.output = true, .pwm = true, .value = static_cast<std::uint8_t>(duty)}; }

struct WordsRow {
    const char* name;
    std::vector<std::pair<int, PinReading>> pins;
    std::vector<std::string> lines;
};

// The shield's output A (direction 12, PWM 3, brake 9) and output C on a two-inputs bridge
// (in1 7, in2 8, enable 5); button 1 on pin 4.
dorvane::firmata::BoardConfig Wiring()
{
    dorvane::firmata::BoardConfig wiring;
    wiring.outputs[0] = {.driver = Driver::DirectionPwm, .pwm = 3, .direction = 12, .brake = 9};
    wiring.outputs[2] = {.driver = Driver::TwoInputs, .pwm = 5, .brake = {}, .in1 = 7, .in2 = 8};
    wiring.buttons[0] = 4;
    return wiring;
}

class WordsTest : public ::testing::TestWithParam<WordsRow> {};

TEST_P(WordsTest, SaysWhatThePinsDo)
{
    Words words(Wiring());
    // Every wired pin an output, low, as a board brick's set-up leaves them.
    for (int pin : {12, 3, 9, 7, 8, 5, 4})
        words.Change(pin, kLow);
    words.Take();
    for (const auto& [pin, reading] : GetParam().pins)
        words.Change(pin, reading);
    EXPECT_EQ(words.Take(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WordsTest,
    ::testing::Values(
        WordsRow{"forward",
                 {{12, kHigh}, {3, Pwm(146)}},
                 {"output A (left): forward at 57%  [direction pin 12 high, power pin 3 PWM 146/255, brake pin 9 low]"}},
        // analogWrite(255) is a plain high with the timer disconnected: full power all the same.
        WordsRow{"backward at a steady high",
                 {{3, kHigh}},
                 {"output A (left): backward at 100%  [direction pin 12 low, power pin 3 high, brake pin 9 low]"}},
        WordsRow{"brake over PWM",
                 {{3, Pwm(200)}, {9, kHigh}},
                 {"output A (left): stopped, brake on  [direction pin 12 low, power pin 3 PWM 200/255, brake pin 9 high]"}},
        WordsRow{"two inputs forward",
                 {{7, kHigh}, {5, Pwm(64)}},
                 {"output C (right): forward at 25%  [in1 pin 7 high, in2 pin 8 low, enable pin 5 PWM 64/255]"}},
        WordsRow{"two inputs both high",
                 {{7, kHigh}, {8, kHigh}, {5, Pwm(255)}},
                 {"output C (right): stopped, braked by both inputs high  [in1 pin 7 high, in2 pin 8 high, enable pin 5 PWM 255/255]"}},
        WordsRow{"enable pin back to an input",
                 {{5, PinReading{}}},
                 {"output C (right): not driven (its enable pin is no output)  [in1 pin 7 low, in2 pin 8 low, enable pin 5 input]"}},
        WordsRow{"button and other pins",
                 {{4, kHigh}, {13, kHigh}, {2, kHigh}, {10, Pwm(128)}},
                 {"button 1 (pin 4): high", "pin 10: PWM 128/255 (50%)", "pins 2, 13: high"}},
        WordsRow{"a change back within one slice says nothing", {{12, kHigh}, {12, kLow}}, {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The L293D shield's M1 on output A and M4 on output C: the register's pins are told by the
// byte it latched, not edge by edge as a shift goes out.
TEST(ShieldWordsTest, SaysWhatTheLatchedByteDoes)
{
    Words words(dorvane::firmata::ParseBoardConfig(
        "[A]\ndriver = l293d-shield\nmotor = M1\n[C]\ndriver = l293d-shield\nmotor = M4\n", "l293d.conf"));
    EXPECT_EQ(words.Wiring(), (std::vector<std::string>{"output A (left): PWM pin 11, latch pin 12, clock pin 4, data pin 8, enable pin 7",
                                                         "output C (right): PWM pin 5, latch pin 12, clock pin 4, data pin 8, enable pin 7"}));
    for (int pin : {12, 4, 8, 7, 11, 5})
        words.Change(pin, kLow);
    words.Take();
    words.Change(11, Pwm(146));
    EXPECT_EQ(words.Take(), (std::vector<std::string>{
                                "output A (left): running at 57%, M1's directions never latched  [power pin 11 PWM 146/255, "
                                "enable pin 7 low, shift register not latched yet]"}));
    for (int bit = 0; bit < 8; ++bit) {
        words.Change(4, kHigh);
        words.Change(8, kHigh);
        words.Change(4, kLow);
    }
    EXPECT_EQ(words.Take(), std::vector<std::string>{}) << "shifting alone shows nothing";
    words.Shifted(0x44);
    EXPECT_EQ(words.Take(), (std::vector<std::string>{
                                "output A (left): forward at 57%  [power pin 11 PWM 146/255, enable pin 7 low, shift register 01000100]",
                                "output C (right): stopped  [power pin 5 low, enable pin 7 low, shift register 01000100]"}));
    words.Change(5, Pwm(255));
    words.Shifted(0x40);
    EXPECT_EQ(words.Take(), (std::vector<std::string>{
                                "output A (left): stopped, both of M1's bits off  [power pin 11 PWM 146/255, enable pin 7 low, shift register 01000000]",
                                "output C (right): backward at 100%  [power pin 5 PWM 255/255, enable pin 7 low, shift register 01000000]"}));
}

}  // namespace

namespace {

// An I2C motor shield's M1 (PWM 8, IN2 9, IN1 10) as output C, its chip watched on the bus: an
// output told from the chip's channels, each time they change what it does.
TEST(ChipWordsTest, TellsAShieldsMotorFromItsChannels)
{
    dorvane::firmata::BoardConfig wiring;
    wiring.outputs[2].driver = Driver::Pca9685;
    wiring.outputs[2].motor = 1;
    Words words(wiring);
    words.Change(18, kLow);
    words.Take();
    words.WatchChip(0x60);
    words.ChannelChange(0x60, 10, 4096);
    words.ChannelChange(0x60, 8, 2338);
    EXPECT_EQ(words.Take(), (std::vector<std::string>{
                                "output C (right): forward at 57%  [sda pin 18 low, scl pin 19 input]"}));
    words.ChannelChange(0x60, 3, 4096);  // another motor's channel: C says nothing new
    EXPECT_EQ(words.Take(), std::vector<std::string>{});
    words.ChannelChange(0x60, 8, 0);
    words.ChannelChange(0x60, 10, 0);
    EXPECT_EQ(words.Take(), (std::vector<std::string>{"output C (right): stopped, released  [sda pin 18 low, scl pin 19 input]"}));
    words.ChannelChange(0x60, 9, 4096);
    EXPECT_EQ(words.Take(), (std::vector<std::string>{"output C (right): stopped, braked  [sda pin 18 low, scl pin 19 input]"}));

    // A wiring whose chip no one watches says so.
    wiring.outputs[2].address = 0x41;
    Words unwatched(wiring);
    unwatched.Change(18, kHigh);
    EXPECT_EQ(unwatched.Take(), (std::vector<std::string>{"output C (right): no PCA9685 answers at 0x41  [sda pin 18 high, scl pin 19 input]"}));
}

}  // namespace
