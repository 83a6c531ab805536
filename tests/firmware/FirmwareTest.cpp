// The firmware's logic on a fake Uno: the bytes it answers, and what it does to the pins, with
// the clock passed in.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/DorvaneFirmata/Firmware.h"

namespace dorvane::firmware {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text.empty() ? "(none)" : text;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr int kFloating = -1;
constexpr int kHigh = 255;

// An Uno as the Arduino core drives it: pins 0 and 1 the serial line's, PWM on 3, 5, 6, 9, 10
// and 11, A0-A5 on 14-19, servos on 2-13, I2C on A4 and A5. A pin is seen as a motor driver would see it:
// floating while an input, else its duty, a high level counting as 255; a servo by its pulse.
class FakeUno : public Board {
public:
    static constexpr std::uint8_t kPins = 20;

    struct Call {
        enum Kind { Output, Input, Level, Pwm, Attach, Servo, Detach } kind;
        int pin;
        int value;
        bool operator==(const Call&) const = default;
    };

    std::uint8_t Abilities(std::uint8_t pin) const override
    {
        if (pin <= 1 || pin >= kPins)
            return 0;
        std::uint8_t abilities = kCanDrive;
        if (pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11)
            abilities |= kCanPwm;
        if (pin >= 14)
            abilities |= kCanAnalog;
        else
            abilities |= kCanServo;
        if (pin == 18 || pin == 19)
            abilities |= kCanI2c;
        return abilities;
    }
    std::uint8_t AnalogChannel(std::uint8_t pin) const override
    {
        return pin >= 14 && pin < kPins ? pin - 14 : kNoAnalogChannel;
    }
    void SetOutput(std::uint8_t pin, bool output) override
    {
        Check(pin);
        calls.push_back({output ? Call::Output : Call::Input, pin, 0});
        output_[pin] = output;
        if (!output)
            duty_[pin] = 0;
    }
    void WriteLevel(std::uint8_t pin, bool high) override
    {
        Check(pin);
        calls.push_back({Call::Level, pin, high});
        duty_[pin] = high ? kHigh : 0;
    }
    void WritePwm(std::uint8_t pin, std::uint8_t duty) override
    {
        Check(pin);
        EXPECT_TRUE(Abilities(pin) & kCanPwm) << "analogWrite on pin " << int(pin);
        calls.push_back({Call::Pwm, pin, duty});
        duty_[pin] = duty;
    }
    bool AttachServo(std::uint8_t pin, std::uint16_t us) override
    {
        Check(pin);
        EXPECT_TRUE(Abilities(pin) & kCanServo) << "a servo on pin " << int(pin);
        EXPECT_EQ(pulse_[pin], 0) << "attached twice on pin " << int(pin);
        calls.push_back({Call::Attach, pin, us});
        pulse_[pin] = us;
        return true;
    }
    void WriteServo(std::uint8_t pin, std::uint16_t us) override
    {
        EXPECT_NE(pulse_[pin], 0) << "a pulse on pin " << int(pin) << " without a servo";
        calls.push_back({Call::Servo, pin, us});
        pulse_[pin] = us;
    }
    void DetachServo(std::uint8_t pin) override
    {
        EXPECT_NE(pulse_[pin], 0) << "detached pin " << int(pin) << " without a servo";
        calls.push_back({Call::Detach, pin, 0});
        pulse_[pin] = 0;
    }
    std::uint16_t ReadAnalog(std::uint8_t channel) override
    {
        EXPECT_LT(channel, 6) << "an Uno has A0 to A5";
        return channel < 6 ? analogIn[channel] : 0;
    }
    void StartI2c() override
    {
        EXPECT_FALSE(i2cOn) << "the bus started twice";
        i2cOn = true;
    }
    void WriteI2c(std::uint8_t address, const std::uint8_t* data, std::uint8_t length) override
    {
        EXPECT_TRUE(i2cOn) << "a write on a bus not started";
        i2c.push_back({address, Bytes(data, data + length)});
    }
    void Send(std::uint8_t byte) override { sent.push_back(byte); }

    int Seen(int pin) const { return output_[pin] ? duty_[pin] : kFloating; }
    // The servo pulse in µs on the pin, 0 without a servo.
    int Pulse(int pin) const { return pulse_[pin]; }
    bool Untouched(int pin) const
    {
        for (const Call& call : calls)
            if (call.pin == pin)
                return false;
        return true;
    }

    Bytes sent;
    std::vector<Call> calls;
    std::uint16_t analogIn[6] = {};  // what A0 to A5 read
    struct I2cWrite {
        int address;
        Bytes data;
        bool operator==(const I2cWrite&) const = default;
    };
    bool i2cOn = false;
    std::vector<I2cWrite> i2c;

private:
    void Check(std::uint8_t pin) const
    {
        EXPECT_LT(pin, kPins);
        EXPECT_TRUE(Abilities(pin) & kCanDrive) << "pin " << int(pin) << " belongs to the serial line";
    }

    bool output_[kPins] = {};
    int duty_[kPins] = {};
    int pulse_[kPins] = {};
};

// One Uno running the firmware from power-up, on a clock the test moves.
struct Rig {
    Rig()
    {
        firmware.Start();
        uno.sent.clear();
        uno.calls.clear();
    }
    void Send(const Bytes& bytes)
    {
        for (std::uint8_t byte : bytes)
            firmware.Receive(byte, now);
    }
    // What the board answers to `bytes`, and only that.
    Bytes Answer(const Bytes& bytes)
    {
        uno.sent.clear();
        Send(bytes);
        return uno.sent;
    }
    // Moves the clock on by `ms`, running the loop every millisecond on the way.
    void Wait(std::uint32_t ms)
    {
        for (std::uint32_t i = 0; i < ms; ++i)
            firmware.Tick(++now);
    }

