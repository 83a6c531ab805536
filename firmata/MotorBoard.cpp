#include "firmata/MotorBoard.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace dorvane::firmata {

namespace {

void Append(Bytes& out, const Bytes& message) { out.insert(out.end(), message.begin(), message.end()); }

}  // namespace

std::uint8_t PowerDuty(std::int16_t level)
{
    static constexpr std::array<std::uint8_t, kMaxPowerLevel + 1> kDuty{64, 91, 119, 146, 173, 200, 228, 255};
    return kDuty.at(static_cast<std::size_t>(level));
}

std::vector<PinState> StopState(const BoardConfig& wiring)
{
    constexpr auto kPwm = static_cast<std::uint8_t>(PinMode::Pwm);
    constexpr auto kOutput = static_cast<std::uint8_t>(PinMode::Output);
    std::vector<PinState> stop;
    for (const OutputPins& pins : wiring.outputs) {
        if (pins.driver != Driver::None)
            stop.push_back({pins.pwm, kPwm, 0});
    }
    for (const OutputPins& pins : wiring.outputs) {
        if (pins.driver == Driver::DirectionPwm && pins.brake) {
            stop.push_back({*pins.brake, kOutput, 1});
        } else if (pins.driver == Driver::TwoInputs) {
            stop.push_back({pins.in1, kOutput, 0});
            stop.push_back({pins.in2, kOutput, 0});
        }
    }
    for (const auto& pin : wiring.buttons) {
        if (pin)
            stop.push_back({*pin, kOutput, 0});
    }
    return stop;
}

std::vector<PinValue> StopPairs(const BoardConfig& wiring)
{
    std::vector<PinValue> pairs;
    for (const PinState& pin : StopState(wiring))
        pairs.push_back({pin.pin, static_cast<std::uint16_t>(pin.value)});
    return pairs;
}

MotorBoard::MotorBoard(BoardConfig config) : config_(std::move(config)) {}

bool MotorBoard::Level(std::uint8_t pin) const { return (levels_[pin / 8] >> (pin % 8)) & 1; }

void MotorBoard::SetLevel(std::uint8_t pin, bool high)
{
    const auto bit = static_cast<std::uint8_t>(1U << (pin % 8));
    levels_[pin / 8] = high ? levels_[pin / 8] | bit : levels_[pin / 8] & ~bit;
}

void MotorBoard::SendChangedPorts(Bytes& out)
{
    for (std::size_t port = 0; port < kPorts; ++port) {
        if (levels_[port] != sent_[port])
            Append(out, DigitalPort(static_cast<std::uint8_t>(port), levels_[port]));
        sent_[port] = levels_[port];
    }
}

