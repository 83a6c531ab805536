/*
 * Binds the port system's interface to the POSIX serial ports, sockets and device listings; the
 * one thing it keeps is the resolver, passed to each new connection.
 */
#include "board/posix/PosixPortSystem.h"

#include "board/posix/DeviceListing.h"
#include "board/posix/SerialPort.h"

namespace dorvane {

std::unique_ptr<Transport> PosixPortSystem::OpenSerial(const std::string& device, int baud)
{
    return SerialPort::Open(device, baud);
}

std::unique_ptr<Connecting> PosixPortSystem::Connect(const TcpAddress& address, std::chrono::milliseconds timeout)
{
    return std::make_unique<TcpConnecting>(address, timeout, resolve_);
}

std::vector<SerialDevice> PosixPortSystem::ListSerialDevices()
{
    // Without dorvane:: the name would find this member, which would call itself without end.
    return dorvane::ListSerialDevices();
}

std::vector<SerialDevice> PosixPortSystem::DescribeSerialDevices(const std::vector<std::string>& paths)
{
    return dorvane::DescribeSerialDevices(paths);
}

std::vector<SerialDevice> PosixPortSystem::ListUsbSerialDevices()
{
    return dorvane::ListUsbSerialDevices();
}

}  // namespace dorvane
