#include "windows/CrashStop.h"

#include <winsock2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "firmata/MotorBoard.h"
#include "windows/ports/Win32PortSystem.h"
#include "windows/ports/Win32SerialPort.h"
#include "windows/ports/WinsockTcp.h"

namespace dorvane {

namespace {

// The link's port, and an attempt's beside it while a lost link is tried again.
constexpr std::size_t kMostPorts = 8;
// How long the stop may take to leave a serial port before the process goes.
constexpr DWORD kStopLeavesWithinMs = 500;

struct Port {
    UINT_PTR handle = 0;
    bool socket = false;
};

// Everything the filter touches lives here, set up before any fault.
// The stop, whole however long the wiring makes it (a shift register's bits, an I2C chip's
// channels), on pages of its own made read-only: no stray write of a failing program reaches it.
const std::uint8_t* stopBytes = nullptr;
std::size_t stopLength = 0;
std::array<Port, kMostPorts> ports{};
HANDLE written = nullptr;
OVERLAPPED writing{};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
bool installed = false;
volatile LONG stopped = 0;

LONG WINAPI StopOnFault(EXCEPTION_POINTERS* fault)
{
    CrashStop::StopNow();
    return previousFilter ? previousFilter(fault) : EXCEPTION_CONTINUE_SEARCH;
}

void Remember(UINT_PTR handle, bool socket)
{
    for (Port& port : ports) {
        if (port.handle == 0) {
            port = {handle, socket};
            return;
        }
    }
}

struct NativePort {
    UINT_PTR handle = 0;
    bool socket = false;
};

NativePort NativePortOf(Transport& port)
{
    if (const auto* serial = dynamic_cast<const Win32SerialPort*>(&port))
        return {reinterpret_cast<UINT_PTR>(serial->handle()), false};
    if (const auto* tcp = dynamic_cast<const WinsockPort*>(&port))
        return {static_cast<UINT_PTR>(tcp->socket()), true};
    return {};
}

// The port under the transport, known to the crash stop from its opening to its closing.
class GuardedTransport final : public Transport {
public:
    GuardedTransport(CrashStop& stop, std::unique_ptr<Transport> port) : stop_(stop), port_(std::move(port))
    {
        const NativePort native = NativePortOf(*port_);
        handle_ = native.handle;
        if (handle_ == 0)
            return;
        if (native.socket)
            stop_.SocketOpened(handle_);
        else
            stop_.SerialOpened(reinterpret_cast<HANDLE>(handle_));
    }
    ~GuardedTransport() override
    {
        // Forgotten first: a handle closed may be given to something else.
        if (handle_ != 0)
            stop_.Closed(handle_);
    }

    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override
    {
        return port_->Read(buffer, timeout);
    }
    // Once the stop went out, nothing of a dying program drives the board again: a fault
    // in another thread leaves the main one running while the system deals with the crash,
    // and its link care would take the stopped pins for a restart and restore the drive.
    void Write(std::span<const std::uint8_t> bytes) override
    {
        if (stopped == 0)
            port_->Write(bytes);
    }
    const std::string& device() const override { return port_->device(); }
    void Abandon() override { port_->Abandon(); }

private:
    CrashStop& stop_;
    std::unique_ptr<Transport> port_;
    UINT_PTR handle_ = 0;
};

class GuardedConnecting final : public Connecting {
public:
    GuardedConnecting(CrashStop& stop, std::unique_ptr<Connecting> connecting)
        : stop_(stop), connecting_(std::move(connecting))
    {
    }