    FakeUno uno;
    PinRecord pins[FakeUno::kPins];
    Firmware firmware{uno, pins};
    std::uint32_t now = 1000;
};

// The firmware's name and version as the firmware report carries them: 7-bit pairs per character.
Bytes FirmwareReport()
{
    Bytes report{0xF0, 0x79, 0x01, 0x02};
    for (char c : std::string("DorvaneFirmata"))
        report.insert(report.end(), {std::uint8_t(c), 0x00});
    report.push_back(0xF7);
    return report;
}

const Bytes kTripped{0xF0, 0x0A, 0x01, 0xF7};

struct StopPin {
    std::uint8_t pin;
    std::uint16_t value;
};

// What the failsafe holds after an Arm: its timeout, 0 when disarmed or refused, and the stop state it read.
Bytes ArmAnswer(std::uint16_t timeout, std::initializer_list<StopPin> stop = {})
{
    Bytes answer{0xF0, 0x0A, 0x02, std::uint8_t(timeout & 0x7F), std::uint8_t(timeout >> 7)};
    for (const StopPin& pin : stop)
        answer.insert(answer.end(), {pin.pin, std::uint8_t(pin.value & 0x7F), std::uint8_t(pin.value >> 7)});
    answer.push_back(0xF7);
    return answer;
}

Bytes Arm(std::uint16_t timeout, std::initializer_list<StopPin> stop = {})
{
    Bytes arm{0xF0, 0x0A, 0x00, std::uint8_t(timeout & 0x7F), std::uint8_t(timeout >> 7)};
    for (const StopPin& pin : stop)
        arm.insert(arm.end(), {pin.pin, std::uint8_t(pin.value & 0x7F), std::uint8_t(pin.value >> 7)});
    arm.push_back(0xF7);
    return arm;
}

// An Arm carrying `count` pairs, each stopping pin 3, or the answer to it.
Bytes ArmWithPairs(int count, std::uint8_t kind = 0x00)
{
    Bytes arm{0xF0, 0x0A, kind, 0x74, 0x03};
    for (int i = 0; i < count; ++i)
        arm.insert(arm.end(), {3, 0, 0});
    arm.push_back(0xF7);
    return arm;
}
const Bytes kOverlongSysex = Join({{0xF0, 0x79}, Bytes(300, 0x01), {0xF7}});

TEST(FirmwareStartTest, DrivesEveryPinAsStandardFirmataDoesThenAnnouncesItself)
{
    FakeUno uno;
    PinRecord pins[FakeUno::kPins];
    Firmware firmware(uno, pins);
    firmware.Start();

    EXPECT_EQ(Hex(uno.sent), Hex(Join({{0xF9, 0x02, 0x05}, FirmwareReport()})));
    EXPECT_TRUE(uno.Untouched(0) && uno.Untouched(1)) << "the serial line's pins are the UART's";
    for (int pin = 2; pin < 14; ++pin)
        EXPECT_EQ(uno.Seen(pin), 0) << "pin " << pin << " an output, low";
    for (int pin = 14; pin < 20; ++pin)
        EXPECT_EQ(uno.Seen(pin), kFloating) << "pin " << pin << " an analog input";
    for (const auto& call : uno.calls)
        EXPECT_NE(call.kind, FakeUno::Call::Pwm) << "no timer drives pin " << call.pin;
    // Low before the output driver turns on: the pin never drives what it held as an input.
    std::vector<FakeUno::Call> seen;
    for (const auto& call : uno.calls)
        if (call.pin == 12)
            seen.push_back(call);
    EXPECT_EQ(seen, (std::vector<FakeUno::Call>{{FakeUno::Call::Level, 12, 0}, {FakeUno::Call::Output, 12, 0}}));
}

struct Exchange {
    std::string name;
    Bytes sent;
    Bytes answer;
};

void PrintTo(const Exchange& row, std::ostream* out) { *out << row.name << ": " << Hex(row.sent); }

class ExchangeTest : public ::testing::TestWithParam<Exchange> {};

TEST_P(ExchangeTest, AnsweredWhole)
{
    Rig rig;
    EXPECT_EQ(Hex(rig.Answer(GetParam().sent)), Hex(GetParam().answer));
}

// The same bytes over several turns of the loop, the clock moving between them, split at every byte.
TEST_P(ExchangeTest, AnsweredSplitAtEveryByte)
{
    const Bytes& sent = GetParam().sent;
    for (std::size_t split = 1; split < sent.size(); ++split) {
        Rig rig;
        const Bytes answer = Join({rig.Answer(Bytes(sent.begin(), sent.begin() + split)),
                                   (rig.Wait(20), rig.Answer(Bytes(sent.begin() + split, sent.end())))});
        EXPECT_EQ(Hex(answer), Hex(GetParam().answer)) << "split after byte " << split;
    }
}

const Bytes kDigitalPin{0x00, 0x01, 0x01, 0x01, 0x04, 0x0E, 0x7F};
const Bytes kPwmPin{0x00, 0x01, 0x01, 0x01, 0x03, 0x08, 0x04, 0x0E, 0x7F};
const Bytes kAnalogPin{0x00, 0x01, 0x01, 0x01, 0x02, 0x0A, 0x7F};
const Bytes kI2cPin{0x00, 0x01, 0x01, 0x01, 0x02, 0x0A, 0x06, 0x01, 0x7F};
const Bytes kSerialPin{0x7F};

INSTANTIATE_TEST_SUITE_P(Firmata, ExchangeTest, ::testing::Values(
    Exchange{"Version", {0xF9}, {0xF9, 0x02, 0x05}},
    Exchange{"FirmwareReport", {0xF0, 0x79, 0xF7}, FirmwareReport()},
    Exchange{"Capabilities", {0xF0, 0x6B, 0xF7},
             Join({{0xF0, 0x6C}, kSerialPin, kSerialPin, kDigitalPin, kPwmPin, kDigitalPin, kPwmPin, kPwmPin,
                   kDigitalPin, kDigitalPin, kPwmPin, kPwmPin, kPwmPin, kDigitalPin, kDigitalPin, kAnalogPin,
                   kAnalogPin, kAnalogPin, kAnalogPin, kI2cPin, kI2cPin, {0xF7}})},
    Exchange{"AnalogMapping", {0xF0, 0x69, 0xF7},
             Join({{0xF0, 0x6A}, Bytes(14, 0x7F), {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}})},
    // Pin states at power-up, as StandardFirmata answers them.
    Exchange{"PinStateOutputAtStart", {0xF0, 0x6D, 0x03, 0xF7}, {0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    Exchange{"PinStateAnalogAtStart", {0xF0, 0x6D, 0x0E, 0xF7}, {0xF0, 0x6E, 0x0E, 0x02, 0x00, 0xF7}},
    Exchange{"PinStateSerialPin", {0xF0, 0x6D, 0x00, 0xF7}, {0xF0, 0x6E, 0x00, 0x00, 0x00, 0xF7}},
    Exchange{"PinStateBeyondTheBoard", {0xF0, 0x6D, 0x14, 0xF7}, {0xF0, 0x6E, 0x14, 0xF7}},
    Exchange{"PinStateWithoutPin", {0xF0, 0x6D, 0xF7}, {}},
    // The value in as few 7-bit bytes as it needs: 127 in one, 128 in two, 16384 in three.
    Exchange{"PinStateOneByte", {0xF4, 0x03, 0x03, 0xE3, 0x7F, 0x00, 0xF0, 0x6D, 0x03, 0xF7},
             {0xF0, 0x6E, 0x03, 0x03, 0x7F, 0xF7}},
    Exchange{"PinStateTwoBytes", {0xF4, 0x03, 0x03, 0xE3, 0x00, 0x01, 0xF0, 0x6D, 0x03, 0xF7},
             {0xF0, 0x6E, 0x03, 0x03, 0x00, 0x01, 0xF7}},
    Exchange{"PinStateThreeBytes", {0xF4, 0x03, 0x03, 0xF0, 0x6F, 0x03, 0x00, 0x00, 0x01, 0xF7, 0xF0, 0x6D, 0x03, 0xF7},
             {0xF0, 0x6E, 0x03, 0x03, 0x00, 0x00, 0x01, 0xF7}},
    Exchange{"PinStateAfterPortWrite", {0xF4, 0x0C, 0x01, 0x91, 0x10, 0x00, 0xF0, 0x6D, 0x0C, 0xF7},
             {0xF0, 0x6E, 0x0C, 0x01, 0x01, 0xF7}},
    Exchange{"PinStateAfterSinglePinWrite", {0xF5, 0x0D, 0x01, 0xF0, 0x6D, 0x0D, 0xF7},
             {0xF0, 0x6E, 0x0D, 0x01, 0x01, 0xF7}},
    Exchange{"PinStateNewModeStartsAtZero", {0xF4, 0x03, 0x03, 0xE3, 0x2D, 0x01, 0xF4, 0x03, 0x01, 0xF0, 0x6D, 0x03, 0xF7},
             {0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    Exchange{"ModeAPinCannotTakeIsIgnored", {0xF4, 0x04, 0x03, 0xF4, 0x03, 0x02, 0xF0, 0x6D, 0x04, 0xF7, 0xF0, 0x6D, 0x03, 0xF7},
             {0xF0, 0x6E, 0x04, 0x01, 0x00, 0xF7, 0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    // A servo's pin state is the value last written to it, as StandardFirmata holds it.
    Exchange{"PinStateServo", {0xF4, 0x09, 0x04, 0xE9, 0x5C, 0x0B, 0xF0, 0x6D, 0x09, 0xF7},
             {0xF0, 0x6E, 0x09, 0x04, 0x5C, 0x0B, 0xF7}},
    Exchange{"ServoConfigOnAnAnalogPinIgnored", {0xF0, 0x70, 0x0E, 0x68, 0x07, 0x50, 0x0F, 0xF7, 0xF0, 0x6D, 0x0E, 0xF7},
             {0xF0, 0x6E, 0x0E, 0x02, 0x00, 0xF7}},
    // What it reads and ignores, the version question after it still answered.
    Exchange{"UnknownSysexIgnored", {0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF9}, {0xF9, 0x02, 0x05}},
    Exchange{"ReportTogglesAndSamplingIgnored", {0xC0, 0x01, 0xD0, 0x01, 0xF0, 0x7A, 0x13, 0x00, 0xF7, 0xF9},
             {0xF9, 0x02, 0x05}},
    Exchange{"EmptySysexIgnored", {0xF0, 0xF7, 0xF9}, {0xF9, 0x02, 0x05}},
    Exchange{"DataWithoutCommandIgnored", {0x05, 0x06, 0xF9}, {0xF9, 0x02, 0x05}},
    Exchange{"CommandByteCutsASysexShort", {0xF0, 0x6D, 0xF9, 0x03, 0xF7}, {0xF9, 0x02, 0x05}},
    Exchange{"CommandByteCutsAMessageShort", {0xF4, 0x03, 0xF0, 0x6D, 0x03, 0xF7}, {0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    Exchange{"OverlongSysexIgnored", Join({kOverlongSysex, {0xF9}}), {0xF9, 0x02, 0x05}},
    // What overflowed is that sysex's alone: the next is read and answered whole.
    Exchange{"ArmAfterAnOverlongSysex", Join({kOverlongSysex, Arm(500, {{3, 0}})}), ArmAnswer(500, {{3, 0}})},
    Exchange{"PinStateAfterAnOverlongSysex", Join({kOverlongSysex, {0xF0, 0x6D, 0x03, 0xF7}}),
             {0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    Exchange{"ArmAfterAnOverlongArm", Join({ArmWithPairs(40), Arm(500, {{3, 0}})}), Join({ArmAnswer(0), ArmAnswer(500, {{3, 0}})})},
    Exchange{"PinStateAfterAnOverlongSysexCutShort", Join({{0xF0, 0x79}, Bytes(300, 0x01), {0xF0, 0x6D, 0x03, 0xF7}}),
             {0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}},
    Exchange{"HostsTrippedIsNoArm", {0xF0, 0x0A, 0x01, 0xF7}, {}},
    // Arm: what it holds, the timeout 0 when it disarms or is malformed.
    Exchange{"Arm", Arm(500, {{3, 0}, {9, 1}}), ArmAnswer(500, {{3, 0}, {9, 1}})},
    Exchange{"ArmLongestTimeout", Arm(16383, {{3, 16383}}), ArmAnswer(16383, {{3, 16383}})},
    Exchange{"ArmWithoutPins", Arm(100), ArmAnswer(100)},
    Exchange{"ArmTimeoutZeroDisarms", Arm(0, {{3, 0}}), ArmAnswer(0)},
    Exchange{"ArmLastPinOfTheBoard", Arm(500, {{19, 0}}), ArmAnswer(500, {{19, 0}})},
    Exchange{"ArmPinBeyondTheBoard", Arm(500, {{3, 0}, {20, 0}}), ArmAnswer(0)},
    Exchange{"ArmThirtyTwoPairs", ArmWithPairs(32), ArmWithPairs(32, 0x02)},
    Exchange{"ArmThirtyThreePairs", ArmWithPairs(33), ArmAnswer(0)},
    Exchange{"ArmOddPair", {0xF0, 0x0A, 0x00, 0x74, 0x03, 0x03, 0x00, 0xF7}, ArmAnswer(0)},
    Exchange{"ArmHalfATimeout", {0xF0, 0x0A, 0x00, 0x74, 0xF7}, ArmAnswer(0)},
    Exchange{"ArmNoTimeout", {0xF0, 0x0A, 0x00, 0xF7}, ArmAnswer(0)},
    // The I2C pins as StandardFirmata answers for them, in I2C mode by the mode or by I2C_CONFIG.
    Exchange{"PinStateI2c", {0xF4, 0x12, 0x06, 0xF0, 0x6D, 0x12, 0xF7}, {0xF0, 0x6E, 0x12, 0x06, 0x00, 0xF7}},
    Exchange{"I2cConfigTakesItsPins", {0xF0, 0x78, 0x00, 0x00, 0xF7, 0xF0, 0x6D, 0x13, 0xF7}, {0xF0, 0x6E, 0x13, 0x06, 0x00, 0xF7}},
    Exchange{"I2cModeOnAPlainPinIgnored", {0xF4, 0x0C, 0x06, 0xF0, 0x6D, 0x0C, 0xF7}, {0xF0, 0x6E, 0x0C, 0x01, 0x00, 0xF7}},
    Exchange{"I2cWriteAnswersNothing", {0xF0, 0x78, 0x00, 0x00, 0xF7, 0xF0, 0x76, 0x60, 0x00, 0x7D, 0x01, 0x10, 0x00, 0xF7}, {}},
    // The stop writes: what it holds, none for a list it cannot hold whole.
    Exchange{"StopWrites", {0xF0, 0x0A, 0x03, 0x60, 0x02, 0x7D, 0x01, 0x10, 0x00, 0x40, 0x01, 0x00, 0x00, 0xF7},
             {0xF0, 0x0A, 0x04, 0x60, 0x02, 0x7D, 0x01, 0x10, 0x00, 0x40, 0x01, 0x00, 0x00, 0xF7}},
    Exchange{"NoStopWrites", {0xF0, 0x0A, 0x03, 0xF7}, {0xF0, 0x0A, 0x04, 0xF7}},
    Exchange{"StopWriteCutShort", {0xF0, 0x0A, 0x03, 0x60, 0x02, 0x7D, 0x01, 0x10, 0xF7}, {0xF0, 0x0A, 0x04, 0xF7}},
    Exchange{"StopWriteTooLong", {0xF0, 0x0A, 0x03, 0x60, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}, {0xF0, 0x0A, 0x04, 0xF7}},
    Exchange{"FiveStopWrites", Join({{0xF0, 0x0A, 0x03}, Bytes{0x60, 0x00}, Bytes{0x61, 0x00}, Bytes{0x62, 0x00}, Bytes{0x63, 0x00},
                                     Bytes{0x64, 0x00}, {0xF7}}),
             {0xF0, 0x0A, 0x04, 0xF7}},
    Exchange{"HostsStopWritesAnswerIsNoList", {0xF0, 0x0A, 0x04, 0x60, 0x00, 0xF7}, {}}),
    [](const auto& info) { return info.param.name; });

class PinTest : public ::testing::Test {
protected:
    Rig rig;
};

// I2C_REQUEST's writes as StandardFirmata makes them: each byte from two 7-bit bytes, in one
// transaction, once I2C_CONFIG started the bus; reads and 10-bit addresses are not made.
TEST_F(PinTest, I2cWritesGoOutWholeOnceTheBusIsOn)
{
    using I2cWrite = FakeUno::I2cWrite;
    const Bytes write{0xF0, 0x76, 0x60, 0x00, 0x06, 0x00, 0x00, 0x00, 0x5B, 0x01, 0x0A, 0x00, 0xF7};
    rig.Send(write);
    EXPECT_TRUE(rig.uno.i2c.empty()) << "the bus is not on yet";
    rig.Send({0xF0, 0x78, 0x00, 0x00, 0xF7, 0xF0, 0x78, 0x00, 0x00, 0xF7});
    EXPECT_TRUE(rig.uno.i2cOn);
    rig.Send(write);
    rig.Send({0xF0, 0x76, 0x60, 0x08, 0x00, 0x00, 0x04, 0x00, 0xF7});  // a read of 4 bytes
    rig.Send({0xF0, 0x76, 0x60, 0x20, 0x06, 0x00, 0xF7});  // 10-bit address
    EXPECT_EQ(rig.uno.i2c, (std::vector<I2cWrite>{{0x60, {0x06, 0x00, 0xDB, 0x0A}}}));
    EXPECT_TRUE(rig.uno.Untouched(18) && rig.uno.Untouched(19)) << "the bus's lines are Wire's";
    // A system reset takes the pins back; the next I2C_CONFIG finds the bus as Wire left it.
    rig.Send({0xFF, 0xF0, 0x6D, 0x12, 0xF7});
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 0x12, 0xF7})), Hex({0xF0, 0x6E, 0x12, 0x02, 0x00, 0xF7}));
}

TEST_F(PinTest, PwmDrivesTheTimerOnlyInPwmMode)
{
    rig.Send({0xE3, 0x2D, 0x01});
    EXPECT_EQ(rig.uno.Seen(3), 0) << "an output pin at start: StandardFirmata ignores the duty";
    rig.Send({0xF4, 0x03, 0x03, 0xE3, 0x2D, 0x01});
    EXPECT_EQ(rig.uno.Seen(3), 173);
    rig.Send({0xF0, 0x6F, 0x03, 0x2C, 0x02, 0xF7});  // 300: full duty, as no timer goes past it
    EXPECT_EQ(rig.uno.Seen(3), 255);
    rig.Send({0xF4, 0x03, 0x01});
    EXPECT_EQ(rig.uno.Seen(3), 0) << "an output again: low, the timer let go";
    EXPECT_EQ(rig.uno.calls.back(), (FakeUno::Call{FakeUno::Call::Output, 3, 0}));
}

TEST_F(PinTest, PortMessageMovesOnlyItsOutputPins)
{
    // Port 1 is pins 8-15: 11 in PWM mode and 14 and 15, analog inputs, keep what they have.
    rig.Send({0xF4, 0x0B, 0x03, 0xEB, 0x0A, 0x00});
    rig.uno.calls.clear();
    rig.Send({0x91, 0x7F, 0x01});
    for (int pin : {8, 9, 10, 12, 13})
        EXPECT_EQ(rig.uno.Seen(pin), kHigh) << "pin " << pin;
    EXPECT_EQ(rig.uno.Seen(11), 10);
    EXPECT_EQ(rig.uno.Seen(14), kFloating);
    EXPECT_EQ(rig.uno.Seen(15), kFloating);
    EXPECT_TRUE(rig.uno.Untouched(11) && rig.uno.Untouched(14) && rig.uno.Untouched(15));
    rig.Send({0x90, 0x7F, 0x01});  // port 0: pins 0 and 1 are the UART's
    EXPECT_TRUE(rig.uno.Untouched(0) && rig.uno.Untouched(1));
    rig.Send({0x93, 0x7F, 0x01});  // a port the board lacks
    rig.Send({0xF4, 0x01, 0x01, 0xF4, 0x14, 0x01, 0xF5, 0x00, 0x01});
    EXPECT_TRUE(rig.uno.Untouched(0) && rig.uno.Untouched(1));
}

TEST_F(PinTest, SystemResetBringsBackThePinsOfPowerUp)
{
    rig.Send({0xF4, 0x03, 0x03, 0xE3, 0x2D, 0x01, 0xF4, 0x0E, 0x01, 0x91, 0x50, 0x00});
    ASSERT_EQ(rig.uno.Seen(3), 173);
    ASSERT_EQ(rig.uno.Seen(14), kHigh);
    ASSERT_EQ(rig.uno.Seen(12), kHigh);
    EXPECT_EQ(rig.Answer({0xFF}), Bytes{}) << "StandardFirmata announces nothing on a system reset";
    EXPECT_EQ(rig.uno.Seen(3), 0);
    EXPECT_EQ(rig.uno.Seen(12), 0);
    EXPECT_EQ(rig.uno.Seen(14), kFloating);
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 0x03, 0xF7})), Hex({0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}));
    rig.Send({0xE3, 0x2D, 0x01});
    EXPECT_EQ(rig.uno.Seen(3), 0) << "no pin in PWM mode after a reset";
}

// The Servo library's rule: a width in µs within the limits SERVO_CONFIG set, an angle below 544.
TEST_F(PinTest, ServoPulsesFollowTheServoLibrarysRule)
{
    using Call = FakeUno::Call;
    rig.Send({0xF0, 0x70, 0x09, 0x68, 0x07, 0x50, 0x0F, 0xF7});  // pin 9, 1000 to 2000 µs
    EXPECT_EQ(rig.uno.calls, (std::vector<Call>{{Call::Level, 9, 0}, {Call::Output, 9, 0}, {Call::Attach, 9, 1500}}));
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 0x09, 0xF7})), Hex({0xF0, 0x6E, 0x09, 0x04, 0x00, 0xF7}));
    struct Write {
        Bytes bytes;
        int pulse;
    };
    for (const Write& write : {Write{{0xE9, 0x50, 0x0F}, 2000}, Write{{0xE9, 0x70, 0x08}, 1136}, Write{{0xE9, 0x18, 0x11}, 2000},
                               Write{{0xE9, 0x0F, 0x07}, 1000}, Write{{0xE9, 0x5A, 0x00}, 1500}, Write{{0xE9, 0x00, 0x00}, 1000},
                               Write{{0xE9, 0x7F, 0x03}, 2000}}) {
        rig.Send(write.bytes);
        EXPECT_EQ(rig.uno.Pulse(9), write.pulse) << Hex(write.bytes);
    }
    rig.Send({0xF4, 0x09, 0x04});
    EXPECT_EQ(rig.uno.Pulse(9), 2000) << "servo mode again keeps the servo as it is";
    rig.Send({0xF4, 0x09, 0x03});
    EXPECT_EQ(rig.uno.Pulse(9), 0) << "PWM mode lets the servo go";
    rig.Send({0xF4, 0x0A, 0x04, 0xEA, 0x10, 0x02});  // pin 10 with the library's own limits: 272 is an angle
    EXPECT_EQ(rig.uno.Pulse(10), 544 + (2400 - 544) * 180 / 180);
    rig.Send({0xFF});
    EXPECT_EQ(rig.uno.Pulse(10), 0) << "a system reset detaches every servo";
    EXPECT_EQ(rig.uno.Seen(10), 0);
}

