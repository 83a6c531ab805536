#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// Raw Firmata over a serial line, for the tests that speak to a firmware image themselves.
namespace dorvane::testing {

using Bytes = std::vector<uint8_t>;

// The host's end of the serial line, as a board brick would set it up: 57600 8N1, raw.
class SerialLine {
public:
    explicit SerialLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        termios tio{};
        if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0)
            return;
        ::cfmakeraw(&tio);
        tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
        ::cfsetspeed(&tio, B57600);
        ok_ = ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    }
    ~SerialLine()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool ok() const { return ok_; }

    void Send(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until the bytes so far hold `wanted` or the time is up; returns all bytes read.
    Bytes ReadUntil(const Bytes& wanted, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!Contains(received_, wanted)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0))
                break;
            pollfd poller{fd_, POLLIN, 0};
            if (::poll(&poller, 1, int(left.count())) <= 0)
                continue;
            uint8_t chunk[256];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0)
                received_.insert(received_.end(), chunk, chunk + got);
        }
        return received_;
    }

    void Forget() { received_.clear(); }

    static bool Contains(const Bytes& haystack, const Bytes& needle)
    {
        return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
    }

    static int Count(const Bytes& haystack, const Bytes& needle)
    {
        int count = 0;
        for (auto at = haystack.begin();
             (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at)
            ++count;
        return count;
    }

private:
    int fd_;
    bool ok_ = false;
    Bytes received_;
};

// "F0 6E 03 01 00 F7", for a failing comparison.
inline std::string Hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        static const char kDigits[] = "0123456789ABCDEF";
        text += (text.empty() ? "" : " ") + std::string{kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
    return text.empty() ? "(none)" : text;
}

// The first sysex message with this id in `bytes`: the data between the id and F7.
inline std::optional<Bytes> Sysex(const Bytes& bytes, uint8_t id)
{
    const Bytes start{0xF0, id};
    auto begin = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
    if (begin == bytes.end())
        return std::nullopt;
    auto end = std::find(begin, bytes.end(), uint8_t(0xF7));
    if (end == bytes.end())
        return std::nullopt;
    return Bytes(begin + 2, end);
}

// The firmware report's name travels as 7-bit pairs, low bits first.
inline std::string FirmwareName(const Bytes& report)
{
    std::string name;
    for (size_t i = 2; i + 1 < report.size(); i += 2)
        name += char(report[i] | (report[i + 1] << 7));
    return name;
}

// Pins that offer PWM (mode 3) in a capability report, and at what resolution.
inline std::map<int, int> PwmPins(const Bytes& capabilities)
{
    std::map<int, int> pwm;
    int pin = 0;
    for (size_t i = 0; i < capabilities.size(); ++i) {
        if (capabilities[i] == 0x7F) {
            ++pin;
        } else if (i + 1 < capabilities.size()) {
            if (capabilities[i] == 3)
                pwm[pin] = capabilities[i + 1];
            ++i;
        }
    }
    return pwm;
}

}  // namespace dorvane::testing
