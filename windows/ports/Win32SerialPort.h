#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "board/Transport.h"
#include "windows/ports/Win32Handles.h"

namespace dorvane {

// One COM port opened for overlapped I/O, 8N1 with DTR and RTS up and no flow
// control, for this program alone. Every failure is a SerialPortError that
// names the port. All I/O of a port runs on the thread that calls it: CancelIo,
// the only cancel XP has, reaches that thread's own I/O alone.
class Win32SerialPort : public Transport {
public:
    // Null when there is no such port; SerialPortBusy when another program
    // holds it. `device` is "COM5" or "\\.\COM5"; `baud` is one of kSerialBauds.
    static std::unique_ptr<Win32SerialPort> Open(const std::string& device, int baud);

    // The last bytes (the outputs' stop) get a second to leave.
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Write(std::span<const std::uint8_t> bytes) override;
    const std::string& device() const override { return device_; }
    void Abandon() override;
    // For the crash stop, which writes to it when nothing else of the program can run.
    HANDLE handle() const { return port_.get(); }

private:
    Win32SerialPort(std::string device, UniqueHandle port, UniqueHandle event)
        : device_(std::move(device)), port_(std::move(port)), event_(std::move(event))
    {
    }
    // Waits up to `timeout` for the overlapped call begun with `started` (its
    // result) and cancels it when the time runs out: the bytes it moved.
    DWORD Finish(BOOL started, std::chrono::milliseconds timeout, const std::string& doing);
    DWORD QueuedInput();
    [[noreturn]] void Fail(const std::string& doing, DWORD error) const;

    std::string device_;
    UniqueHandle port_;
    UniqueHandle event_;  // manual reset, one overlapped call at a time
    OVERLAPPED overlapped_{};
    bool abandoned_ = false;
};

}  // namespace dorvane