// Analog inputs report as StandardFirmata's do: each asked for, in pin order, every sampling
// interval, while its pin is in analog mode; a system reset ends them.
TEST(AnalogReportTest, TheInputsAskedForEverySamplingInterval)
{
    Rig rig;
    rig.uno.analogIn[0] = 512;
    rig.uno.analogIn[3] = 7;
    rig.uno.analogIn[1] = 900;
    rig.Send({0xF0, 0x7A, 0x74, 0x03, 0xF7, 0xC3, 0x01, 0xC0, 0x01});
    rig.Wait(1);
    EXPECT_EQ(Hex(rig.uno.sent), Hex({0xE0, 0x00, 0x04, 0xE3, 0x07, 0x00})) << "at once, A0 before A3";
    rig.uno.sent.clear();
    rig.uno.analogIn[0] = 1023;
    rig.Wait(499);
    EXPECT_EQ(rig.uno.sent, Bytes{}) << "not before 500 ms";
    rig.Wait(1);
    EXPECT_EQ(Hex(rig.uno.sent), Hex({0xE0, 0x7F, 0x07, 0xE3, 0x07, 0x00}));

    // Off for A3, and A0's pin made an output: nothing is read.
    rig.Send({0xC3, 0x00, 0xF4, 14, 0x01});
    rig.uno.sent.clear();
    rig.Wait(1000);
    EXPECT_EQ(rig.uno.sent, Bytes{});
    rig.Send({0xF4, 14, 0x02});
    rig.Wait(500);
    EXPECT_EQ(Hex(rig.uno.sent), Hex({0xE0, 0x7F, 0x07})) << "back in analog mode, it reports again";

    rig.Send({0xFF});
    rig.uno.sent.clear();
    rig.Wait(1000);
    EXPECT_EQ(rig.uno.sent, Bytes{}) << "after a system reset";
}

