/*
 * Turns a motor's direction and duty into writes for a direction pin, a PWM pin and an optional
 * brake pin, and reads the same pins back as words. Neither class keeps state: each call works
 * from the OutputPins it is given. SetUp and Off leave the duty at 0 and the brake on, so a
 * running motor needs Engage for its direction, Release for its brake and Run for its duty.
 */
#include <array>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// One direction pin and one PWM pin per motor (the Arduino motor shield's
// L298P), with an optional brake held high while the output is off. The
// direction pin is left as it stands on a stop: with its PWM at 0 it moves nothing.
class DirectionPwmDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::DirectionPwm; }
    std::string_view Name() const override { return "direction-pwm"; }

    std::span<const DriverKey> Keys() const override
    {
        using Kind = DriverKey::Kind;
        // Static, because the returned span only points at the array and must outlive the call.
        static constexpr std::array<DriverKey, 3> kKeys{{
            {"direction", Kind::Pin, PinMode::Output, true, false,
             [](OutputPins& p, std::uint16_t v) { p.direction = static_cast<std::uint8_t>(v); }},
            {"pwm", Kind::Pin, PinMode::Pwm, true, false, [](OutputPins& p, std::uint16_t v) { p.pwm = static_cast<std::uint8_t>(v); }},
            {"brake", Kind::Pin, PinMode::Output, false, false,
             [](OutputPins& p, std::uint16_t v) { p.brake = static_cast<std::uint8_t>(v); }},
        }};
        return kKeys;
    }

    std::vector<PinRole> Roles(const OutputPins& pins) const override
    {
        std::vector<PinRole> roles{{"direction", pins.direction}, {"PWM", pins.pwm}};
        if (pins.brake)
            roles.push_back({"brake", *pins.brake});
        return roles;
    }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        // The duty drops to 0 first, so the direction level changes with the output off.
        out.Analog(pins.pwm, 0);
        out.Level(pins.direction, true);
        if (pins.brake)
            out.Level(*pins.brake, true);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        out.Level(pins.direction, drive.direction == Turning::Forward);
    }

    void Release(const OutputPins& pins, PinWrites& out) const override
    {
        // Without this a later Run would raise the duty against a brake that is still on.
        if (pins.brake)
            out.Level(*pins.brake, false);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override { out.Analog(pins.pwm, drive.duty); }

    void Off(const OutputPins& pins, const Drive&, PinWrites& out) const override
    {
        // Power goes before the brake comes on, so the two never work against each other.
        out.Analog(pins.pwm, 0);
        if (pins.brake)
            out.Level(*pins.brake, true);
    }

    void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>& hold) const override
    {
        // The duty of 0 goes into power and the brake's high level into hold; the direction pin is
        // in neither.
        power.push_back({pins.pwm, static_cast<std::uint8_t>(PinMode::Pwm), 0});
        if (pins.brake)
            hold.push_back({*pins.brake, static_cast<std::uint8_t>(PinMode::Output), 1});
    }
};

// The driver's words: what its pins say the motor does.
class DirectionPwmDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins& pins, const PinLookup& pin) const override
    {
        const InputSeen power = pin(pins.pwm);
        const InputSeen direction = pin(pins.direction);
        if (!power.driven)
            return "not driven (its PWM pin is no output)";
        // Tested before the duty, so a brake pin that is high reads as stopped even with a duty of
        // 200.
        if (pins.brake && pin(*pins.brake).driven && pin(*pins.brake).duty)
            return "stopped, brake on";
        if (power.duty == 0)
            return "stopped";
        if (!direction.driven)
            return "running at " + Percent(power.duty) + ", its direction pin no output";
        // High is forward, as Engage writes it.
        return std::string(direction.duty ? "forward" : "backward") + " at " + Percent(power.duty);
    }
};

}  // namespace

const OutputDriver& DirectionPwm()
{
    // Built on the first call and shared by every caller after it.
    static const DirectionPwmDriver driver;
    return driver;
}

const DriverWords& DirectionPwmWords()
{
    static const DirectionPwmDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
