#include <algorithm>
#include <array>
#include <string>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// The PCA9685's registers.
constexpr std::uint8_t kMode1 = 0x00;
constexpr std::uint8_t kMode1AutoIncrement = 0x20;
constexpr std::uint8_t kMode1Sleep = 0x10;
constexpr std::uint8_t kFirstChannel = 0x06;  // channel n's ON_L, ON_H, OFF_L, OFF_H at 0x06 + 4n
constexpr std::uint8_t kAllOffHigh = 0xFD;  // ALL_LED_OFF_H
constexpr std::uint8_t kPreScale = 0xFE;
constexpr std::uint8_t kFullBit = 0x10;  // bit 4 of ON_H: full on; of OFF_H: full off, which wins
constexpr std::uint16_t kCounts = 4096;

// 1.6 kHz, as the shield's makers run its motors, sits just past the chip's fastest
// (prescale 3, 1526 Hz); a prescale is round(25 MHz / (4096 f)) - 1.
constexpr unsigned kOscillatorHz = 25'000'000;
constexpr unsigned kMotorHz = 1600;
constexpr std::uint8_t kPrescaleLeast = 3;
constexpr std::uint8_t kMotorPrescale =
    std::max<unsigned>((kOscillatorHz + kCounts * kMotorHz / 2) / (kCounts * kMotorHz) - 1, kPrescaleLeast);

// A motor's channels on the common shield, M1 to M4.
struct Channels {
    std::uint8_t pwm, in1, in2;
};
constexpr std::array<Channels, 4> kMotors{{{8, 10, 9}, {13, 11, 12}, {2, 4, 3}, {7, 5, 6}}};

const Channels& ChannelsOf(const OutputPins& pins) { return kMotors.at(pins.motor - 1); }

// The 12-bit count of a PWM duty 0-255; 0 and 4096 are the full off and full on bits.
std::uint16_t Count(std::uint8_t duty) { return static_cast<std::uint16_t>((duty * kCounts + 127) / 255); }

// The duty 0-255 of a share in 4096ths, as the other drivers' words show a PWM pin's.
std::uint8_t DutyOf(std::uint16_t share)
{
    return static_cast<std::uint8_t>(std::min<unsigned>((share * 255U + kCounts / 2) / kCounts, 255));
}

std::string Hex(std::uint8_t address)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[address >> 4], kDigits[address & 0xF]};
}

// One motor of an I2C motor shield: a PCA9685 whose channels drive a TB6612's PWM, IN1 and IN2
// inputs, written over Firmata's I2C messages. IN1 on, IN2 off forward, the reverse backward,
// with the duty on the PWM channel; stopped, all three are off and the motor released. A
// turn lets the input it leaves go off before the other comes on, so that the two never drive
// the bridge against each other. Every stop, the failsafe's too, leaves all three off.
//
// A chip that several outputs share is set up by the first of them alone (OutputPins'
// setsUpChip): a second set-up would turn off what the first output's set-up left on.
class Pca9685ShieldDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::Pca9685; }
    std::string_view Name() const override { return "pca9685-shield"; }

    std::span<const DriverKey> Keys() const override
    {
        using Kind = DriverKey::Kind;
        static constexpr std::array<DriverKey, 4> kKeys{{
            {"motor", Kind::Motor, PinMode::I2c, true, false, [](OutputPins& p, std::uint16_t v) { p.motor = static_cast<std::uint8_t>(v); }},
            {"address", Kind::Address, PinMode::I2c, false, false,
             [](OutputPins& p, std::uint16_t v) { p.address = static_cast<std::uint8_t>(v); }},
            {"sda", Kind::Pin, PinMode::I2c, false, true, [](OutputPins& p, std::uint16_t v) { p.sda = static_cast<std::uint8_t>(v); },
             0, 0, kUnoSda},
            {"scl", Kind::Pin, PinMode::I2c, false, true, [](OutputPins& p, std::uint16_t v) { p.scl = static_cast<std::uint8_t>(v); },
             0, 0, kUnoScl},
        }};
        return kKeys;
    }

    // Stacked shields each have an address of their own.
    bool SameShield(const OutputPins& pins, const OutputPins& other) const override { return pins.address == other.address; }

    std::vector<PinRole> Roles(const OutputPins& pins) const override { return {{"sda", pins.sda}, {"scl", pins.scl}}; }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        if (!pins.setsUpChip)
            return;
        out.Message(I2cConfig());
        // The prescale is written only while the oscillator sleeps, and every channel is off
        // then; waking it leaves them so.
        Write(pins, {kMode1, kMode1Sleep | kMode1AutoIncrement}, out);
        Write(pins, {kPreScale, kMotorPrescale}, out);
        Write(pins, {kMode1, kMode1AutoIncrement}, out);
        Write(pins, {kAllOffHigh, kFullBit}, out);
    }

    // A running output's input lets go before the other comes on.
    // A running output's input lets go before the other comes on, its duty kept.
    void LetGo(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        if (drive.duty)
            Motor(pins, drive.duty, false, false, out);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        if (drive.duty)
            Run(pins, drive, out);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        const bool forward = drive.direction == Turning::Forward;
        Motor(pins, drive.duty, drive.duty && forward, drive.duty && !forward, out);
    }

    // Off releases the motor, both inputs off: it coasts, as the shield's own RELEASE does.
    void Off(const OutputPins& pins, const Drive&, PinWrites& out) const override { Motor(pins, 0, false, false, out); }

    void StopState(const OutputPins&, std::vector<PinState>&, std::vector<PinState>&) const override {}

    // The chip's channels all off in one write: what a failsafe can make of a silence.
    void StopWrites(const OutputPins& pins, std::vector<I2cWrite>& writes) const override
    {
        writes.push_back({pins.address, {kAllOffHigh, kFullBit}});
    }