TEST(AnalogReportTest, NeverMoreOftenThanEveryTenMilliseconds)
{
    Rig rig;
    rig.Send({0xF0, 0x7A, 0x01, 0x00, 0xF7, 0xC1, 0x01});
    rig.Wait(100);
    EXPECT_EQ(rig.uno.sent.size(), 10U * 3);
    // Without the host's interval, StandardFirmata's 19 ms.
    Rig fresh;
    fresh.Send({0xC1, 0x01});
    fresh.Wait(190);
    EXPECT_EQ(fresh.uno.sent.size(), 10U * 3);
}

// Armed with 500 ms and a motor shield's stop state: PWM 3 and 11 at 0, brakes 9 and 8 on,
// direction 12 low. Driving: PWM at 173, brakes off, 12 forward.
class FailsafeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.Send({0xF4, 0x03, 0x03, 0xF4, 0x0B, 0x03, 0xF4, 0x0C, 0x01, 0xF4, 0x09, 0x01, 0xF4, 0x08, 0x01});
        ASSERT_EQ(Hex(rig.Answer(kArm)), Hex(ArmAnswer(500, {{3, 0}, {11, 0}, {9, 1}, {8, 1}, {12, 0}})));
        Drive();
    }

    void Drive() { rig.Send({0xE3, 0x2D, 0x01, 0xEB, 0x2D, 0x01, 0x91, 0x10, 0x00}); }

    bool Driving() const
    {
        return rig.uno.Seen(3) == 173 && rig.uno.Seen(11) == 173 && rig.uno.Seen(12) == kHigh &&
               rig.uno.Seen(9) == 0 && rig.uno.Seen(8) == 0;
    }
    bool Stopped() const
    {
        return rig.uno.Seen(3) == 0 && rig.uno.Seen(11) == 0 && rig.uno.Seen(12) == 0 && rig.uno.Seen(9) == kHigh &&
               rig.uno.Seen(8) == kHigh;
    }

    const Bytes kArm = Arm(500, {{3, 0}, {11, 0}, {9, 1}, {8, 1}, {12, 0}});
    Rig rig;
};

