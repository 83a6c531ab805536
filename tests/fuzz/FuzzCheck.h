#pragma once

// What the fuzzers share: a broken invariant aborts, so that libFuzzer keeps the input that led
// to it and prints how; and Firmata's framing, read strictly, for what either side writes.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dorvane::fuzz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kSysexEnd = 0xF7;

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void Broken(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("==== invariant broken: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}

// With DORVANE_FUZZ_TRACE set, a fuzzer run on one input tells what happened, step by step.
__attribute__((format(printf, 1, 2))) inline void Trace(const char* format, ...)
{
    static const bool on = std::getenv("DORVANE_FUZZ_TRACE") != nullptr;
    if (!on)
        return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

inline std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text.empty() ? "(none)" : text;
}

// One whole message: a command byte and its data bytes, or a sysex with what lies between F0
// and F7 (command F0).
struct Message {
    std::uint8_t command = 0;
    Bytes data;
};

// Splits what one side wrote in one go into whole messages. `dataLength` says how many data
// bytes follow each command byte outside a sysex, or -1 for one that side never writes. Every
// data byte must belong to a message, every message must be complete.
template <typename DataLength>
std::optional<std::vector<Message>> Split(std::span<const std::uint8_t> bytes, DataLength dataLength)
{
    std::vector<Message> messages;
    std::size_t need = 0;
    bool open = false;
    for (std::uint8_t byte : bytes) {
        if (open && messages.back().command == kSysexStart) {
            if (byte == kSysexEnd)
                open = false;
            else if (byte & 0x80)
                return std::nullopt;
            else
                messages.back().data.push_back(byte);
            continue;
        }
        if (open) {
            if (byte & 0x80)
                return std::nullopt;
            messages.back().data.push_back(byte);
            open = --need > 0;
            continue;
        }
        if (!(byte & 0x80))
            return std::nullopt;
        messages.push_back({byte, {}});
        if (byte == kSysexStart) {
            open = true;
            continue;
        }
        const int length = dataLength(byte);
        if (length < 0)
            return std::nullopt;
        need = static_cast<std::size_t>(length);
        open = need > 0;
    }
    if (open)
        return std::nullopt;
    return messages;
}

// What a host writes outside a sysex: the version question, a reset, pin modes and single-pin
// levels, digital ports, analog writes, and the report toggles.
inline int HostDataLength(std::uint8_t command)
{
    if (command == 0xF9 || command == 0xFF)
        return 0;
    if (command == 0xF4 || command == 0xF5)
        return 2;
    switch (command & 0xF0) {
    case 0x90:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        return -1;
    }
}

}  // namespace dorvane::fuzz