private:
    static void Write(const OutputPins& pins, std::vector<std::uint8_t> data, PinWrites& out)
    {
        out.Message(I2cRequestWrite({pins.address, std::move(data)}));
    }

    // A channel's four registers, on for `count` of each 4096: 0 full off, 4096 full on.
    static void AppendChannel(std::vector<std::uint8_t>& data, std::uint16_t count)
    {
        if (count == 0)
            data.insert(data.end(), {0, 0, 0, kFullBit});
        else if (count >= kCounts)
            data.insert(data.end(), {0, kFullBit, 0, 0});
        else
            data.insert(data.end(), {0, 0, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)});
    }

    // A motor's three channels, which lie side by side on the shield, in one write: the chip
    // changes its outputs at the write's end, all three at once.
    static void Motor(const OutputPins& pins, std::uint8_t duty, bool in1, bool in2, PinWrites& out)
    {
        const Channels& c = ChannelsOf(pins);
        const std::uint8_t first = std::min({c.pwm, c.in1, c.in2});
        std::vector<std::uint8_t> data{static_cast<std::uint8_t>(kFirstChannel + 4 * first)};
        for (std::uint8_t channel = first; channel < first + 3; ++channel)
            AppendChannel(data, channel == c.pwm ? Count(duty) : (channel == c.in1 ? in1 : in2) ? kCounts : 0);
        Write(pins, std::move(data), out);
    }
};

// The driver's words: what its pins say the motor does.
class Pca9685ShieldDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins&, const PinLookup&) const override { return "on a PCA9685 the board does not show"; }

    std::string Motion(const OutputPins& pins, const PinLookup&, const ChannelLookup& channel) const override
    {
        const Channels& c = ChannelsOf(pins);
        const auto pwm = channel(pins.address, c.pwm);
        const auto in1 = channel(pins.address, c.in1);
        const auto in2 = channel(pins.address, c.in2);
        if (!pwm || !in1 || !in2)
            return "no PCA9685 answers at " + Hex(pins.address);
        const bool high1 = *in1 == kCounts;
        const bool high2 = *in2 == kCounts;
        if (!high1 && !high2)
            return "stopped, released";
        if (high1 && high2)
            return "stopped, braked by both inputs on";
        if (*pwm == 0)
            return "stopped, braked";
        return std::string(high1 ? "forward" : "backward") + " at " + Percent(DutyOf(*pwm));
    }
};

}  // namespace

const OutputDriver& Pca9685Shield()
{
    static const Pca9685ShieldDriver driver;
    return driver;
}

const DriverWords& Pca9685ShieldWords()
{
    static const Pca9685ShieldDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
