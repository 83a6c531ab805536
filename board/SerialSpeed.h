#pragma once

#include <algorithm>
#include <array>

namespace dorvane {

// StandardFirmata's rate; a Bluetooth module is often set to another.
inline constexpr int kFirmataBaud = 57600;

// The rates a serial port can be set to here.
inline constexpr std::array kSerialBauds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

constexpr bool IsSerialBaud(int baud)
{
    return std::find(kSerialBauds.begin(), kSerialBauds.end(), baud) != kSerialBauds.end();
}

}  // namespace dorvane
