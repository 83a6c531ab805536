#pragma once

#include <string>
#include <vector>

#include "board/SerialDevices.h"

namespace dorvane {

// The USB serial devices present now, in the order of their paths, numbers
// compared as numbers (NaturalPathLess).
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

}  // namespace dorvane
