#pragma once

#include <string>

namespace dorvane {

// A serial device a port of the board brick stands for.
struct SerialDevice {
    std::string path;  // "/dev/ttyACM0", "COM5", or a tcp:// address
    std::string description;  // the USB maker and product where known, else empty
    // Named by the user: when busy it ends the search, where a device merely
    // found (a GPS, a modem being probed) is passed over.
    bool named = true;
    // The USB serial number where known: a found device that comes back under
    // another name is known by it.
    std::string serialNumber{};

    friend bool operator==(const SerialDevice&, const SerialDevice&) = default;
};

// Orders device names with their numbers compared as numbers (ttyACM2 before
// ttyACM10, COM3 before COM10), so that the same boards get the same ports
// from run to run.
bool NaturalPathLess(const std::string& a, const std::string& b);

}  // namespace dorvane
