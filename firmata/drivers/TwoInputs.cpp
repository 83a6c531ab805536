#include <array>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// Two bridge inputs and an enable PWM per motor (L298N, L293D, TB6612): in1
// high forward, in2 high backward; the enable alone stops it. A TB6612's STBY
// pin, which stops both its motors while low, is high from the set-up and
// whenever an output starts; it and both inputs are low on every stop that
// stands for the program.
class TwoInputsDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::TwoInputs; }
    std::string_view Name() const override { return "two-inputs"; }

    std::span<const DriverKey> Keys() const override
    {
        using Kind = DriverKey::Kind;
        static constexpr std::array<DriverKey, 4> kKeys{{
            {"in1", Kind::Pin, PinMode::Output, true, false, [](OutputPins& p, std::uint16_t v) { p.in1 = static_cast<std::uint8_t>(v); }},
            {"in2", Kind::Pin, PinMode::Output, true, false, [](OutputPins& p, std::uint16_t v) { p.in2 = static_cast<std::uint8_t>(v); }},
            {"enable", Kind::Pin, PinMode::Pwm, true, false,
             [](OutputPins& p, std::uint16_t v) { p.pwm = static_cast<std::uint8_t>(v); }},
            {"standby", Kind::Pin, PinMode::Output, false, true,
             [](OutputPins& p, std::uint16_t v) { p.standby = static_cast<std::uint8_t>(v); }},
        }};
        return kKeys;
    }

    std::vector<PinRole> Roles(const OutputPins& pins) const override
    {
        std::vector<PinRole> roles{{"in1", pins.in1}, {"in2", pins.in2}, {"enable", pins.pwm}};
        if (pins.standby)
            roles.push_back({"standby", *pins.standby});
        return roles;
    }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        out.Analog(pins.pwm, 0);
        out.Level(pins.in1, true);
        if (pins.standby)
            out.Level(*pins.standby, true);
    }

    // The input that is high lets go first, and only then is the other
    // raised, so the two never drive the motor against each other.
    void LetGo(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Level(drive.direction == Turning::Forward ? pins.in2 : pins.in1, false);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Level(drive.direction == Turning::Forward ? pins.in1 : pins.in2, true);
    }

    void Release(const OutputPins& pins, PinWrites& out) const override
    {
        if (pins.standby)
            out.Level(*pins.standby, true);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override { out.Analog(pins.pwm, drive.duty); }

    void Off(const OutputPins& pins, const Drive&, PinWrites& out) const override { out.Analog(pins.pwm, 0); }

    // Both inputs low as well, as the failsafe leaves them: a bridge whose enable is wired high
    // on the board (a jumper, as on most L298N boards) stops only so.
    void Stop(const OutputPins& pins, PinWrites& out) const override
    {
        out.Analog(pins.pwm, 0);
        out.Level(pins.in1, false);
        out.Level(pins.in2, false);
        if (pins.standby)
            out.Level(*pins.standby, false);
    }

    void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>& hold) const override
    {
        constexpr auto kOutput = static_cast<std::uint8_t>(PinMode::Output);
        power.push_back({pins.pwm, static_cast<std::uint8_t>(PinMode::Pwm), 0});
        hold.push_back({pins.in1, kOutput, 0});
        hold.push_back({pins.in2, kOutput, 0});
        if (pins.standby)
            hold.push_back({*pins.standby, kOutput, 0});
    }
};

// The driver's words: what its pins say the motor does.
class TwoInputsDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins& pins, const PinLookup& pin) const override
    {
        const InputSeen power = pin(pins.pwm);
        const bool high1 = pin(pins.in1).driven && pin(pins.in1).duty;
        const bool high2 = pin(pins.in2).driven && pin(pins.in2).duty;
        if (!power.driven)
            return "not driven (its enable pin is no output)";
        if (power.duty == 0)
            return "stopped";
        if (pins.standby && !(pin(*pins.standby).driven && pin(*pins.standby).duty))
            return "stopped, standby low";
        if (high1 && high2)
            return "stopped, braked by both inputs high";
        if (high1 || high2)
            return std::string(high1 ? "forward" : "backward") + " at " + Percent(power.duty);
        return "stopped, both inputs low";
    }
};

}  // namespace

const OutputDriver& TwoInputs()
{
    static const TwoInputsDriver driver;
    return driver;
}

const DriverWords& TwoInputsWords()
{
    static const TwoInputsDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
