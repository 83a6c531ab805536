#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "firmata/Handshake.h"
#include "firmata/Messages.h"

// How a failing check shows the board's bytes and what the board said of
// itself: bytes in hex with the first difference marked, replies in words,
// rather than gtest's dump of their memory. Include it in every test file of a
// binary that compares these, so that all of them print alike.
namespace dorvane::firmata {

inline void PrintTo(const VersionReport& version, std::ostream* out)
{
    *out << "version " << version.major << "." << version.minor;
}

inline void PrintTo(const FirmwareReport& firmware, std::ostream* out)
{
    *out << "firmware '" << firmware.name << "' " << firmware.major << "." << firmware.minor;
}

// "capabilities of 20 pins: 0 none; ...; 3 input/1,output/1,pwm/8; ...": each
// pin's modes with their resolution in bits.
inline void PrintTo(const Capabilities& capabilities, std::ostream* out)
{
    const auto modeName = [](std::uint8_t mode) -> std::string {
        switch (static_cast<PinMode>(mode)) {
        case PinMode::Input: return "input";
        case PinMode::Output: return "output";
        case PinMode::Analog: return "analog";
        case PinMode::Pwm: return "pwm";
        case PinMode::Servo: return "servo";
        case PinMode::I2c: return "i2c";
        }
        return "mode " + std::to_string(mode);
    };
    *out << "capabilities of " << capabilities.pins.size() << " pins";
    for (std::size_t pin = 0; pin < capabilities.pins.size(); ++pin) {
        const auto& modes = capabilities.pins[pin];
        *out << (pin == 0 ? ": " : "; ") << pin << (modes.empty() ? " none" : " ");
        for (std::size_t i = 0; i < modes.size(); ++i)
            *out << (i == 0 ? "" : ",") << modeName(modes[i].mode) << "/" << static_cast<int>(modes[i].resolution);
    }
}

inline void PrintTo(const BoardIdentity& identity, std::ostream* out)
{
    PrintTo(identity.version, out);
    *out << ", ";
    PrintTo(identity.firmware, out);
    *out << ", ";
    PrintTo(identity.capabilities, out);
}

namespace testbytes {

// Where two byte strings first differ; the shorter one's length where it is
// the other's start.
inline std::size_t FirstDifference(const Bytes& one, const Bytes& other)
{
    return static_cast<std::size_t>(std::ranges::mismatch(one, other).in1 - one.begin());
}

// "F9 02 [03] (3 bytes)": the bytes in hex, the one at `mark` in brackets, or
// "[end]" after the last where `mark` is past it; of a long string, the bytes
// around `mark`, and which they are.
inline std::string HexMarked(const Bytes& bytes, std::size_t mark)
{
    constexpr std::size_t kWhole = 64;  // shown whole up to this length
    constexpr std::size_t kBefore = 16;
    constexpr std::size_t kShown = 48;
    std::size_t from = 0;
    std::size_t to = bytes.size();
    if (bytes.size() > kWhole) {
        from = mark > kBefore ? mark - kBefore : 0;
        to = std::min(bytes.size(), from + kShown);
    }
    std::string text = from > 0 ? "... " : "";
    for (std::size_t i = from; i < to; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i > from ? " " : "") + (i == mark ? "[" + std::string(digits) + "]" : std::string(digits));
    }
    if (mark >= bytes.size())
        text += bytes.empty() ? "[end]" : " [end]";
    if (to < bytes.size())
        text += " ...";
    if (from > 0 || to < bytes.size())
        return text + " (bytes " + std::to_string(from) + " to " + std::to_string(to - 1) + " of " +
               std::to_string(bytes.size()) + ")";
    return text + " (" + std::to_string(bytes.size()) + " bytes)";
}

// For EXPECT_BYTES_EQ: on a difference, both strings in hex and the index at
// which they first differ.
inline ::testing::AssertionResult BytesEqual(const char* actualText, const char* expectedText, const Bytes& actual,
                                             const Bytes& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const std::size_t at = FirstDifference(actual, expected);
    return ::testing::AssertionFailure() << "Expected equal bytes; first differs at index " << at << ":\n  "
                                         << actualText << "\n    Which is: " << HexMarked(actual, at) << "\n  "
                                         << expectedText << "\n    Which is: " << HexMarked(expected, at);
}

}  // namespace testbytes
}  // namespace dorvane::firmata

// As EXPECT_EQ and ASSERT_EQ for two firmata::Bytes, with the failure told in hex.
#define EXPECT_BYTES_EQ(actual, expected) \
    EXPECT_PRED_FORMAT2(::dorvane::firmata::testbytes::BytesEqual, actual, expected)
#define ASSERT_BYTES_EQ(actual, expected) \
    ASSERT_PRED_FORMAT2(::dorvane::firmata::testbytes::BytesEqual, actual, expected)
