#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/BrickControl.h"
#include "firmata/Messages.h"

// Which board pins drive the brick's outputs and buttons: the wiring file's
// format and its checks, with no file access of its own.
//
// The wiring file, line by line ('#' starts a comment, blank lines are skipped):
//
//   [A]                      output A; also [B] and [C]
//   driver = direction-pwm   one direction pin and one PWM pin (L298P shield style)
//   direction = 12           high while the output turns forward
//   pwm = 3                  the duty of the output's power
//   brake = 9                optional: high while the output is off
//
//   [C]
//   driver = two-inputs      two bridge inputs and an enable PWM (L298N, L293D, TB6612)
//   in1 = 7                  high while forward
//   in2 = 8                  high while backward
//   enable = 5               the duty of the output's power
//   standby = 10             optional: high while the link is set up, low on every
//                            stop (a TB6612's STBY); outputs may share it
//
//   [A]
//   driver = two-pwm         two bridge inputs, no enable (L9110S, MX1508, DRV8833)
//   in1 = 5                  PWM at the duty while forward, else low
//   in2 = 6                  PWM at the duty while backward, else low
//
//   [C]
//   driver = servo           a continuous-rotation servo
//   pin = 9                  its signal
//   stop = 1500              optional: the pulse in µs that stops it
//   range = 500              optional: µs from stop to full speed
//   reversed = yes           optional: forward is below stop (a servo mounted mirrored)
//
//   [A]
//   driver = l293d-shield    a motor of the L293D motor shield: its directions in the
//                            shield's 74HC595 (latch 12, clock 4, data 8, enable 7),
//                            pins the outputs on the shield share
//   motor = M1               M1 to M4, one per output; its PWM on 11, 3, 6 or 5
//
//   [B]
//   driver = pca9685-shield  one motor of an I2C PWM shield (a PCA9685 driving TB6612 bridges)
//   motor = M2               M1 to M4, one per output on each shield
//   address = 0x60           optional: the chip's I2C address (0x60 as shipped)
//   sda = 18                 optional: the board's I2C pins (A4 and A5 on an Uno), used by
//   scl = 19                 every output on the shield and by nothing else
//
//   [buttons]
//   1 = 4                    button 1 to 4: a digital pin toggled on each press
//
//   [failsafe]
//   timeout = 500            ms of silence after which a board with a failsafe stops itself
//
//   [protection]             optional, each key too; 0 or none: off
//   reversal-pause = 300     ms an output reversed while running stands stopped before it turns
//   ramp = 500               ms a start takes to raise the duty from 0 to its level
//
//   [battery]                optional: the vehicle's battery, watched through a divider
//   pin = A0                 the analog input it is on: A0 to A15, or its digital pin number
//   divider = 3              battery volts per volt at the pin, (R1 + R2) / R2 with R1 from
//                            the battery to the pin and R2 from the pin to ground; 1: none
//   full = 8.4               the battery's volts when charged
//   empty = 6.6              its volts when it should be charged; below them, a warning
//   reference = 5            optional: the board's analog reference in volts (5 on an Uno)
//
// An output or button the file does not name drives no pin. Pins are the
// board's digital pin numbers, 0 to 127 (an Uno's A0 is 14). The file may
// start with a UTF-8 byte-order mark.
namespace dorvane::firmata {

enum class Driver { None, DirectionPwm, TwoInputs, TwoPwm, Servo, L293dShield, Pca9685 };

inline constexpr std::uint16_t kServoStopDefault = 1500;
inline constexpr std::uint16_t kServoRangeDefault = 500;
inline constexpr std::uint8_t kPca9685AddressDefault = 0x60;
// An Uno's A4 and A5.
inline constexpr std::uint8_t kUnoSda = 18;
inline constexpr std::uint8_t kUnoScl = 19;

struct OutputPins {
    Driver driver = Driver::None;
    std::uint8_t pwm = 0;  // the PWM pin, the enable pin of a two-inputs driver, a servo's signal, or a shield motor's PWM
    std::uint8_t direction = 0;  // direction-pwm
    std::optional<std::uint8_t> brake;  // direction-pwm
    std::uint8_t in1 = 0;  // two-inputs, two-pwm
    std::uint8_t in2 = 0;  // two-inputs, two-pwm
    std::optional<std::uint8_t> standby{};  // two-inputs
    std::uint16_t stopUs = kServoStopDefault;  // servo
    std::uint16_t rangeUs = kServoRangeDefault;  // servo
    bool reversed = false;  // servo
    std::uint8_t motor = 0;  // l293d-shield, pca9685-shield: M1 to M4 as 1 to 4
    std::uint8_t address = kPca9685AddressDefault;  // pca9685-shield: the chip's 7-bit address
    std::uint8_t sda = kUnoSda;  // pca9685-shield
    std::uint8_t scl = kUnoScl;  // pca9685-shield
    bool setsUpChip = true;  // pca9685-shield: the first output on its chip, which sets it up

