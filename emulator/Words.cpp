#include "emulator/Words.h"

#include <map>
#include <utility>

#include "core/DriveSettings.h"

namespace dorvane::emulator {
namespace {

std::string OutputName(std::size_t output)
{
    const DriveSettings defaults;
    std::string name = std::string("output ") + static_cast<char>('A' + output);
    if (static_cast<std::int32_t>(output) == defaults.LeftMotor)
        name += " (left)";
    else if (static_cast<std::int32_t>(output) == defaults.RightMotor)
        name += " (right)";
    return name;
}

}  // namespace

std::string Percent(std::uint8_t duty) { return std::to_string((duty * 100 + 127) / 255) + "%"; }

Words::Words(firmata::BoardConfig wiring) : wiring_(std::move(wiring)) {}

// "PWM 146/255", "high", "input".
std::string Words::State(int pin) const
{
    const PinReading& reading = pins_.at(pin);
    if (!reading.output)
        return "input";
    if (reading.pwm)
        return "PWM " + std::to_string(reading.value) + "/255";
    return reading.value ? "high" : "low";
}

std::string Words::Pin(int pin) const { return "pin " + std::to_string(pin) + " " + State(pin); }

std::string Words::OutputLine(std::size_t output) const
{
    const firmata::OutputPins& wired = wiring_.outputs[output];
    const PinReading& power = pins_.at(wired.pwm);
    std::string state;
    std::string pins;
    const auto turning = [&](const char* direction) {
        return std::string(direction) + " at " + Percent(power.Duty());
    };
    if (wired.driver == firmata::Driver::DirectionPwm) {
        const PinReading& direction = pins_.at(wired.direction);
        const bool braked = wired.brake && pins_.at(*wired.brake).output && pins_.at(*wired.brake).value;
        if (!power.output)
            state = "not driven (its PWM pin is no output)";
        else if (braked)
            state = "stopped, brake on";
        else if (power.Duty() == 0)
            state = "stopped";
        else if (!direction.output)
            state = "running at " + Percent(power.Duty()) + ", its direction pin no output";
        else
            state = turning(direction.value ? "forward" : "backward");
        pins = "direction " + Pin(wired.direction) + ", power " + Pin(wired.pwm);
        if (wired.brake)
            pins += ", brake " + Pin(*wired.brake);
    } else {
        const PinReading& in1 = pins_.at(wired.in1);
        const PinReading& in2 = pins_.at(wired.in2);
        const bool high1 = in1.output && in1.value;
        const bool high2 = in2.output && in2.value;
        if (!power.output)
            state = "not driven (its enable pin is no output)";
        else if (power.Duty() == 0)
            state = "stopped";
        else if (high1 && high2)
            state = "stopped, braked by both inputs high";
        else if (high1)
            state = turning("forward");
        else if (high2)
            state = turning("backward");
        else
            state = "stopped, both inputs low";
        pins = "in1 " + Pin(wired.in1) + ", in2 " + Pin(wired.in2) + ", enable " + Pin(wired.pwm);
    }
    return OutputName(output) + ": " + state + "  [" + pins + "]";
}

void Words::Change(int pin, PinReading reading)
{
    if (pin < 0 || pin >= kUnoPins || pins_[pin] == reading)
        return;
    pins_[pin] = reading;
    changed_[pin] = true;
}

std::vector<std::string> Words::Take()
{
    std::vector<std::string> lines;
    std::array<bool, kUnoPins> told{};
    for (std::size_t output = 0; output < kOutputCount; ++output) {
        const firmata::OutputPins& wired = wiring_.outputs[output];
        std::vector<int> pins;
        if (wired.driver == firmata::Driver::DirectionPwm)
            pins = {wired.direction, wired.pwm};
        else if (wired.driver == firmata::Driver::TwoInputs)
            pins = {wired.in1, wired.in2, wired.pwm};
        if (wired.driver == firmata::Driver::DirectionPwm && wired.brake)
            pins.push_back(*wired.brake);
        bool its = false;
        for (int pin : pins) {
            its = its || changed_[pin];
            told[pin] = true;
        }
        if (!its)
            continue;
        std::string line = OutputLine(output);
        if (line != shown_[output]) {
            shown_[output] = line;
            lines.push_back(std::move(line));
        }
    }
    for (std::size_t button = 0; button < kButtonCount; ++button) {
        if (!wiring_.buttons[button])
            continue;
        const int pin = *wiring_.buttons[button];
        told[pin] = true;
        if (changed_[pin])
            lines.push_back("button " + std::to_string(button + 1) + " (pin " + std::to_string(pin) + "): " + State(pin));
    }
    // Every other pin by its state, those of one state in one line: a firmware that
    // sets up all its pins at start says so in a line or two.
    std::map<std::string, std::vector<int>> byState;
    for (int pin = 0; pin < kUnoPins; ++pin) {
        if (!changed_[pin] || told[pin])
            continue;
        std::string state = State(pin);
        if (pins_[pin].output && pins_[pin].pwm)
            state += " (" + Percent(pins_[pin].value) + ")";
        byState[state].push_back(pin);
    }
    for (const auto& [state, pins] : byState) {
        std::string line = pins.size() == 1 ? "pin " : "pins ";
        for (std::size_t i = 0; i < pins.size(); ++i)
            line += (i ? ", " : "") + std::to_string(pins[i]);
        lines.push_back(line + ": " + state);
    }
    changed_ = {};
    return lines;
}

std::vector<std::string> Words::Wiring() const
{
    std::vector<std::string> lines;
    for (std::size_t output = 0; output < kOutputCount; ++output) {
        const firmata::OutputPins& pins = wiring_.outputs[output];
        std::string line = OutputName(output) + ": ";
        switch (pins.driver) {
        case firmata::Driver::None:
            continue;
        case firmata::Driver::DirectionPwm:
            line += "direction pin " + std::to_string(pins.direction) + ", PWM pin " + std::to_string(pins.pwm);
            if (pins.brake)
                line += ", brake pin " + std::to_string(*pins.brake);
            break;
        case firmata::Driver::TwoInputs:
            line += "in1 pin " + std::to_string(pins.in1) + ", in2 pin " + std::to_string(pins.in2) +
                    ", enable pin " + std::to_string(pins.pwm);
            break;
        }
        lines.push_back(std::move(line));
    }
    for (std::size_t button = 0; button < kButtonCount; ++button)
        if (wiring_.buttons[button])
            lines.push_back("button " + std::to_string(button + 1) + ": pin " +
                            std::to_string(*wiring_.buttons[button]));
    return lines;
}

}  // namespace dorvane::emulator
