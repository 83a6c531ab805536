#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace dorvane {

// A link to a board that failed; what() names the device or address and says what went wrong.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A serial device that failed; what() names the device and says what went wrong.
class SerialPortError : public TransportError {
public:
    using TransportError::TransportError;
};

// A device that another program holds.
class SerialPortBusy : public SerialPortError {
public:
    using SerialPortError::SerialPortError;
};

// The bytes' way to and from a board: a serial device or a TCP connection.
class Transport {
public:
    virtual ~Transport() = default;

    // Waits up to `timeout` for input and returns how many bytes it read (0: none came).
    virtual std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) = 0;
    // Sends every byte, waiting at most a second for the link to take them.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    // The device path, or the network address as tcp://host:port.
    virtual const std::string& device() const = 0;
    // The link is lost: closing it drops what is still to be sent rather than
    // wait for a board that takes nothing.
    virtual void Abandon() = 0;
};

}  // namespace dorvane