    friend bool operator==(const OutputPins&, const OutputPins&) = default;
};

// One pin the wiring uses, what for, and where the file named it.
struct PinUse {
    std::uint8_t pin = 0;
    PinMode mode = PinMode::Output;  // Output, Pwm, Servo or I2c
    std::string role;  // "output A pwm", "button 2"
    int line = 0;  // 0 for the built-in wiring
};

// How long a board with a failsafe waits for the program before it stops
// itself. The program feeds it every care step at best (50 ms), and at least
// every quarter of it.
inline constexpr std::chrono::milliseconds kFailsafeDefault{500};
inline constexpr std::chrono::milliseconds kFailsafeShortest{200};
inline constexpr std::chrono::milliseconds kFailsafeLongest{10000};

// Gentler on gearboxes and bridges: both off unless the wiring asks.
struct Protection {
    std::chrono::milliseconds reversalPause{0};
    std::chrono::milliseconds ramp{0};
    friend bool operator==(const Protection&, const Protection&) = default;
};
inline constexpr std::chrono::milliseconds kProtectionLongest{5000};

// A battery watched on an analog input; its volts are the reading's share of
// the reference, times the divider. Volts in thousandths, as the file's
// numbers have at most three decimals.
struct Battery {
    std::uint8_t pin = 0;  // a digital pin number, or with `analogName` the analog input's (A0: 0)
    bool analogName = false;
    std::uint32_t dividerMilli = 1000;
    std::uint32_t fullMv = 0;
    std::uint32_t emptyMv = 0;
    std::uint32_t referenceMv = 5000;
    int line = 0;  // where its pin was named
    friend bool operator==(const Battery&, const Battery&) = default;
};
inline constexpr std::uint32_t kBatteryLeastMv = 100;
inline constexpr std::uint32_t kBatteryMostMv = 100000;
inline constexpr std::uint32_t kDividerMostMilli = 100000;
inline constexpr std::uint32_t kReferenceLeastMv = 1000;
inline constexpr std::uint32_t kReferenceMostMv = 5500;
// How often the board reads the battery: often enough to follow a battery
// running down, rarely enough to add a few bytes a second to the link.
inline constexpr std::chrono::milliseconds kBatterySampleEvery{500};

struct BoardConfig {
    std::string source;  // the file it was read from; empty for the built-in wiring
    std::array<OutputPins, kOutputCount> outputs{};
    std::array<std::optional<std::uint8_t>, kButtonCount> buttons{};
    std::vector<PinUse> uses;  // every pin above, in the order the file names them
    std::chrono::milliseconds failsafeTimeout = kFailsafeDefault;
    Protection protection;
    std::optional<Battery> battery;

    // The Arduino motor shield (L298P): output A on its channel A, output C on
    // its channel B, B without pins, no button pins.
    static BoardConfig BuiltIn();
};

// A wiring that cannot be used: the file, the line (0 when it is no one line)
// and the reason. The file is kept as the system named it, and shown printable.
class BoardConfigError : public std::runtime_error {
public:
    BoardConfigError(std::string file, int line, std::string reason);

    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    int line_;
    std::string reason_;
};

// "0.5 s", "2 s", "1.25 s": a time as the user reads it.
std::string SecondsText(std::chrono::milliseconds time);

// Reads the wiring file's text; `fileName` names it in errors.
BoardConfig ParseBoardConfig(std::string_view text, const std::string& fileName);

// Throws BoardConfigError when the board cannot do what the wiring asks of a
// pin (no such pin, no digital output, no PWM, no analog input for the battery).
void CheckAgainstBoard(const BoardConfig& config, const Capabilities& board);

// The board's analog input the battery is on: its pin, its channel in analog
// reports, and the bits of its readings. Firmata numbers the analog inputs in
// the order of the pins that can read them, which is also the order of the
// names printed beside them (A0 is the first). BoardConfigError when the board
// has no such input, or its pin is the wiring's for something else.
struct AnalogInput {
    std::uint8_t pin = 0;
    std::uint8_t channel = 0;
    std::uint8_t resolution = 10;
    friend bool operator==(const AnalogInput&, const AnalogInput&) = default;
};
AnalogInput BatteryInput(const BoardConfig& config, const Capabilities& board);

// A reading of the battery's input in millivolts at the battery.
std::uint32_t BatteryMillivolts(const Battery& battery, const AnalogInput& input, std::uint16_t reading);

// "7.42 V": millivolts as the user reads them, to a hundredth.
std::string VoltsText(std::uint32_t millivolts);

}  // namespace dorvane::firmata