TEST_F(FailsafeTest, TripsOnceWhenTheHostIsQuietForTheTimeout)
{
    rig.uno.sent.clear();
    rig.Wait(499);
    EXPECT_TRUE(Driving()) << "499 ms of silence";
    EXPECT_EQ(rig.uno.sent, Bytes{});
    rig.Wait(1);
    EXPECT_TRUE(Stopped()) << "500 ms of silence";
    EXPECT_EQ(Hex(rig.uno.sent), Hex(kTripped));
    rig.uno.calls.clear();
    rig.Wait(10000);
    EXPECT_EQ(Hex(rig.uno.sent), Hex(kTripped)) << "reported once";
    EXPECT_TRUE(rig.uno.calls.empty()) << "applied once";
    // The board's record is the stop state, as the host's becomes.
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 0x03, 0xF7, 0xF0, 0x6D, 0x09, 0xF7})),
              Hex({0xF0, 0x6E, 0x03, 0x03, 0x00, 0xF7, 0xF0, 0x6E, 0x09, 0x01, 0x01, 0xF7}));
}

TEST_F(FailsafeTest, AppliesTheStopInTheHostsOrderSkippingPinsNotDriven)
{
    // Pin 14 an analog input and pin 4 an output: the stop raises 4 and leaves 14 alone.
    ASSERT_EQ(Hex(rig.Answer(Arm(500, {{11, 0}, {14, 1}, {9, 1}, {4, 1}, {3, 0}, {0, 1}}))),
              Hex(ArmAnswer(500, {{11, 0}, {14, 1}, {9, 1}, {4, 1}, {3, 0}, {0, 1}})));
    rig.uno.calls.clear();
    rig.Wait(500);
    using Call = FakeUno::Call;
    EXPECT_EQ(rig.uno.calls, (std::vector<Call>{{Call::Pwm, 11, 0}, {Call::Level, 9, 1}, {Call::Level, 4, 1},
                                                {Call::Pwm, 3, 0}}));
}

