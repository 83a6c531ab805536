#pragma once

#include <memory>

#include "board/PortSystem.h"

namespace dorvane {

class Winsock;

// The board brick's ports on Windows: COM ports through Win32 overlapped I/O,
// boards on the network through Winsock, the ports Windows lists in the
// registry. XP's calls only. A port's I/O runs on the thread that uses it.
class Win32PortSystem : public PortSystem {
public:
    Win32PortSystem();
    ~Win32PortSystem() override;

    // `device` is "COM5" (or "\\.\COM5"). Null when there is no such port,
    // SerialPortBusy when another program holds it.
    std::unique_ptr<Transport> OpenSerial(const std::string& device, int baud) override;
    std::unique_ptr<Connecting> Connect(const TcpAddress& address, std::chrono::milliseconds timeout) override;
    // The COM ports in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, COM3 before COM10.
    std::vector<SerialDevice> ListSerialDevices() override;
    // Nothing but its name is known of a COM port here.
    std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths) override;
    // The same list as ListSerialDevices, without serial numbers: Windows keeps
    // a USB port's serial number where only SetupDi reaches, which Wine leaves
    // empty, so a port found here is known by its name alone.
    std::vector<SerialDevice> ListUsbSerialDevices() override;

private:
    // Started with the first connection, held on by each while it lives.
    std::shared_ptr<const Winsock> winsock_;
};

}  // namespace dorvane
