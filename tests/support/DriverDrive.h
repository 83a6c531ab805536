#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ShieldDrive.h"

// The shared drive on other motor drivers than the shield: what each driver's pins show while
// the shield's channels would show a step's Pins. Every build's drive tests on the emulated Uno
// walk their wirings with these.
namespace dorvane::testing::shield {

// Each watched pin's value.
using Shown = std::map<int, int>;

// A servo's pulse wanders a few µs with the serial port's interrupts.
constexpr int kServoTolerance = 12;

// A 74HC595's output Qn among a row's pins, numbered after the board's.
constexpr int kShiftOutput = 100;

// A PCA9685's channel among a row's pins, as the emulated Uno records it: its share of the
// period on, in 4096ths.
constexpr int Pca9685Channel(int address, int channel) { return address * 100 + channel; }
constexpr int kPcaFullOn = 4096;

// A continuous servo's pulse at the default stop and range, for what the shield's channel shows.
inline int ServoPulse(const Channel& channel, bool reversed)
{
    const int offset = (500 * channel.pwm + 127) / 255;
    return channel.pwm == 0 ? 1500 : 1500 + ((channel.dir == 1) != reversed ? offset : -offset);
}

// One output on its driver: the pins the emulated Uno watches, what they show while the
// shield's channel shows a step's (`closed`: once the program closed), and what they show once
// our firmware's failsafe stopped the board.
struct OutputShows {
    std::vector<int> digital, pwm, servo;
    std::function<void(Shown& shown, const Channel& channel, bool closed)> shows;
    Shown tripped;
    // Pins that drive the motor against itself when both are high: never at once.
    std::vector<std::pair<int, int>> neverBoth{};
    // The latch, clock and data pins of a 74HC595 it shares.
    std::vector<int> shift{};
    // The I2C address of the PCA9685 it shares.
    std::optional<int> pca9685{};
};

inline OutputShows ServoOutput(int pin, bool reversed = false)
{
    return {{}, {}, {pin},
            [=](Shown& s, const Channel& c, bool) { s[pin] = ServoPulse(c, reversed); },
            {{pin, 1500}}};
}

// PWM on the input of the way it turns, the other low.
inline OutputShows TwoPwmOutput(int in1, int in2)
{
    return {{}, {in1, in2}, {},
            [=](Shown& s, const Channel& c, bool) {
                s[in1] = c.dir ? c.pwm : 0;
                s[in2] = c.dir ? 0 : c.pwm;
            },
            {{in1, 0}, {in2, 0}},
            {{in1, in2}}};
}

// The inputs keep the direction, the enable carries the duty; a standby is high until the close.
inline OutputShows TwoInputsOutput(int in1, int in2, int enable, std::optional<int> standby = std::nullopt)
{
    OutputShows output{{in1, in2}, {enable}, {},
                       [=](Shown& s, const Channel& c, bool closed) {
                           // A stop lets both inputs go low, whichever way it ran.
                           s[in1] = closed ? 0 : c.dir;
                           s[in2] = closed ? 0 : 1 - c.dir;
                           s[enable] = c.pwm;
                           if (standby)
                               s[*standby] = closed ? 0 : 1;
                       },
                       {{in1, 0}, {in2, 0}, {enable, 0}},
                       {{in1, in2}}};
    if (standby) {
        output.digital.push_back(*standby);
        output.tripped[*standby] = 0;
    }
    return output;
}

// One motor (1 to 4) of the L293D motor shield: its PWM and its two bits of the shield's
// 74HC595 (latch 12, clock 4, data 8), the first forward; the register's output enable on 7
// held low.
inline OutputShows L293dShieldOutput(int motor)
{
    struct Motor {
        int pwm, a, b;
    };
    constexpr Motor kMotors[] = {{11, 2, 3}, {3, 1, 4}, {6, 5, 7}, {5, 0, 6}};
    const Motor m = kMotors[motor - 1];
    return {{7},
            {m.pwm},
            {},
            [=](Shown& s, const Channel& c, bool) {
                s[7] = 0;
                s[m.pwm] = c.pwm;
                s[kShiftOutput + m.a] = c.pwm > 0 && c.dir == 1;
                s[kShiftOutput + m.b] = c.pwm > 0 && c.dir == 0;
            },
            {{7, 0}, {m.pwm, 0}, {kShiftOutput + m.a, 0}, {kShiftOutput + m.b, 0}},
            {{kShiftOutput + m.a, kShiftOutput + m.b}},
            {12, 4, 8}};
}

// One motor (1 to 4) of the I2C motor shield at `address`: its PCA9685's PWM, IN2 and IN1
// channels. Stopped, the motor is released: all three off.
inline OutputShows Pca9685ShieldOutput(int motor, int address = 0x60)
{
    struct Motor {
        int pwm, in2, in1;
    };
    constexpr Motor kMotors[] = {{8, 9, 10}, {13, 12, 11}, {2, 3, 4}, {7, 6, 5}};
    const Motor m = kMotors[motor - 1];
    const int pwm = Pca9685Channel(address, m.pwm);
    const int in1 = Pca9685Channel(address, m.in1);
    const int in2 = Pca9685Channel(address, m.in2);
    return {{},
            {},
            {},
            [=](Shown& s, const Channel& c, bool closed) {
                const bool runs = !closed && c.pwm > 0;
                s[pwm] = runs ? (c.pwm * kPcaFullOn + 127) / 255 : 0;
                s[in1] = runs && c.dir ? kPcaFullOn : 0;
                s[in2] = runs && !c.dir ? kPcaFullOn : 0;
            },
            {{pwm, 0}, {in1, 0}, {in2, 0}},
            {{in1, in2}},
            {},
            address};
}

// A wiring driven from show to close: its outputs A and C on whatever drivers.
struct DriverRow {
    const char* name;
    const char* wiring;
    std::vector<int> digital, pwm, servo;
    // Each watched pin's value while the shield's channels show `pins`; `closed`: after the close.
    std::function<Shown(const Pins& pins, bool closed)> shows;
    // Each watched pin once our firmware's failsafe stopped the board.
    Shown tripped;
    // A 74HC595's latch, clock and data pins, whose outputs are watched as kShiftOutput + n.
    std::vector<int> shift{};
    // Pins that drive one motor against itself when both are high: never at once.
    std::vector<std::pair<int, int>> neverBoth{};
    // The I2C addresses of the PCA9685s on the bus.
    std::vector<int> pca9685{};