TEST_F(FailsafeTest, StopsAServoAtItsStopPulse)
{
    rig.Send({0xF0, 0x70, 0x0A, 0x68, 0x07, 0x50, 0x0F, 0xF7, 0xEA, 0x50, 0x0F});
    ASSERT_EQ(rig.uno.Pulse(10), 2000);
    ASSERT_EQ(Hex(rig.Answer(Arm(500, {{3, 0}, {10, 1520}}))), Hex(ArmAnswer(500, {{3, 0}, {10, 1520}})));
    rig.Wait(500);
    EXPECT_EQ(rig.uno.Pulse(10), 1520);
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 0x0A, 0xF7})), Hex({0xF0, 0x6E, 0x0A, 0x04, 0x70, 0x0B, 0xF7}));
}

// A PWM chip on I2C: its stop writes made on the trip, after the pins; held until a reset.
TEST_F(FailsafeTest, TurnsAChipsChannelsOffWithItsStopWrites)
{
    using I2cWrite = FakeUno::I2cWrite;
    const Bytes writes{0xF0, 0x0A, 0x03, 0x60, 0x02, 0x7D, 0x01, 0x10, 0x00, 0x40, 0x02, 0x7D, 0x01, 0x10, 0x00, 0xF7};
    rig.Send({0xF0, 0x78, 0x00, 0x00, 0xF7});
    ASSERT_EQ(Hex(rig.Answer(writes)), Hex(Join({{0xF0, 0x0A, 0x04}, Bytes(writes.begin() + 3, writes.end())})));
    rig.Send(kArm);
    rig.uno.calls.clear();
    rig.Wait(500);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(rig.uno.i2c, (std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}, {0x40, {0xFD, 0x10}}}));
    EXPECT_EQ(rig.firmware.StopWriteCount(), 2);
    rig.Send({0xFF});
    EXPECT_EQ(rig.firmware.StopWriteCount(), 0) << "a system reset forgets them";
}