Bytes MotorBoard::Setup()
{
    outputs_ = {};
    levels_ = {};
    Bytes out;
    for (const PinUse& use : config_.uses)
        Append(out, SetPinMode(use.pin, use.mode));
    for (const OutputPins& pins : config_.outputs) {
        if (pins.driver == Driver::None)
            continue;
        Append(out, AnalogWrite(pins.pwm, 0));
        if (pins.driver == Driver::DirectionPwm) {
            SetLevel(pins.direction, true);
            if (pins.brake)
                SetLevel(*pins.brake, true);
        } else {
            SetLevel(pins.in1, true);
        }
    }
    // Every port that holds one of our pins goes out, so that button pins and
    // low levels are set too, whatever the board held before.
    sent_ = levels_;
    for (const PinUse& use : config_.uses) {
        if (use.mode == PinMode::Output)
            sent_[use.pin / 8] = static_cast<std::uint8_t>(~levels_[use.pin / 8]);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Restore()
{
    const auto wanted = outputs_;
    const auto levels = levels_;
    Bytes out = Setup();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Named one{};
        one[i] = true;
        Append(out, Power(one, wanted[i].power));
        if (wanted[i].direction == Turning::Backward)
            Append(out, Turn(one, Turning::Backward));
        if (wanted[i].on)
            Append(out, On(one));
    }
    for (const auto& pin : config_.buttons) {
        if (pin && (levels[*pin / 8] >> (*pin % 8) & 1U))
            SetLevel(*pin, true);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::SetUpStopped()
{
    const auto before = outputs_;
    Bytes out = Setup();
    for (std::size_t i = 0; i < outputs_.size(); ++i)
        outputs_[i].power = before[i].power;
    return out;
}

std::vector<PinState> MotorBoard::Expected() const
{
    std::vector<PinState> expected;
    for (const PinUse& use : config_.uses) {
        PinState state{use.pin, static_cast<std::uint8_t>(use.mode), 0};
        if (use.mode == PinMode::Pwm) {
            for (std::size_t i = 0; i < outputs_.size(); ++i) {
                if (config_.outputs[i].driver != Driver::None && config_.outputs[i].pwm == use.pin && outputs_[i].on)
                    state.value = PowerDuty(outputs_[i].power);
            }
        } else {
            state.value = Level(use.pin);
        }
        expected.push_back(state);
    }
    return expected;
}

Bytes MotorBoard::Turn(const Named& outputs, Turning direction)
{
    const bool forward = direction == Turning::Forward;
    Bytes out;
    // A two-inputs bridge first lets go of the input that is high, and only then
    // raises the other, so the two never drive the motor against each other.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const OutputPins& pins = config_.outputs[i];
        if (outputs[i] && outputs_[i].direction != direction && pins.driver == Driver::TwoInputs)
            SetLevel(forward ? pins.in2 : pins.in1, false);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || outputs_[i].direction == direction)
            continue;
        outputs_[i].direction = direction;
        const OutputPins& pins = config_.outputs[i];
        if (pins.driver == Driver::DirectionPwm)
            SetLevel(pins.direction, forward);
        else if (pins.driver == Driver::TwoInputs)
            SetLevel(forward ? pins.in1 : pins.in2, true);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Forward(const Named& outputs) { return Turn(outputs, Turning::Forward); }

Bytes MotorBoard::Backward(const Named& outputs) { return Turn(outputs, Turning::Backward); }

Bytes MotorBoard::On(const Named& outputs)
{
    Bytes out;
    // Brakes come off before any PWM starts.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const OutputPins& pins = config_.outputs[i];
        if (outputs[i] && !outputs_[i].on && pins.brake)
            SetLevel(*pins.brake, false);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || std::exchange(outputs_[i].on, true))
            continue;
        if (config_.outputs[i].driver != Driver::None)
            Append(out, AnalogWrite(config_.outputs[i].pwm, PowerDuty(outputs_[i].power)));
    }
    return out;
}

Bytes MotorBoard::Off(const Named& outputs)
{
    Bytes out;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || !std::exchange(outputs_[i].on, false))
            continue;
        const OutputPins& pins = config_.outputs[i];
        if (pins.driver == Driver::None)
            continue;
        Append(out, AnalogWrite(pins.pwm, 0));
        if (pins.brake)
            SetLevel(*pins.brake, true);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Power(const Named& outputs, std::int16_t level)
{
    if (level < 0 || level > kMaxPowerLevel)
        throw std::out_of_range("power level " + std::to_string(level) + " is not 0 to " + std::to_string(kMaxPowerLevel));
    Bytes out;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || std::exchange(outputs_[i].power, level) == level)
            continue;
        if (outputs_[i].on && config_.outputs[i].driver != Driver::None)
            Append(out, AnalogWrite(config_.outputs[i].pwm, PowerDuty(level)));
    }
    return out;
}

Bytes MotorBoard::Button(std::int16_t button)
{
    Bytes out;
    if (button < 1 || button > kButtonCount)
        return out;
    if (const auto pin = config_.buttons[button - 1]) {
        SetLevel(*pin, !Level(*pin));
        SendChangedPorts(out);
    }
    return out;
}

Bytes MotorBoard::StopBytes() const
{
    Bytes out;
    auto levels = levels_;
    // Every port with a brake or a button pin goes out, whatever was sent before.
    std::array<bool, kPorts> resend{};
    const auto set = [&](std::uint8_t pin, bool high) {
        const auto bit = static_cast<std::uint8_t>(1U << (pin % 8));
        levels[pin / 8] = high ? levels[pin / 8] | bit : levels[pin / 8] & ~bit;
        resend[pin / 8] = true;
    };
    for (const OutputPins& pins : config_.outputs) {
        if (pins.driver == Driver::None)
            continue;
        Append(out, AnalogWrite(pins.pwm, 0));
        if (pins.brake)
            set(*pins.brake, true);
    }
    // A horn or a relay on a button's pin is stopped too.
    for (const auto& pin : config_.buttons) {
        if (pin)
            set(*pin, false);
    }
    for (std::size_t port = 0; port < kPorts; ++port) {
        if (resend[port] || levels[port] != sent_[port])
            Append(out, DigitalPort(static_cast<std::uint8_t>(port), levels[port]));
    }
    return out;
}

Bytes MotorBoard::StopAll()
{
    Bytes out = StopBytes();
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        outputs_[i].on = false;
        const OutputPins& pins = config_.outputs[i];
        if (pins.driver != Driver::None && pins.brake)
            SetLevel(*pins.brake, true);
    }
    for (const auto& pin : config_.buttons) {
        if (pin)
            SetLevel(*pin, false);
    }
    sent_ = levels_;
    return out;
}

}  // namespace dorvane::firmata