    bool IsServo(int pin) const { return std::ranges::find(servo, pin) != servo.end(); }

    // Whether `seen` shows `expected`, a servo's pulse within its jitter.
    bool Matches(const Shown& seen, const Shown& expected) const
    {
        for (const auto& [pin, value] : expected) {
            const auto found = seen.find(pin);
            if (found == seen.end() || std::abs(found->second - value) > (IsServo(pin) ? kServoTolerance : 0))
                return false;
        }
        return true;
    }

    // The emulator's options that watch the row's pins.
    std::vector<std::string> Watches() const
    {
        std::vector<std::string> options;
        const auto add = [&](const char* option, const std::vector<int>& pins) {
            std::string joined;
            for (const int pin : pins)
                joined += (joined.empty() ? "" : ",") + std::to_string(pin);
            if (!joined.empty())
                options.insert(options.end(), {option, joined});
        };
        add("--digital", digital);
        add("--pwm", pwm);
        add("--servo", servo);
        add("--shift", shift);
        add("--pca9685", pca9685);
        return options;
    }
};

// The row of a wiring whose output A is `a` and output C is `c`; a pin both name (a shared
// standby, a shift register) is watched once.
inline DriverRow Row(const char* name, const char* wiring, const OutputShows& a, const OutputShows& c)
{
    const auto both = [](std::vector<int> first, const std::vector<int>& second) {
        for (const int pin : second) {
            if (std::ranges::find(first, pin) == first.end())
                first.push_back(pin);
        }
        return first;
    };
    Shown tripped = a.tripped;
    tripped.insert(c.tripped.begin(), c.tripped.end());
    std::vector<std::pair<int, int>> neverBoth = a.neverBoth;
    neverBoth.insert(neverBoth.end(), c.neverBoth.begin(), c.neverBoth.end());
    std::vector<int> chips;
    for (const auto& chip : {a.pca9685, c.pca9685}) {
        if (chip && std::ranges::find(chips, *chip) == chips.end())
            chips.push_back(*chip);
    }
    return {name,
            wiring,
            both(a.digital, c.digital),
            both(a.pwm, c.pwm),
            both(a.servo, c.servo),
            [a = a.shows, c = c.shows, shared = !a.shift.empty() || !c.shift.empty(), chips](const Pins& pins, bool closed) {
                Shown shown;
                a(shown, pins.a, closed);
                c(shown, pins.c, closed);
                // A shift register's outputs, and a chip's channels, that neither output drives are never set.
                for (int bit = 0; shared && bit < 8; ++bit)
                    shown.try_emplace(kShiftOutput + bit, 0);
                for (const int chip : chips) {
                    for (int channel = 0; channel < 16; ++channel)
                        shown.try_emplace(Pca9685Channel(chip, channel), 0);
                }
                return shown;
            },
            std::move(tripped),
            a.shift.empty() ? c.shift : a.shift,
            std::move(neverBoth),
            chips};
}

// What every stop of the program leaves on a row's pins, whatever the outputs' directions were:
// the pins the closed shows the same for either direction (no power, a servo at its stop
// pulse, a standby low, a brake on).
inline Shown StoppedWhicheverWay(const DriverRow& row)
{
    const Shown forward = row.shows({Braked(1), Braked(1)}, true);
    const Shown backward = row.shows({Braked(0), Braked(0)}, true);
    Shown stopped;
    for (const auto& [pin, value] : forward) {
        if (const auto other = backward.find(pin); other != backward.end() && other->second == value)
            stopped[pin] = value;
    }
    return stopped;
}

}  // namespace dorvane::testing::shield
