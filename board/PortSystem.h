#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "board/SerialDevices.h"
#include "board/TcpAddress.h"
#include "board/Transport.h"

namespace dorvane {

// A connection to a board on the network on its way, so that a caller can
// keep a window answering while it is made.
class Connecting {
public:
    virtual ~Connecting() = default;

    // Waits at most `wait` for the lookup and the connection: the port once it
    // is made, null while it is still on its way or once it failed.
    virtual std::unique_ptr<Transport> Poll(std::chrono::milliseconds wait) = 0;
    // Why there is no connection, once there will be none: the name does not
    // resolve, the connection was refused, or none was made within the timeout.
    virtual const std::string& why() const = 0;
    bool failed() const { return !why().empty(); }
};

// What a platform gives the board brick: its serial devices and its network.
// Everything else of the brick is the same on every platform.
class PortSystem {
public:
    virtual ~PortSystem() = default;

    // Opens a serial device raw, 8N1, at `baud`, for this program alone. Null
    // when there is no such device; SerialPortBusy when another program holds
    // it; another TransportError when it is there but cannot be opened.
    virtual std::unique_ptr<Transport> OpenSerial(const std::string& device, int baud) = 0;
    // Starts looking the name up and connecting; the lookup and the connection
    // together get `timeout`, and neither ever holds the caller.
    virtual std::unique_ptr<Connecting> Connect(const TcpAddress& address, std::chrono::milliseconds timeout) = 0;
    // The devices the ports stand for without --port, in their order.
    virtual std::vector<SerialDevice> ListSerialDevices() = 0;
    // The devices given by the user, in their order, each described where the
    // platform can tell (maker and product, serial number); a network address
    // is described as on the network.
    virtual std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths) = 0;
    // The USB serial devices present now, where a found device is looked for
    // by its serial number once its name is gone.
    virtual std::vector<SerialDevice> ListUsbSerialDevices() = 0;
};

}  // namespace dorvane
