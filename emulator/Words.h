#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Uno.h"
#include "firmata/BoardConfig.h"
#include "firmata/Driver.h"
#include "firmata/DriverWords.h"

namespace dorvane::emulator {

// A pin as the firmware has set it up.
struct PinReading {
    bool output = false;
    bool pwm = false;  // driven by its timer
    std::uint8_t value = 0;  // the level (0 or 1), or the duty while pwm
    std::uint16_t pulseUs = 0;  // a servo pin's pulse width, measured; 0 for any other pin

    // What a motor driver's enable input sees: the duty, or a steady level as 0 or 255.
    std::uint8_t Duty() const { return pwm ? value : value ? 255 : 0; }
    friend bool operator==(const PinReading&, const PinReading&) = default;
};

using firmata::Percent;

// What the pins and the motors behind them do, in a user's words, as the
// pins change: a wired output by its letter and the side the program's
// window drives with it by default ("output A (left): forward at 57%"),
// a button pin by its button, every other pin by its number. A shift
// register's pins are told by the byte it latched, not by each edge.
class Words {
public:
    // `wiring` has been checked against an Uno.
    explicit Words(firmata::BoardConfig wiring);

    // The pin's new reading, told by the next Take().
    void Change(int pin, PinReading reading);
    // A PWM chip on the I2C bus at `address`, its channels off until told otherwise.
    void WatchChip(std::uint8_t address);
    // A channel's new share of each period, in 4096ths, told by the next Take().
    void ChannelChange(std::uint8_t address, int channel, std::uint16_t share);
    // The wiring's shift register latched `byte`, told by the next Take().
    void Shifted(std::uint8_t byte);

    // The lines that say what the changes since the last call did, one for
    // each output or button whose pins changed, one for every other pin's new
    // state; none for what shows the user nothing new.
    std::vector<std::string> Take();

    // The wiring in one line per output and button it wires.
    std::vector<std::string> Wiring() const;

private:
    std::string OutputLine(std::size_t output) const;
    std::string State(int pin) const;
    std::string Pin(int pin) const;
    bool ShiftPin(int pin) const;

    firmata::BoardConfig wiring_;
    std::optional<firmata::ShiftRegisterPins> shift_;
    std::optional<std::uint8_t> latched_;
    bool shifted_ = false;
    std::array<PinReading, kUnoPins> pins_{};
    std::array<std::string, kOutputCount> shown_{};
    std::array<bool, kUnoPins> changed_{};
    std::map<std::pair<std::uint8_t, int>, std::uint16_t> channels_;
    bool channelsChanged_ = false;
};

}  // namespace dorvane::emulator
