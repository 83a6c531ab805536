#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "board/PortSystem.h"
#include "firmata/BoardConfig.h"

namespace dorvane {

// Stops the board when the program dies of a fault no handler catches (an
// access violation, an exception that reaches std::terminate): the stop
// sequence goes straight to every open port's handle from the process's last
// code. Nothing there may allocate or trust the heap, so the stop's bytes
// and the ports' handles are kept ready beforehand.
class CrashStop {
public:
    // Prepares the stop of `wiring` (every PWM 0, brakes on, every button pin
    // low) and installs the filter; one at a time.
    explicit CrashStop(const firmata::BoardConfig& wiring);
    // Puts the filter that was there back.
    ~CrashStop();
    CrashStop(const CrashStop&) = delete;
    CrashStop& operator=(const CrashStop&) = delete;

    // A port opened on a serial device (overlapped) or a connected socket;
    // forgotten again before its handle closes.
    void SerialOpened(HANDLE port);
    void SocketOpened(UINT_PTR socket);
    void Closed(UINT_PTR handle);

    // Writes the stop to every port now; safe in the filter and in terminate.
    static void StopNow() noexcept;
};

// The platform's ports, each one that opens made known to the crash stop for as long as it is open.
class CrashGuardedPorts final : public PortSystem {
public:
    explicit CrashGuardedPorts(CrashStop& stop);
    ~CrashGuardedPorts() override;

    std::unique_ptr<Transport> OpenSerial(const std::string& device, int baud) override;
    std::unique_ptr<Connecting> Connect(const TcpAddress& address, std::chrono::milliseconds timeout) override;
    std::vector<SerialDevice> ListSerialDevices() override;
    std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths) override;
    std::vector<SerialDevice> ListUsbSerialDevices() override;

private:
    CrashStop& stop_;
    std::unique_ptr<PortSystem> ports_;
};

}  // namespace dorvane
