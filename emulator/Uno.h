#pragma once

#include <cstdint>
#include <optional>

#include "firmata/BoardConfig.h"
#include "firmata/Messages.h"

namespace dorvane::emulator {

// The Uno's digital pins: D0-D19, A0-A5 being D14-D19; D0 and D1 carry the serial port.
inline constexpr int kUnoPins = 20;
inline constexpr int kFirstFreePin = 2;
inline constexpr int kUnoAnalogInputs = 6;  // A0 to A5 on pins 14 to 19

struct PinPort {
    char port;
    int bit;
};

// D0-D7 on port D, D8-D13 on port B, A0-A5 on port C.
inline std::optional<PinPort> UnoPin(int pin)
{
    if (pin >= 0 && pin <= 7)
        return PinPort{'D', pin};
    if (pin >= 8 && pin <= 13)
        return PinPort{'B', pin - 8};
    if (pin >= 14 && pin <= 19)
        return PinPort{'C', pin - 14};
    return std::nullopt;
}

// Data-space addresses of the ATmega328P's port registers.
inline std::uint16_t DdrAddress(char port) { return port == 'B' ? 0x24 : port == 'C' ? 0x27 : 0x2A; }
inline std::uint16_t PortAddress(char port) { return DdrAddress(port) + 1; }

// The compare unit behind each PWM pin: its timer's control register A (which holds the unit's
// compare output mode bits) and its compare register.
struct CompareUnit {
    int pin;
    std::uint16_t tccrA;
    int comShift;
    std::uint16_t ocrLow;
    std::uint16_t ocrHigh;  // 0 for the 8-bit timers
};

inline constexpr CompareUnit kCompareUnits[] = {
    {3, 0xB0, 4, 0xB4, 0},     // OC2B
    {5, 0x44, 4, 0x48, 0},     // OC0B
    {6, 0x44, 6, 0x47, 0},     // OC0A
    {9, 0x80, 6, 0x88, 0x89},  // OC1A
    {10, 0x80, 4, 0x8A, 0x8B}, // OC1B
    {11, 0xB0, 6, 0xB3, 0},    // OC2A
};

inline const CompareUnit* CompareUnitOf(int pin)
{
    for (const auto& unit : kCompareUnits)
        if (unit.pin == pin)
            return &unit;
    return nullptr;
}

// What StandardFirmata reports an Uno can do with each pin, as far as a wiring asks:
// D2-D19 digital outputs, PWM on the compare units' pins, servos on D2-D13, the analog
// inputs A0-A5 on D14-D19, I2C on A4 and A5, nothing on the serial pins.
inline firmata::Capabilities UnoCapabilities()
{
    firmata::Capabilities uno;
    uno.pins.resize(kUnoPins);
    for (int pin = kFirstFreePin; pin < kUnoPins; ++pin) {
        auto& modes = uno.pins[pin];
        modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::Input), 1});
        modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::Output), 1});
        if (CompareUnitOf(pin))
            modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::Pwm), 8});
        if (pin <= 13)
            modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::Servo), 14});
        if (pin >= kUnoPins - kUnoAnalogInputs)
            modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::Analog), 10});
        if (pin == firmata::kUnoSda || pin == firmata::kUnoScl)
            modes.push_back({static_cast<std::uint8_t>(firmata::PinMode::I2c), 1});
    }
    return uno;
}

}  // namespace dorvane::emulator
