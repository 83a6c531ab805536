#pragma once

#include <string>
#include <vector>

namespace dorvane {

// A serial device a port of the board brick stands for.
struct SerialDevice {
    std::string path;  // "/dev/ttyACM0"
    std::string description;  // the USB maker and product where known, else empty
    // Named by the user: when busy it ends the search, where a device merely
    // found (a GPS, a modem being probed) is passed over.
    bool named = true;
    // The USB serial number where known: a found device that comes back under
    // another name is known by it.
    std::string serialNumber{};

    friend bool operator==(const SerialDevice&, const SerialDevice&) = default;
};

// The USB serial devices present now, in the order of their paths, numbers
// compared as numbers (ttyACM2 before ttyACM10), so the same boards get the
// same ports from run to run.
std::vector<SerialDevice> ListUsbSerialDevices();

// The Bluetooth serial devices bound in `dir` (/dev/rfcomm0 after `rfcomm
// bind`), in the same order.
std::vector<SerialDevice> ListBluetoothSerialDevices(const std::string& dir = "/dev");

// The devices the ports stand for without --port: USB first, then Bluetooth.
std::vector<SerialDevice> ListSerialDevices();

// The devices given by the user, in their order, each with the description of
// the USB device it is (through any symbolic link) where there is one; a
// network address is described as on the network.
std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths);

// Orders paths as ListUsbSerialDevices does.
bool NaturalPathLess(const std::string& a, const std::string& b);

}  // namespace dorvane