TEST_F(FailsafeTest, StopValuesBeyondAByteGiveFullDuty)
{
    ASSERT_EQ(Hex(rig.Answer(Arm(500, {{3, 300}, {12, 2}}))), Hex(ArmAnswer(500, {{3, 300}, {12, 2}})));
    rig.Wait(500);
    EXPECT_EQ(rig.uno.Seen(3), 255);
    EXPECT_EQ(rig.uno.Seen(12), kHigh);
}

class FeedTest : public FailsafeTest, public ::testing::WithParamInterface<Bytes> {};

// Any byte at all restarts the countdown, whatever it means or fails to mean.
TEST_P(FeedTest, AnyByteRestartsTheCountdown)
{
    rig.Wait(400);
    rig.Send(GetParam());
    rig.Wait(499);
    EXPECT_TRUE(Driving()) << "499 ms after " << Hex(GetParam());
    rig.Wait(1);
    EXPECT_TRUE(Stopped());
}

INSTANTIATE_TEST_SUITE_P(Bytes, FeedTest, ::testing::Values(
    Bytes{0xF9}, Bytes{0xF0, 0x01, 0xF7}, Bytes{0x05}, Bytes{0xF0}, Bytes{0xC0, 0x00}, Bytes{0xF0, 0x6D, 0x03, 0xF7},
    Bytes{0xF1}));

TEST_F(FailsafeTest, TripsAgainAfterEachSilence)
{
    rig.Wait(500);
    ASSERT_TRUE(Stopped());
    rig.Wait(3000);
    rig.uno.sent.clear();
    Drive();  // the host is back: its new command drives again
    ASSERT_TRUE(Driving());
    rig.Wait(499);
    EXPECT_TRUE(Driving());
    rig.Wait(1);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(Hex(rig.uno.sent), Hex(kTripped));
}

TEST_F(FailsafeTest, NewArmReplacesTimeoutAndStopWhole)
{
    ASSERT_EQ(Hex(rig.Answer(Arm(1000, {{11, 0}}))), Hex(ArmAnswer(1000, {{11, 0}})));
    rig.Wait(999);
    EXPECT_TRUE(Driving());
    rig.Wait(1);
    EXPECT_EQ(rig.uno.Seen(11), 0);
    EXPECT_EQ(rig.uno.Seen(3), 173) << "pin 3 was in the old stop state only";
    EXPECT_EQ(rig.uno.Seen(9), 0);
}

// Disarmed, a silence of any length changes nothing.
struct Disarming {
    std::string name;
    Bytes sent;
    Bytes answer;
};

void PrintTo(const Disarming& row, std::ostream* out) { *out << row.name; }

class DisarmTest : public FailsafeTest, public ::testing::WithParamInterface<Disarming> {};

