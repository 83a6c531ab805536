#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "board/SerialSpeed.h"
#include "board/Transport.h"
#include "board/posix/UniqueFd.h"

namespace dorvane {

// One serial device opened raw, 8N1, at StandardFirmata's rate (kFirmataBaud)
// unless told otherwise, for this program alone. Every failure is a SerialPortError
// that names the device.
class SerialPort : public Transport {
public:
    // Null when there is no such device. Throws when the device is there but
    // cannot be opened: busy (another program holds it) or no permission.
    // `baud` is one of kSerialBauds.
    static std::unique_ptr<SerialPort> Open(const std::string& device, int baud = kFirmataBaud);

    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Write(std::span<const std::uint8_t> bytes) override;
    const std::string& device() const override { return device_; }
    void Abandon() override;

private:
    SerialPort(std::string device, UniqueFd fd) : device_(std::move(device)), fd_(std::move(fd)) {}
    [[noreturn]] void Fail(const std::string& doing, int error) const;

    std::string device_;
    UniqueFd fd_;
};

}  // namespace dorvane
