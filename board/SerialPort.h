#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace dorvane {

// A serial device that failed; what() names the device and says what went wrong.
class SerialPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One serial device opened raw at 57600 baud, 8N1, for this program alone.
// Every failure is a SerialPortError that names the device.
class SerialPort {
public:
    // Null when there is no such device. Throws when the device is there but
    // cannot be opened: busy (another program holds it) or no permission.
    static std::unique_ptr<SerialPort> Open(const std::string& device);

    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Waits up to `timeout` for input and returns how many bytes it read (0: none came).
    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout);
    // Sends every byte, waiting at most a second for the device to take them.
    void Write(std::span<const std::uint8_t> bytes);

    const std::string& device() const { return device_; }

private:
    SerialPort(std::string device, int fd) : device_(std::move(device)), fd_(fd) {}
    [[noreturn]] void Fail(const std::string& doing, int error) const;

    std::string device_;
    int fd_;
};

}  // namespace dorvane
