#pragma once

#include <utility>

#include "board/PortSystem.h"
#include "board/posix/TcpPort.h"

namespace dorvane {

// The serial devices of a POSIX system (termios, the USB listing of
// libserialport, /dev/rfcomm*) and its sockets.
class PosixPortSystem : public PortSystem {
public:
    // `resolve` looks names up for the connections; empty: getaddrinfo.
    explicit PosixPortSystem(TcpConnecting::Resolver resolve = {}) : resolve_(std::move(resolve)) {}

    std::unique_ptr<Transport> OpenSerial(const std::string& device, int baud) override;
    std::unique_ptr<Connecting> Connect(const TcpAddress& address, std::chrono::milliseconds timeout) override;
    std::vector<SerialDevice> ListSerialDevices() override;
    std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths) override;
    std::vector<SerialDevice> ListUsbSerialDevices() override;

private:
    TcpConnecting::Resolver resolve_;
};

}  // namespace dorvane
