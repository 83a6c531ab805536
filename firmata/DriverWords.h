#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firmata/BoardConfig.h"

// What a driver's pins say its motor does, for a board that is watched rather
// than driven, as the emulated Uno's. Apart from OutputDriver, so that a
// program that only drives a board links none of it.
namespace dorvane::firmata {

// A pin as a motor driver's input sees it: driven or floating, its duty (a
// level as 0 or 255), and a servo's pulse width where one was measured.
struct InputSeen {
    bool driven = false;
    std::uint8_t duty = 0;
    std::uint16_t pulseUs = 0;  // 0: not measured
    // A shift register's latch pin: the byte the register last latched, where it was rebuilt.
    std::optional<std::uint8_t> latched{};
};
using PinLookup = std::function<InputSeen(std::uint8_t pin)>;
// A channel of the PWM chip at an I2C address, as a watcher sees it: the share of each
// period it is on, in 4096ths (4096: full on); nothing where no such chip is watched.
using ChannelLookup = std::function<std::optional<std::uint16_t>(std::uint8_t address, std::uint8_t channel)>;

// "57%": a duty as the share of full power.
std::string Percent(std::uint8_t duty);

// One driver's words; each driver's file has its own beside the driver.
class DriverWords {
public:
    // What the motor behind an output does as its pins stand, in a user's
    // words ("forward at 57%", "stopped, brake on").
    virtual std::string Motion(const OutputPins& pins, const PinLookup& pin) const = 0;
    // The same where the board's I2C chips are watched too.
    virtual std::string Motion(const OutputPins& pins, const PinLookup& pin, const ChannelLookup&) const
    {
        return Motion(pins, pin);
    }

protected:
    ~DriverWords() = default;
};

// The words of an output's driver; nullptr for Driver::None.
const DriverWords* WordsOf(Driver driver);

}  // namespace dorvane::firmata
