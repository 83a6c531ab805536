/*
 * Turns changes of pins, PWM channels and a shift register into lines for a user. The reporting
 * methods store each new state and set a flag; Take() words what is flagged and clears the flags,
 * so changes between two calls merge into the latest state. OutputLine() hands the stored readings
 * to the driver's own words to describe a motor's motion. A chip must go through WatchChip()
 * before its channel changes count.
 */
#include "emulator/Words.h"

#include <map>
#include <utility>

#include "core/DriveSettings.h"
#include "firmata/Driver.h"
#include "firmata/DriverWords.h"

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

// "00000100": a shift register's outputs, the first shifted out first.
std::string Binary(std::uint8_t byte)
{
    std::string bits;
    for (int bit = 7; bit >= 0; --bit)
        bits += (byte >> bit) & 1 ? '1' : '0';
    return bits;
}

}  // namespace

// shift_ is built from wiring_, as the parameter has been moved from by then; this needs wiring_
// declared before shift_.
Words::Words(firmata::BoardConfig wiring) : wiring_(std::move(wiring)), shift_(firmata::ShiftRegisterOf(wiring_)) {}

bool Words::ShiftPin(int pin) const { return shift_ && (pin == shift_->latch || pin == shift_->clock || pin == shift_->data); }

void Words::Shifted(std::uint8_t byte)
{
    // Until the first latch latched_ is empty and equals no byte, so a first byte of 0 still
    // counts as a change.
    if (latched_ == byte)
        return;
    latched_ = byte;
    shifted_ = true;
}

// "PWM 146/255", "high", "input".
std::string Words::State(int pin) const
{
    const PinReading& reading = pins_.at(pin);
    if (!reading.output)
        return "input";
    if (reading.pulseUs)
        return "pulses " + std::to_string(reading.pulseUs) + " \u00b5s";
    if (reading.pwm)
        return "PWM " + std::to_string(reading.value) + "/255";
    return reading.value ? "high" : "low";
}

std::string Words::Pin(int pin) const { return "pin " + std::to_string(pin) + " " + State(pin); }

std::string Words::OutputLine(std::size_t output) const
{
    const firmata::OutputPins& wired = wiring_.outputs[output];
    const auto seen = [this](std::uint8_t pin) {
        const PinReading& reading = pins_.at(pin);
        // An input pin counts as duty 0. Only the latch pin carries the latched byte, which stays
        // empty until the first latch.
        return firmata::InputSeen{reading.output, reading.output ? reading.Duty() : std::uint8_t{0}, reading.pulseUs,
                                  shift_ && pin == shift_->latch ? latched_ : std::nullopt};
    };
    std::string pins;
    bool shifts = false;
    for (const firmata::PinRole& role : firmata::PinRoles(wired)) {
        if (ShiftPin(role.pin)) {
            shifts = true;
            continue;
        }
        pins += (pins.empty() ? "" : ", ") + std::string(role.name == "PWM" ? "power" : role.name) + " " + Pin(role.pin);
    }
    if (shifts)
        pins += ", shift register " + (latched_ ? Binary(*latched_) : std::string("not latched yet"));
    const auto channel = [this](std::uint8_t address, std::uint8_t number) -> std::optional<std::uint16_t> {
        // Empty for a chip that was not watched, unlike a watched channel that is off, which gives
        // 0.
        const auto found = channels_.find({address, number});
        if (found == channels_.end())
            return std::nullopt;
        return found->second;
    };
    return OutputName(output) + ": " + firmata::WordsOf(wired.driver)->Motion(wired, seen, channel) + "  [" + pins + "]";
}

void Words::WatchChip(std::uint8_t address)
{
    // try_emplace keeps a share already stored, so watching an address twice resets nothing.
    for (int channel = 0; channel < 16; ++channel)
        channels_.try_emplace({address, channel}, 0);
}

void Words::ChannelChange(std::uint8_t address, int channel, std::uint16_t share)
{
    const auto found = channels_.find({address, channel});
    if (found == channels_.end() || found->second == share)
        return;
    found->second = share;
    channelsChanged_ = true;
}

void Words::Change(int pin, PinReading reading)
{
    // Pins start as inputs with value 0, so a firmware that merely confirms this is not reported.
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
        // An output on a chip is told again after any channel's change; only a new line shows.
        bool its = channelsChanged_ && !firmata::PinRoles(wired).empty();
        for (const firmata::PinRole& role : firmata::PinRoles(wired)) {
            // Shift register pins count by the latched byte, not by their own edges. Marking them
            // in told even when the output is skipped keeps those edges out of the other pins'
            // lines below.
            its = its || (ShiftPin(role.pin) ? shifted_ : changed_[role.pin]);
            told[role.pin] = true;
        }
        if (!its)
            continue;
        std::string line = OutputLine(output);
        // A pin that went high and back low between two calls yields the same line and shows
        // nothing. shown_ starts empty, so an output's first line passes.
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
        // No earlier line is compared here: a button pin that changed and returned before this
        // call is still told.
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
    // Lines come in the order of the state texts, pins ascending: 4 high with 7 and 8 low gives
    // "pin 4: high", then "pins 7, 8: low".
    for (const auto& [state, pins] : byState) {
        std::string line = pins.size() == 1 ? "pin " : "pins ";
        for (std::size_t i = 0; i < pins.size(); ++i)
            line += (i ? ", " : "") + std::to_string(pins[i]);
        lines.push_back(line + ": " + state);
    }
    // Only the flags are reset; the stored readings and shown lines remain for the next
    // comparison.
    changed_ = {};
    channelsChanged_ = false;
    shifted_ = false;
    return lines;
}

std::vector<std::string> Words::Wiring() const
{
    std::vector<std::string> lines;
    for (std::size_t output = 0; output < kOutputCount; ++output) {
        const firmata::OutputPins& pins = wiring_.outputs[output];
        const auto roles = firmata::PinRoles(pins);
        if (roles.empty())
            continue;
        std::string line = OutputName(output) + ": ";
        for (std::size_t i = 0; i < roles.size(); ++i)
            line += (i ? ", " : "") + std::string(roles[i].name) + " pin " + std::to_string(roles[i].pin);
        lines.push_back(std::move(line));
    }
    for (std::size_t button = 0; button < kButtonCount; ++button)
        if (wiring_.buttons[button])
            lines.push_back("button " + std::to_string(button + 1) + ": pin " +
                            std::to_string(*wiring_.buttons[button]));
    // With analogName set, pin is already the input's number; otherwise pin 16 becomes A2.
    if (const auto& battery = wiring_.battery) {
        // On an Uno the analog inputs A0 to A5 are pins 14 to 19.
        const std::string input = "A" + std::to_string(battery->analogName ? battery->pin : battery->pin - 14);
        // Scales battery millivolts down to the pin: with dividerMilli 3000, 8400 mV gives 8400 *
        // 1000 / 3000 = 2800 mV. The product needs 64 bits, as 32 overflow above 4294967 mV.
        // dividerMilli must not be 0.
        const auto atPin = [&](std::uint32_t mv) {
            return firmata::VoltsText(static_cast<std::uint32_t>(std::uint64_t{mv} * 1000 / battery->dividerMilli));
        };
        lines.push_back("battery: " + input + ", full " + firmata::VoltsText(battery->fullMv) + " (" + atPin(battery->fullMv) +
                        " at the pin), empty " + firmata::VoltsText(battery->emptyMv) + " (" + atPin(battery->emptyMv) +
                        "), charged unless --adc " + input + "=VOLTS says otherwise");
    }
    return lines;
}

}  // namespace dorvane::emulator
