#pragma once

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "firmata/Messages.h"

// Board replies built the way StandardFirmata builds them, for tests.
namespace dorvane::firmata::testbytes {

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// "F9 02 03", for a failing row; a long run shows its start and its length.
inline std::string Hex(const Bytes& bytes)
{
    constexpr std::size_t kShown = 12;
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(digits);
    }
    if (bytes.size() > kShown)
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text.empty() ? "(none)" : text;
}

// A reply's kind and content in a few words, for a row's name; a failing
// comparison shows it whole (tests/support/FirmataPrint.h).
struct ReplyName {
    std::string operator()(const VersionReport& v) const
    {
        return "version " + std::to_string(v.major) + "." + std::to_string(v.minor);
    }
    std::string operator()(const FirmwareReport& f) const
    {
        return "firmware '" + f.name + "' " + std::to_string(f.major) + "." + std::to_string(f.minor);
    }
    std::string operator()(const Capabilities& c) const
    {
        return "capabilities of " + std::to_string(c.pins.size()) + " pins";
    }
    std::string operator()(const PinState& p) const
    {
        return "pin " + std::to_string(p.pin) + " mode " + std::to_string(p.mode) + " value " + std::to_string(p.value);
    }
    std::string operator()(const FailsafeEcho& e) const
    {
        return "failsafe armed for " + std::to_string(e.timeoutMs) + " ms with " + std::to_string(e.stop.size()) +
               " pins";
    }
    std::string operator()(const FailsafeTripped&) const { return "failsafe tripped"; }
    std::string operator()(const StopWritesEcho& e) const
    {
        return "failsafe holds " + std::to_string(e.writes.size()) + " I2C writes";
    }
};

inline Bytes FirmwareReply(std::uint8_t major, std::uint8_t minor, std::string_view name)
{
    Bytes bytes{0xF0, 0x79, major, minor};
    for (char c : name) {
        bytes.push_back(static_cast<std::uint8_t>(c) & 0x7F);
        bytes.push_back(static_cast<std::uint8_t>(c) >> 7);
    }
    bytes.push_back(0xF7);
    return bytes;
}

// One pin's state as StandardFirmata answers it: its value 7 bits at a time, low first.
inline Bytes PinStateReply(const PinState& pin)
{
    Bytes bytes{0xF0, 0x6E, pin.pin, pin.mode};
    std::uint32_t value = pin.value;
    do {
        bytes.push_back(static_cast<std::uint8_t>(value & 0x7F));
        value >>= 7;
    } while (value != 0);
    bytes.push_back(0xF7);
    return bytes;
}

// Our firmware's answer to an Arm, what it now holds; and its report of a stop.
inline Bytes FailsafeEchoReply(std::uint16_t timeoutMs, std::span<const PinValue> stop = {})
{
    Bytes bytes = ArmFailsafe(timeoutMs, stop);
    bytes[2] = 0x02;
    return bytes;
}
inline const Bytes kFailsafeTripped{0xF0, 0x0A, 0x01, 0xF7};
// Its answer to the stop writes: what it now holds.
inline Bytes StopWritesReply(std::span<const I2cWrite> writes)
{
    Bytes bytes = SetStopWrites(writes);
    bytes[2] = 0x04;
    return bytes;
}

inline Bytes CapabilityReply(const Capabilities& caps)
{
    Bytes bytes{0xF0, 0x6C};
    for (const auto& pin : caps.pins) {
        for (const auto& mode : pin) {
            bytes.push_back(mode.mode);
            bytes.push_back(mode.resolution);
        }
        bytes.push_back(0x7F);
    }
    bytes.push_back(0xF7);
    return bytes;
}

// An Uno as the stock sketch reports it: pins 0-1 held by the serial port,
// PWM on 3, 5, 6, 9, 10, 11, analog inputs on 14-19.
inline Capabilities UnoCapabilities()
{
    Capabilities caps;
    caps.pins.resize(20);
    for (std::uint8_t pin = 2; pin < 20; ++pin) {
        auto& modes = caps.pins[pin];
        modes = {{0, 1}, {1, 1}};
        if (pin >= 14)
            modes.push_back({2, 10});
        if (pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11)
            modes.push_back({3, 8});
    }
    return caps;
}

// The same with servo mode where StandardFirmata offers it on an Uno, pins 2 to 13, and
// I2C on A4 and A5.
inline Capabilities UnoServoCapabilities()
{
    Capabilities caps = UnoCapabilities();
    for (std::uint8_t pin = 2; pin <= 13; ++pin)
        caps.pins[pin].push_back({4, 14});
    caps.pins[18].push_back({6, 1});
    caps.pins[19].push_back({6, 1});
    return caps;
}

}  // namespace dorvane::firmata::testbytes
