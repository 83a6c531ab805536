#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata::drivers {

namespace {

// A servo pulse of 544 µs or more is a width in µs; below it an angle.
constexpr std::uint16_t kShortestPulse = 544;
constexpr std::uint16_t kLongestPulse = 2400;
// The Servo library keeps its limits in 4 µs steps from 544 and 2400, as one
// signed byte each: a lower limit past 1056 or an upper one under 1888 would
// wrap. The limits sent are the output's pulses widened to at least these.
constexpr std::uint16_t kLowerLimitAtMost = 1000;
constexpr std::uint16_t kUpperLimitAtLeast = 2000;

// A continuous-rotation servo on one signal pin, in Firmata's servo mode:
// stopped at its stop pulse, running at stop ± range × duty / 255, so that its
// speed follows the power level as a PWM duty does.
class ServoDriver final : public OutputDriver {
public:
    Driver Id() const override { return Driver::Servo; }
    std::string_view Name() const override { return "servo"; }

    std::span<const DriverKey> Keys() const override
    {
        using Kind = DriverKey::Kind;
        static constexpr std::array<DriverKey, 4> kKeys{{
            {"pin", Kind::Pin, PinMode::Servo, true, false, [](OutputPins& p, std::uint16_t v) { p.pwm = static_cast<std::uint8_t>(v); }},
            {"stop", Kind::Microseconds, PinMode::Servo, false, false, [](OutputPins& p, std::uint16_t v) { p.stopUs = v; },
             kShortestPulse, kLongestPulse},
            {"range", Kind::Microseconds, PinMode::Servo, false, false, [](OutputPins& p, std::uint16_t v) { p.rangeUs = v; }, 1,
             (kLongestPulse - kShortestPulse) / 2},
            {"reversed", Kind::Flag, PinMode::Servo, false, false, [](OutputPins& p, std::uint16_t v) { p.reversed = v != 0; }},
        }};
        return kKeys;
    }

    std::string Problem(const OutputPins& pins) const override
    {
        if (pins.stopUs - pins.rangeUs >= kShortestPulse && pins.stopUs + pins.rangeUs <= kLongestPulse)
            return {};
        return "stop " + std::to_string(pins.stopUs) + " \u00b1 range " + std::to_string(pins.rangeUs) + " \u00b5s leaves a servo's " +
               std::to_string(kShortestPulse) + " to " + std::to_string(kLongestPulse) + " \u00b5s";
    }

    std::vector<PinRole> Roles(const OutputPins& pins) const override { return {{"servo", pins.pwm}}; }

    void SetUp(const OutputPins& pins, PinWrites& out) const override
    {
        out.Message(ServoConfig(pins.pwm, std::min<std::uint16_t>(pins.stopUs - pins.rangeUs, kLowerLimitAtMost),
                                std::max<std::uint16_t>(pins.stopUs + pins.rangeUs, kUpperLimitAtLeast)));
        out.Analog(pins.pwm, pins.stopUs);
    }

    void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const override
    {
        if (drive.duty)
            Run(pins, drive, out);
    }

    void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const override { out.Analog(pins.pwm, Pulse(pins, drive)); }

    void Off(const OutputPins& pins, const Drive&, PinWrites& out) const override { out.Analog(pins.pwm, pins.stopUs); }

    void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>&) const override
    {
        power.push_back({pins.pwm, static_cast<std::uint8_t>(PinMode::Servo), pins.stopUs});
    }

    static std::uint16_t Pulse(const OutputPins& pins, const Drive& drive)
    {
        const auto offset = static_cast<int>(std::lround(pins.rangeUs * drive.duty / 255.0));
        const bool up = (drive.direction == Turning::Forward) != pins.reversed;
        return static_cast<std::uint16_t>(pins.stopUs + (up ? offset : -offset));
    }
};

// The driver's words: what its pins say the motor does.
class ServoDriverWords final : public DriverWords {
public:
    std::string Motion(const OutputPins& pins, const PinLookup& pin) const override
    {
        const InputSeen signal = pin(pins.pwm);
        if (!signal.driven)
            return "not driven (its pin is no output)";
        if (signal.pulseUs == 0)
            return "servo pulses, not measured";
        const int offset = signal.pulseUs - pins.stopUs;
        const int percent = (std::abs(offset) * 100 + pins.rangeUs / 2) / pins.rangeUs;
        if (percent == 0)
            return "stopped (" + std::to_string(signal.pulseUs) + " \u00b5s)";
        const bool forward = (offset > 0) != pins.reversed;
        return std::string(forward ? "forward" : "backward") + " at " + std::to_string(std::min(percent, 100)) + "% (" +
               std::to_string(signal.pulseUs) + " \u00b5s)";
    }
};

}  // namespace

const OutputDriver& Servo()
{
    static const ServoDriver driver;
    return driver;
}

const DriverWords& ServoWords()
{
    static const ServoDriverWords words;
    return words;
}

}  // namespace dorvane::firmata::drivers
