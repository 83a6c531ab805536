#include "windows/ports/Win32SerialPort.h"

#include <algorithm>

#include "board/SerialSpeed.h"

namespace dorvane {

namespace {

constexpr std::chrono::milliseconds kWriteTimeout{1000};
// Within a burst the next byte follows in well under this; a read returns once the line is quiet this long.
constexpr DWORD kReadIntervalMs = 5;

// A board unplugged, its driver gone, or (on a pseudo-terminal under Wine) its far end closed.
bool MeansGone(DWORD error)
{
    switch (error) {
    case ERROR_NOT_READY:
    case ERROR_BROKEN_PIPE:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:  // only where it is not our own cancel: usbser aborts on unplug
        return true;
    }
    return false;
}

// COM10 and up open only by their device path, which works for every port.
std::wstring DevicePath(const std::string& device)
{
    const std::wstring name = WideText(device);
    return name.starts_with(L"\\\\.\\") ? name : L"\\\\.\\" + name;
}

}  // namespace

std::unique_ptr<Win32SerialPort> Win32SerialPort::Open(const std::string& device, int baud)
{
    if (!IsSerialBaud(baud))
        throw SerialPortError("No serial port runs at " + std::to_string(baud) + " baud.");
    UniqueHandle port(::CreateFileW(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!port) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return nullptr;
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            throw SerialPortBusy("Cannot open " + device + ": it is busy, another program is using it.");
        throw SerialPortError("Cannot open " + device + ": " + SystemErrorText(error) + ".");
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Wine opens a port whose device has gone; only asking its state tells.
    if (!::GetCommState(port.get(), &dcb))
        return nullptr;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // DTR up resets an Uno as it opens, as on every other host; set here, since a
    // pseudo-terminal refuses EscapeCommFunction.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadIntervalMs;
    if (!::SetCommState(port.get(), &dcb) || !::SetCommTimeouts(port.get(), &timeouts))
        throw SerialPortError("Cannot set up " + device + " at " + std::to_string(baud) + " baud: " +
                              SystemErrorText(::GetLastError()) + ".");
    // What a board said before this program came belongs to no question of ours.
    ::PurgeComm(port.get(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        throw SerialPortError("Cannot use " + device + ": " + SystemErrorText(::GetLastError()) + ".");
    return std::unique_ptr<Win32SerialPort>(new Win32SerialPort(device, std::move(port), std::move(event)));
}

Win32SerialPort::~Win32SerialPort()
{
    for (int waited = 0; !abandoned_; waited += 10) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(port_.get(), &errors, &status) || status.cbOutQue == 0)
            break;
        if (waited >= kWriteTimeout.count()) {
            ::PurgeComm(port_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
            break;
        }
        ::Sleep(10);
    }
}

void Win32SerialPort::Abandon()
{
    abandoned_ = true;
    ::PurgeComm(port_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
}

void Win32SerialPort::Fail(const std::string& doing, DWORD error) const
{
    if (MeansGone(error))
        throw SerialPortError("The board on " + device_ + " has gone away (unplugged?).");
    throw SerialPortError("Cannot " + doing + " the board on " + device_ + ": " + SystemErrorText(error) + ".");
}

DWORD Win32SerialPort::Finish(BOOL started, std::chrono::milliseconds timeout, const std::string& doing)
{
    if (!started && ::GetLastError() != ERROR_IO_PENDING)
        Fail(doing, ::GetLastError());
    DWORD moved = 0;
    const DWORD waitMs = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0));
    if (!started && ::WaitForSingleObject(event_.get(), waitMs) == WAIT_TIMEOUT) {
        ::CancelIo(port_.get());
        // The call may have finished before the cancel reached it: its bytes are ours.
        if (!::GetOverlappedResult(port_.get(), &overlapped_, &moved, TRUE)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_OPERATION_ABORTED)
                Fail(doing, error);
        }
        return moved;
    }
    if (!::GetOverlappedResult(port_.get(), &overlapped_, &moved, TRUE))
        Fail(doing, ::GetLastError());
    return moved;
}

DWORD Win32SerialPort::QueuedInput()
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(port_.get(), &errors, &status))
        Fail("read from", ::GetLastError());
    return status.cbInQue;
}

std::size_t Win32SerialPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    if (buffer.empty())
        return 0;
    // What is there already is read at once, however short the wait: the link's
    // care reads with none.
    const DWORD queued = QueuedInput();
    if (queued == 0 && timeout.count() <= 0)
        return 0;
    const DWORD wanted = queued > 0 ? std::min<DWORD>(queued, static_cast<DWORD>(buffer.size()))
                                    : static_cast<DWORD>(buffer.size());
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    ::ResetEvent(event_.get());
    const BOOL done = ::ReadFile(port_.get(), buffer.data(), wanted, nullptr, &overlapped_);
    return Finish(done, queued > 0 ? kWriteTimeout : timeout, "read from");
}

void Win32SerialPort::Write(std::span<const std::uint8_t> bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw SerialPortError("The board on " + device_ + " takes no data.");
        overlapped_ = {};
        overlapped_.hEvent = event_.get();
        ::ResetEvent(event_.get());
        const BOOL done = ::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped_);
        const DWORD written = Finish(done, left, "send to");
        bytes = bytes.subspan(written);
    }
}

}  // namespace dorvane
