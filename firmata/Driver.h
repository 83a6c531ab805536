#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/BrickOutputs.h"
#include "firmata/BoardConfig.h"
#include "firmata/Messages.h"

// The seam between an output and the motor driver it is wired to: each
// wiring `driver` turns the output's direction, on/off and duty into writes
// on its own pins, and knows its keys in the wiring file and its stop state.
// MotorBoard keeps the state and the bytes; nothing outside firmata/ asks
// which driver an output has.
namespace dorvane::firmata {

// Where a driver's writes go. A level is held until the board sends its
// port's message, so that the levels of one step go out together; an analog
// value (a PWM duty, a servo's pulse) and any other message go out at once.
// A bit of the wiring's shift register is held as a level is, and the
// register's byte is shifted out whole after the ports of the same step.
class PinWrites {
public:
    virtual void Level(std::uint8_t pin, bool high) = 0;
    virtual void Analog(std::uint8_t pin, std::uint16_t value) = 0;
    virtual void Message(const Bytes& message) = 0;
    virtual void Shift(std::uint8_t bit, bool high) = 0;

protected:
    ~PinWrites() = default;
};

// One key of a driver's section in the wiring file.
struct DriverKey {
    // Motor: one of a shield's motors, M1 to M4, as 1 to 4; no two outputs of the driver name
    // the same on one shield. Address: a 7-bit I2C address, in hex (0x60) or decimal.
    enum class Kind { Pin, Microseconds, Flag, Motor, Address };
    std::string_view name;
    Kind kind = Kind::Pin;
    PinMode mode = PinMode::Output;  // what a pin key's pin is set to
    bool required = false;
    // A pin that several outputs may name under this key: one line for all of them.
    bool shared = false;
    void (*set)(OutputPins& pins, std::uint16_t value) = nullptr;
    std::uint16_t least = 0;  // the values a Microseconds key takes
    std::uint16_t most = 0;
    // An optional pin key's pin where the section names none; -1: no pin.
    std::int16_t fallback = -1;
};

// A pin a driver drives that no key of its own names: fixed by a shield's
// board, or following from a key's value (a shield motor's PWM pin). It is
// used from the line of `key`; a shared one is one use for every output of
// the driver.
struct FixedPin {
    std::uint8_t pin = 0;
    PinMode mode = PinMode::Output;
    std::string_view role;  // "shield latch", "pwm"
    std::string_view key;  // "driver", "motor"
    bool shared = false;
};

// A 74HC595 shift register's pins: a byte goes out most significant bit
// first (clock low, data, clock high for each), then the latch rises.
struct ShiftRegisterPins {
    std::uint8_t latch = 0;
    std::uint8_t clock = 0;
    std::uint8_t data = 0;
    friend bool operator==(const ShiftRegisterPins&, const ShiftRegisterPins&) = default;
};

// One pin an output drives, as the user is shown it: "PWM" 3.
struct PinRole {
    std::string_view name;
    std::uint8_t pin = 0;
    friend bool operator==(const PinRole&, const PinRole&) = default;
};

// What an output does now, as a driver needs it.
struct Drive {
    Turning direction = Turning::Forward;
    std::uint8_t duty = 0;  // the power level's PWM duty, 0-255; 0 while off
};

class OutputDriver {
public:
    virtual Driver Id() const = 0;
    virtual std::string_view Name() const = 0;
    virtual std::span<const DriverKey> Keys() const = 0;
    // Why the values of a complete section cannot work together; empty when they can.
    virtual std::string Problem(const OutputPins&) const { return {}; }
    // Whether two outputs of this driver are on one shield, where they cannot share a motor.
    virtual bool SameShield(const OutputPins&, const OutputPins&) const { return true; }
    virtual std::vector<PinRole> Roles(const OutputPins& pins) const = 0;
    virtual std::vector<FixedPin> FixedPins(const OutputPins&) const { return {}; }
    // The shift register that holds the output's directions, if one does.
    virtual std::optional<ShiftRegisterPins> ShiftRegister(const OutputPins&) const { return std::nullopt; }

    // After the pin modes: the output stopped and set forward.
    virtual void SetUp(const OutputPins& pins, PinWrites& out) const = 0;
    // A turn in two steps, the board's ports sent between them: what lets go,
    // then what engages the new direction. `drive` is the new direction with
    // the duty, 0 while the output is off.
    virtual void LetGo(const OutputPins&, const Drive&, PinWrites&) const {}
    virtual void Engage(const OutputPins& pins, const Drive& drive, PinWrites& out) const = 0;
    // A start in two steps: what must let go before power comes (a brake), then the power.
    virtual void Release(const OutputPins&, PinWrites&) const {}
    virtual void Run(const OutputPins& pins, const Drive& drive, PinWrites& out) const = 0;
    // The output turned off by a command; other outputs run on.
    virtual void Off(const OutputPins& pins, const Drive& drive, PinWrites& out) const = 0;
    // The output stopped by a stop that stands for the program (close, a way
    // out, its guardian, a suspend): Off, and what holds the bridge stopped.
    virtual void Stop(const OutputPins& pins, PinWrites& out) const { Off(pins, {}, out); }
    // The same stop as pin states, in two groups: what stops the power first,
    // then the levels that hold it stopped.
    virtual void StopState(const OutputPins& pins, std::vector<PinState>& power, std::vector<PinState>& hold) const = 0;
    // What a failsafe must write over I2C to stop it, beside the pins of its stop state.
    virtual void StopWrites(const OutputPins&, std::vector<I2cWrite>&) const {}
};

// The driver of a wiring's `driver =` value; nullptr for an unknown one. `none` has no driver.
const OutputDriver* FindDriver(std::string_view name);
// The driver of an output with pins; nullptr for Driver::None.
const OutputDriver* DriverOf(Driver driver);
// The names a wiring file may give, in the order they are listed to the user.
std::vector<std::string_view> DriverNames();
// Every pin an output drives, for the user's eyes; empty without pins.
std::vector<PinRole> PinRoles(const OutputPins& pins);
// The shift register the wiring's outputs share, if any drives one.
std::optional<ShiftRegisterPins> ShiftRegisterOf(const BoardConfig& wiring);

}  // namespace dorvane::firmata
