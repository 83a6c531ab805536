#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/posix/PosixPortSystem.h"

namespace dorvane::testing {

// The machine's own ports, as the Linux program uses them.
inline PortSystem& MachinePorts()
{
    static PosixPortSystem ports;
    return ports;
}

// The machine's own ports, with the opening of a serial device or the USB
// listing stood in where a test says.
class StandInPorts : public PosixPortSystem {
public:
    std::function<std::unique_ptr<Transport>(const std::string& device, int baud)> openSerial;
    std::function<std::vector<SerialDevice>()> usbDevices;

    std::unique_ptr<Transport> OpenSerial(const std::string& device, int baud) override
    {
        return openSerial ? openSerial(device, baud) : PosixPortSystem::OpenSerial(device, baud);
    }
    std::vector<SerialDevice> ListUsbSerialDevices() override
    {
        return usbDevices ? usbDevices() : PosixPortSystem::ListUsbSerialDevices();
    }
};

}  // namespace dorvane::testing
