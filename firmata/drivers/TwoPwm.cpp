#include <array>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// Two bridge inputs and no enable (L9110S, MX1508, DRV8833 in IN/IN mode):
// the speed is PWM on the input of the direction while the other is held low,
// both in PWM mode, where a duty of 0 is a plain low level.
//
// Fast decay, the motor coasting between pulses, rather than slow decay (the
// inverted duty on one input with the other high, braking between pulses):
// with slow decay a running output has an input held high and a duty of 255
// is standing still, so a PWM write of 0, the stop every other driver and the
// failsafe make, would run it at full speed; with fast decay every pin at 0 is
// off, whatever the output did, and a board that restarts with its pins low
// leaves the motor coasting.
class TwoPwmDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::TwoPwm; }
    std::string_view Name() const override { return "two-pwm"; }

    std::span<const DriverKey> Keys() const override
    {
        using Kind = DriverKey::Kind;
        static constexpr std::array<DriverKey, 2> kKeys{{
            {"in1", Kind::Pin, PinMode::Pwm, true, false, [](OutputPins& p, std::uint16_t v) { p.in1 = static_cast<std::uint8_t>(v); }},
            {"in2", Kind::Pin, PinMode::Pwm, true, false, [](OutputPins& p, std::uint16_t v) { p.in2 = static_cast<std::uint8_t>(v); }},
        }};
        return kKeys;
    }

    std::vector<PinRole> Roles(const OutputPins& pins) const override { return {{"in1", pins.in1}, {"in2", pins.in2}}; }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        out.Analog(pins.in1, 0);
        out.Analog(pins.in2, 0);
    }

    // A running output's input lets go before the other one takes the duty.
    void LetGo(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        if (drive.duty)
            out.Analog(drive.direction == Turning::Forward ? pins.in2 : pins.in1, 0);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        if (drive.duty)
            Run(pins, drive, out);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Analog(drive.direction == Turning::Forward ? pins.in1 : pins.in2, drive.duty);
    }

    void Off(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Analog(drive.direction == Turning::Forward ? pins.in1 : pins.in2, 0);
    }

    void Stop(const OutputPins& pins, PinWrites& out) const override { SetUp(pins, out); }

    void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>&) const override
    {
        constexpr auto kPwm = static_cast<std::uint8_t>(PinMode::Pwm);
        power.push_back({pins.in1, kPwm, 0});
        power.push_back({pins.in2, kPwm, 0});
    }
};

// The driver's words: what its pins say the motor does.
class TwoPwmDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins& pins, const PinLookup& pin) const override
    {
        const InputSeen in1 = pin(pins.in1);
        const InputSeen in2 = pin(pins.in2);
        if (!in1.driven || !in2.driven)
            return "not driven (an input pin is no output)";
        if (in1.duty && in2.duty)
            return "stopped, braked by both inputs";
        if (in1.duty || in2.duty)
            return std::string(in1.duty ? "forward" : "backward") + " at " + Percent(in1.duty ? in1.duty : in2.duty);
        return "stopped, both inputs low";
    }
};

}  // namespace

const OutputDriver& TwoPwm()
{
    static const TwoPwmDriver driver;
    return driver;
}

const DriverWords& TwoPwmWords()
{
    static const TwoPwmDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
