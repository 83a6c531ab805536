/*
 * Drives one serial device through termios. Open goes in a fixed order: open, lock, raw settings,
 * then a flush of old bytes, and it returns a port only when the steps it checks succeeded. The
 * descriptor is non-blocking, so Read and Write do their waiting separately and only then go to
 * the device. Fail turns errno values into the error thrown, telling a vanished device from other
 * trouble. Closing waits for queued output, unless Abandon has dropped it.
 */
#include "board/posix/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "board/posix/WaitForInput.h"

namespace dorvane {

namespace {

constexpr int kWriteTimeoutMs = 1000;

// termios's name for a rate, B0 for none. Which rates there are is kSerialBauds' to
// say; this only translates them, and must know each.
constexpr speed_t TermiosSpeed(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    }
    return B0;
}

static_assert(std::ranges::none_of(kSerialBauds, [](int baud) { return TermiosSpeed(baud) == B0; }),
              "each of kSerialBauds needs its termios speed");

speed_t SpeedOf(int baud)
{
    // Refused here rather than passed on as B0, which tells termios to hang up the line.
    if (!IsSerialBaud(baud))
        throw SerialPortError("No serial port runs at " + std::to_string(baud) + " baud.");
    return TermiosSpeed(baud);
}

bool MeansGone(int error)
{
    // Taken as signs that the device was unplugged; Read and Write also pass EIO themselves when
    // poll reports a hangup.
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == EBADF;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, int baud)
{
    // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the device from
    // becoming the program's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            return nullptr;
        if (error == EACCES || error == EPERM)
            throw SerialPortError("Cannot open " + device + ": permission denied. The user may need to be in the 'dialout' group (then log in again).");
        if (error == EBUSY)
            throw SerialPortBusy("Cannot open " + device + ": it is busy, another program is using it.");
        throw SerialPortError("Cannot open " + device + ": " + std::strerror(error) + ".");
    }
    // From here on the descriptor has an owner, so the throws below need not close it.
    UniqueFd owned(fd);
    // The lock keeps a second copy of this program off the board; TIOCEXCL
    // keeps other programs off too, where they are not root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw SerialPortBusy("Cannot open " + device + ": it is busy, another program is using it.");
        throw SerialPortError("Cannot lock " + device + ": " + std::strerror(error) + ".");
    }
    ::ioctl(fd, TIOCEXCL);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw SerialPortError("Cannot use " + device + ": it is not a serial port (" + std::strerror(errno) + ").");
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem lines, and HUPCL drops them at the last close. With CSTOPB off,
    // cfmakeraw's 8 bits without parity become 8N1.
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
    tio.c_cflag &= ~(CSTOPB | CRTSCTS);
    // With both at 0 a read returns at once with what is there, even nothing; the waiting is left
    // to Read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOf(baud);
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw SerialPortError("Cannot set up " + device + " at " + std::to_string(baud) + " baud: " +
                              std::strerror(errno) + ".");
    // What a board said before this program came belongs to no question of ours.
    ::tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<SerialPort>(new SerialPort(device, std::move(owned)));
}

SerialPort::~SerialPort()
{
    // The last bytes (the outputs' stop) get a second to leave; the kernel would
    // otherwise hold close() for as long as half a minute on a stalled device.
    for (int waited = 0;; waited += 10) {
        int queued = 0;
        if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued == 0)
            break;
        // After 100 pauses of 10 ms the rest is thrown away, so that close finds nothing to wait
        // for.
        if (waited >= kWriteTimeoutMs) {
            ::tcflush(fd_.get(), TCOFLUSH);
            break;
        }
        ::usleep(10'000);
    }
}

// Emptying the queue is enough: if nothing is written after it, the destructor's first look finds
// 0 queued and does not wait.
void SerialPort::Abandon()
{
    ::tcflush(fd_.get(), TCOFLUSH);
}

void SerialPort::Fail(const std::string& doing, int error) const
{
    if (MeansGone(error))
        throw SerialPortError("The board on " + device_ + " has gone away (unplugged?).");
    throw SerialPortError("Cannot " + doing + " the board on " + device_ + ": " + std::strerror(error) + ".");
}

std::size_t SerialPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    const int ready = WaitForInput(fd_.get(), timeout);
    if (ready < 0)
        Fail("read from", errno);
    if (ready == 0)
        return 0;
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return 0;
        Fail("read from", errno);
    }
    // A read here gives 0 both for no input and for a hangup; the poll flags tell them apart.
    // Bytes that did arrive are returned first, and the hangup is left to a later call.
    if (n == 0 && (ready & (POLLHUP | POLLERR)))
        Fail("read from", EIO);
    return static_cast<std::size_t>(n);
}

void SerialPort::Write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            Fail("send to", errno);
        pollfd p{fd_.get(), POLLOUT, 0};
        // Each wait gets the full second anew, so a slow device that keeps taking bytes is not
        // given up.
        const int ready = ::poll(&p, 1, kWriteTimeoutMs);
        if (ready == 0)
            throw SerialPortError("The board on " + device_ + " takes no data.");
        if (ready < 0 && errno != EINTR)
            Fail("send to", errno);
        // A hangup makes poll return at once, so it must end the loop here rather than count as
        // room to write.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            Fail("send to", EIO);
    }
}

}  // namespace dorvane
