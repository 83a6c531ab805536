#include <array>
#include <string>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// The shield's own pins: its 74HC595, whose output enable is active low, and each motor's PWM.
constexpr ShiftRegisterPins kRegister{.latch = 12, .clock = 4, .data = 8};
constexpr std::uint8_t kEnable = 7;

struct ShieldMotor {
    std::uint8_t pwm;
    std::uint8_t a;  // the register's bit that turns it forward
    std::uint8_t b;  // and backward
};
constexpr std::array<ShieldMotor, 4> kMotors{{{11, 2, 3}, {3, 1, 4}, {6, 5, 7}, {5, 0, 6}}};

const ShieldMotor& MotorOf(const OutputPins& pins) { return kMotors.at(pins.motor - 1U); }

// One motor of the L293D motor shield (M1 to M4): an L293D half of which the
// shield's 74HC595 sets the inputs, with the PWM on the L293D's enable. Every
// output on the shield shares the register's byte, which MotorBoard keeps and
// shifts out. Off lets go of both inputs as well as the PWM, so that a motor
// at rest holds no direction; a turn lets go of the old direction's bit, and
// the byte goes out, before the new one is set, so that no byte ever has both.
class L293dShieldDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::L293dShield; }
    std::string_view Name() const override { return "l293d-shield"; }

    std::span<const DriverKey> Keys() const override
    {
        static constexpr std::array<DriverKey, 1> kKeys{{
            {"motor", DriverKey::Kind::Motor, PinMode::Pwm, true, false,
             [](OutputPins& p, std::uint16_t v) {
                 p.motor = static_cast<std::uint8_t>(v);
                 p.pwm = kMotors.at(v - 1U).pwm;
             }},
        }};
        return kKeys;
    }

    std::vector<FixedPin> FixedPins(const OutputPins& pins) const override
    {
        return {{kRegister.latch, PinMode::Output, "shield latch", "driver", true},
                {kRegister.clock, PinMode::Output, "shield clock", "driver", true},
                {kRegister.data, PinMode::Output, "shield data", "driver", true},
                {kEnable, PinMode::Output, "shield enable", "driver", true},
                {pins.pwm, PinMode::Pwm, "pwm", "motor", false}};
    }

    std::optional<ShiftRegisterPins> ShiftRegister(const OutputPins&) const override { return kRegister; }

    std::vector<PinRole> Roles(const OutputPins& pins) const override
    {
        return {{"PWM", pins.pwm}, {"latch", kRegister.latch}, {"clock", kRegister.clock}, {"data", kRegister.data},
                {"enable", kEnable}};
    }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        out.Analog(pins.pwm, 0);
        out.Level(kEnable, false);
        BothOff(pins, out);
    }

    void LetGo(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Shift(drive.direction == Turning::Forward ? MotorOf(pins).b : MotorOf(pins).a, false);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Shift(drive.direction == Turning::Forward ? MotorOf(pins).a : MotorOf(pins).b, true);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override { out.Analog(pins.pwm, drive.duty); }

    void Off(const OutputPins& pins, const Drive&, PinWrites& out) const override
    {
        out.Analog(pins.pwm, 0);
        BothOff(pins, out);
    }

    void Stop(const OutputPins& pins, PinWrites& out) const override { SetUp(pins, out); }

    // The failsafe's own stop shifts out a byte of all bits off; the enable stays low to hold it.
    void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>& hold) const override
    {
        power.push_back({pins.pwm, static_cast<std::uint8_t>(PinMode::Pwm), 0});
        hold.push_back({kEnable, static_cast<std::uint8_t>(PinMode::Output), 0});
    }

private:
    // Both of the motor's bits off, its two inputs low.
    static void BothOff(const OutputPins& pins, PinWrites& out)
    {
        out.Shift(MotorOf(pins).a, false);
        out.Shift(MotorOf(pins).b, false);
    }
};

// The driver's words: what its pins say the motor does.
class L293dShieldDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins& pins, const PinLookup& pin) const override
    {
        const InputSeen power = pin(pins.pwm);
        const InputSeen enable = pin(kEnable);
        const std::string motor = "M" + std::to_string(pins.motor);
        if (!power.driven)
            return "not driven (its PWM pin is no output)";
        if (power.duty == 0)
            return "stopped";
        const auto latched = pin(kRegister.latch).latched;
        if (!latched)
            return "running at " + Percent(power.duty) + ", " + motor + "'s directions never latched";
        if (!enable.driven || enable.duty)
            return "stopped, the shift register's outputs off (its enable pin not low)";
        const bool a = (*latched >> MotorOf(pins).a) & 1;
        const bool b = (*latched >> MotorOf(pins).b) & 1;
        if (a && b)
            return "stopped, braked by both of " + motor + "'s bits";
        if (!a && !b)
            return "stopped, both of " + motor + "'s bits off";
        return std::string(a ? "forward" : "backward") + " at " + Percent(power.duty);
    }
};

}  // namespace

const OutputDriver& L293dShield()
{
    static const L293dShieldDriver driver;
    return driver;
}

const DriverWords& L293dShieldWords()
{
    static const L293dShieldDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