    std::unique_ptr<Transport> Poll(std::chrono::milliseconds wait) override
    {
        std::unique_ptr<Transport> port = connecting_->Poll(wait);
        if (!port)
            return nullptr;
        return std::make_unique<GuardedTransport>(stop_, std::move(port));
    }
    const std::string& why() const override { return connecting_->why(); }

private:
    CrashStop& stop_;
    std::unique_ptr<Connecting> connecting_;
};

}  // namespace

CrashStop::CrashStop(const firmata::BoardConfig& wiring)
{
    // The stop as closing sends it, from a board whose every pin is taken as unknown.
    firmata::MotorBoard board(wiring);
    const firmata::Bytes stop = board.StopAll();
    if (!stop.empty()) {
        if (auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, stop.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
            std::copy(stop.begin(), stop.end(), pages);
            DWORD was = 0;
            VirtualProtect(pages, stop.size(), PAGE_READONLY, &was);
            stopBytes = pages;
            stopLength = stop.size();
        }
    }
    ports = {};
    stopped = 0;
    written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    previousFilter = SetUnhandledExceptionFilter(&StopOnFault);
    installed = true;
}

CrashStop::~CrashStop()
{
    SetUnhandledExceptionFilter(previousFilter);
    installed = false;
    ports = {};
    stopLength = 0;
    if (stopBytes)
        VirtualFree(const_cast<std::uint8_t*>(std::exchange(stopBytes, nullptr)), 0, MEM_RELEASE);
    if (written)
        CloseHandle(std::exchange(written, nullptr));
}

void CrashStop::SerialOpened(HANDLE port)
{
    Remember(reinterpret_cast<UINT_PTR>(port), false);
}

void CrashStop::SocketOpened(UINT_PTR socket)
{
    Remember(socket, true);
}

void CrashStop::Closed(UINT_PTR handle)
{
    for (Port& port : ports) {
        if (port.handle == handle)
            port = {};
    }
}

void CrashStop::StopNow() noexcept
{
    // Once: a fault inside the stop must not send it again.
    if (!installed || stopLength == 0 || InterlockedExchange(&stopped, 1) != 0)
        return;
    const auto* bytes = stopBytes;
    const auto length = static_cast<DWORD>(stopLength);
    for (const Port& port : ports) {
        if (port.handle == 0)
            continue;
        if (port.socket) {
            send(static_cast<SOCKET>(port.handle), reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0);
            continue;
        }
        // The port is overlapped: the write completes on the prepared event.
        const auto handle = reinterpret_cast<HANDLE>(port.handle);
        writing = {};
        writing.hEvent = written;
        ResetEvent(written);
        DWORD sent = 0;
        if (WriteFile(handle, bytes, length, &sent, &writing) || GetLastError() != ERROR_IO_PENDING)
            continue;
        if (WaitForSingleObject(written, kStopLeavesWithinMs) != WAIT_OBJECT_0) {
            // The OVERLAPPED must outlive the write: it is taken back before going on.
            CancelIo(handle);
            WaitForSingleObject(written, kStopLeavesWithinMs);
        }
    }
}

CrashGuardedPorts::CrashGuardedPorts(CrashStop& stop) : stop_(stop), ports_(std::make_unique<Win32PortSystem>()) {}

CrashGuardedPorts::~CrashGuardedPorts() = default;

std::unique_ptr<Transport> CrashGuardedPorts::OpenSerial(const std::string& device, int baud)
{
    std::unique_ptr<Transport> port = ports_->OpenSerial(device, baud);
    if (!port)
        return nullptr;
    return std::make_unique<GuardedTransport>(stop_, std::move(port));
}

std::unique_ptr<Connecting> CrashGuardedPorts::Connect(const TcpAddress& address, std::chrono::milliseconds timeout)
{
    return std::make_unique<GuardedConnecting>(stop_, ports_->Connect(address, timeout));
}

std::vector<SerialDevice> CrashGuardedPorts::ListSerialDevices()
{
    return ports_->ListSerialDevices();
}

std::vector<SerialDevice> CrashGuardedPorts::DescribeSerialDevices(const std::vector<std::string>& paths)
{
    return ports_->DescribeSerialDevices(paths);
}

std::vector<SerialDevice> CrashGuardedPorts::ListUsbSerialDevices()
{
    return ports_->ListUsbSerialDevices();
}

}  // namespace dorvane