TEST_P(DisarmTest, SilenceThenChangesNothing)
{
    EXPECT_EQ(Hex(rig.Answer(GetParam().sent)), Hex(GetParam().answer));
    Drive();
    rig.uno.sent.clear();
    rig.uno.calls.clear();
    rig.Wait(60000);
    EXPECT_EQ(rig.uno.sent, Bytes{});
    EXPECT_TRUE(rig.uno.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Failsafe, DisarmTest, ::testing::Values(
    Disarming{"TimeoutZero", Arm(0), ArmAnswer(0)},
    Disarming{"SystemReset", Bytes{0xFF, 0xF4, 0x03, 0x03, 0xF4, 0x0B, 0x03, 0xF4, 0x0C, 0x01, 0xF4, 0x09, 0x01,
                                   0xF4, 0x08, 0x01}, {}},
    Disarming{"MalformedArm", Arm(500, {{3, 0}, {77, 0}}), ArmAnswer(0)},
    Disarming{"OverlongArm", ArmWithPairs(40), ArmAnswer(0)}),
    [](const auto& info) { return info.param.name; });

// A motor shield's 74HC595 on latch 12, clock 4 and data 8: the bytes it latched from the
// levels the firmware wrote, each on a rising latch, the register shifted on each rising clock.
std::vector<int> Latched(const std::vector<FakeUno::Call>& calls)
{
    constexpr int kLatch = 12, kClock = 4, kData = 8;
    bool level[FakeUno::kPins] = {};
    int shifted = 0;
    std::vector<int> latched;
    for (const FakeUno::Call& call : calls) {
        if (call.kind != FakeUno::Call::Level)
            continue;
        const bool rose = call.value && !level[call.pin];
        level[call.pin] = call.value != 0;
        if (rose && call.pin == kClock)
            shifted = (shifted << 1 | level[kData]) & 0xFF;
        if (rose && call.pin == kLatch)
            latched.push_back(shifted);
    }
    return latched;
}

Bytes ShiftOut(int value) { return {0xF0, 0x0B, 12, 4, 8, std::uint8_t(value & 0x7F), std::uint8_t(value >> 7), 0xF7}; }

TEST_F(PinTest, ShiftsAByteOutMostSignificantBitFirstThenLatchesIt)
{
    EXPECT_EQ(rig.Answer(ShiftOut(0xC5)), Bytes{}) << "no answer";
    EXPECT_EQ(Latched(rig.uno.calls), std::vector<int>{0xC5});
    // The pins as digital writes would leave them, and as the host then believes them.
    EXPECT_EQ(Hex(rig.Answer({0xF0, 0x6D, 12, 0xF7, 0xF0, 0x6D, 4, 0xF7, 0xF0, 0x6D, 8, 0xF7})),
              Hex({0xF0, 0x6E, 12, 0x01, 0x01, 0xF7, 0xF0, 0x6E, 4, 0x01, 0x01, 0xF7, 0xF0, 0x6E, 8, 0x01, 0x01, 0xF7}));
    rig.uno.calls.clear();
    rig.Send(ShiftOut(0x02));
    EXPECT_EQ(Latched(rig.uno.calls), std::vector<int>{0x02});
    EXPECT_EQ(rig.uno.Seen(8), 0) << "data left at the last bit";
}

TEST_F(PinTest, ShiftOutOnAPinThatIsNoOutputIsIgnored)
{
    rig.Send({0xF4, 11, 0x03});
    rig.uno.calls.clear();
    for (const Bytes& shift : {Bytes{0xF0, 0x0B, 12, 4, 14, 0x05, 0x00, 0xF7}, Bytes{0xF0, 0x0B, 11, 4, 8, 0x05, 0x00, 0xF7},
                               Bytes{0xF0, 0x0B, 12, 4, 20, 0x05, 0x00, 0xF7}, Bytes{0xF0, 0x0B, 12, 4, 8, 0x05, 0xF7}})
        rig.Send(shift);
    EXPECT_TRUE(rig.uno.calls.empty());
}

// The shield's stop: the byte last shifted, cleared by the board itself; then its PWM pins at 0
// and its enable low, as armed.
class ShiftFailsafeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.Send({0xF4, 11, 0x03, 0xF4, 5, 0x03});
        ASSERT_EQ(Hex(rig.Answer(Arm(500, {{11, 0}, {5, 0}, {7, 0}}))), Hex(ArmAnswer(500, {{11, 0}, {5, 0}, {7, 0}})));
        rig.Send(ShiftOut(0x44));
        rig.Send({0xEB, 0x7F, 0x01, 0xE5, 0x7F, 0x01});
        rig.uno.calls.clear();
    }

    Rig rig;
};

TEST_F(ShiftFailsafeTest, ATripClearsTheRegisterThenAppliesTheStopState)
{
    rig.Wait(500);
    ASSERT_GE(rig.uno.calls.size(), 3U);
    using Call = FakeUno::Call;
    EXPECT_EQ(std::vector<Call>(rig.uno.calls.end() - 3, rig.uno.calls.end()),
              (std::vector<Call>{{Call::Pwm, 11, 0}, {Call::Pwm, 5, 0}, {Call::Level, 7, 0}}));
    EXPECT_EQ(Latched(rig.uno.calls), std::vector<int>{0x00});
    EXPECT_EQ(rig.uno.Seen(11), 0);
    EXPECT_EQ(rig.uno.Seen(5), 0);
    rig.uno.calls.clear();
    rig.Wait(5000);
    EXPECT_TRUE(rig.uno.calls.empty()) << "once";
}

TEST_F(ShiftFailsafeTest, ASystemResetForgetsTheRegister)
{
    rig.Send({0xFF, 0xF4, 11, 0x03});
    ASSERT_EQ(Hex(rig.Answer(Arm(500, {{11, 0}}))), Hex(ArmAnswer(500, {{11, 0}})));
    rig.uno.calls.clear();
    rig.Wait(500);
    EXPECT_EQ(rig.uno.calls, (std::vector<FakeUno::Call>{{FakeUno::Call::Pwm, 11, 0}}));
}

TEST(FailsafePowerUpTest, StartsDisarmed)
{
    Rig rig;
    rig.Send({0xF4, 0x03, 0x03, 0xE3, 0x2D, 0x01});
    rig.Wait(60000);
    EXPECT_EQ(rig.uno.Seen(3), 173);
    EXPECT_EQ(rig.uno.sent, Bytes{});
}

// Guards the countdown across millis() wrapping to 0, 49.7 days after power-up.
TEST(FailsafeClockTest, CountsAcrossTheClocksWrap)
{
    Rig rig;
    rig.now = 0xFFFFFF00;
    rig.Send({0xF4, 0x03, 0x03, 0xE3, 0x2D, 0x01});
    ASSERT_EQ(Hex(rig.Answer(Arm(500, {{3, 0}}))), Hex(ArmAnswer(500, {{3, 0}})));
    rig.Wait(499);
    EXPECT_EQ(rig.now, 499U - 0x100U);
    EXPECT_EQ(rig.uno.Seen(3), 173);
    rig.Wait(1);
    EXPECT_EQ(rig.uno.Seen(3), 0);
}

}  // namespace
}  // namespace dorvane::firmware
