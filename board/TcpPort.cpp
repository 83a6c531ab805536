#include "board/TcpPort.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dorvane {

namespace {

constexpr std::string_view kScheme = "tcp://";
constexpr int kWriteTimeoutMs = 1000;

struct AddrInfoFree {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that 0.3 ms left counts as 1: 0 means the time is over, and a poll given 0
    // would not wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A connection to one address, or none with the error of the try.
UniqueFd ConnectTo(const addrinfo& address, std::chrono::steady_clock::time_point deadline, int& error)
{
    // Non-blocking from the start, so that connect can return EINPROGRESS and the wait for it be
    // cut off at the deadline.
    UniqueFd owned(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!owned) {
        error = errno;
        return {};
    }
    const int socket = owned.get();
    if (::connect(socket, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return {};
        }
        pollfd ready{socket, POLLOUT, 0};
        int polled;
        do {
            polled = ::poll(&ready, 1, RemainingMs(deadline));
        } while (polled < 0 && errno == EINTR);
        if (polled <= 0) {
            error = polled == 0 ? ETIMEDOUT : errno;
            return {};
        }
        // Writable means only that the attempt has ended; SO_ERROR tells how, and its 0 on success
        // also clears the error of an address tried before.
        socklen_t size = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0)
            return {};
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return owned;
}

}  // namespace

bool NamesTcpAddress(std::string_view text)
{
    return text.substr(0, kScheme.size()) == kScheme;
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view text)
{
    if (!NamesTcpAddress(text))
        return std::nullopt;
    std::string_view rest = text.substr(kScheme.size());
    TcpAddress address;
    std::string_view portText;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        // For [::1]:80 close is 4, so the host is ::1 and the port text 80; an empty [] has close
        // at 1 and was refused above.
        address.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return std::nullopt;
            portText = rest.substr(1);
            if (portText.empty())
                return std::nullopt;
        }
    } else {
        const auto colon = rest.find(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return std::nullopt;
        }
    }
    if (address.host.empty() || address.host.find_first_of("/?#@ []") != std::string::npos)
        return std::nullopt;
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // from_chars takes no plus sign or leading space, and the whole text must be used, so +80
        // and 80x are refused, as are 0 and 65536.
        if (error != std::errc() || end != portText.data() + portText.size() || value < 1 || value > 65535)
            return std::nullopt;
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

std::string TcpAddressText(const TcpAddress& address)
{
    // Without brackets the colons of an IPv6 host would be mistaken for the one before the port.
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(kScheme) + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::unique_ptr<TcpPort> TcpPort::Connect(const TcpAddress& address, std::chrono::milliseconds timeout,
                                          std::string& why)
{
    // Taken before the lookup, so the time the lookup uses is missing from what the addresses get.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int failed = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        why = "the name does not resolve (" + std::string(::gai_strerror(failed)) + ")";
        return nullptr;
    }
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);
    int error = 0;
    for (const addrinfo* each = addresses.get(); each; each = each->ai_next) {
        if (UniqueFd connected = ConnectTo(*each, deadline, error))
            return std::unique_ptr<TcpPort>(new TcpPort(TcpAddressText(address), std::move(connected)));
        // An address that never answers uses up the time of those after it; a refused one leaves
        // them the rest.
        if (RemainingMs(deadline) == 0)
            break;
    }
    // Tells of the last address tried, whatever the earlier ones met with. The seconds are rounded
    // up: 2500 ms reads as 3 s.
    if (error == ECONNREFUSED)
        why = "the connection was refused";
    else if (error == ETIMEDOUT)
        why = "nothing answered within " + std::to_string((timeout.count() + 999) / 1000) + " s";
    else
        why = std::strerror(error);
    return nullptr;
}

TcpPort::~TcpPort()
{
    // Closed at once, a socket with unread input resets the connection and the
    // bytes not yet sent are lost; so wait until the peer has them all.
    for (int waited = 0; waited < kWriteTimeoutMs; waited += 10) {
        int unacknowledged = 0;
        // SIOCOUTQ counts bytes sent but not yet acknowledged as well as unsent ones; if it cannot
        // be asked, the wait ends.
        if (::ioctl(fd_.get(), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
            break;
        ::usleep(10'000);
    }
    ::shutdown(fd_.get(), SHUT_WR);
}

void TcpPort::Fail(const std::string& doing, int error) const
{
    throw TcpPortError("The connection to the board at " + device_ + " " + doing + ": " + std::strerror(error) + ".");
}

std::size_t TcpPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    pollfd ready{fd_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    if (polled < 0) {
        if (errno == EINTR)
            return 0;
        Fail("failed", errno);
    }
    if (polled == 0)
        return 0;
    const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    // After poll reported input, 0 bytes means the peer's orderly close. The buffer must not be
    // empty, since that would give 0 as well.
    if (n == 0)
        throw TcpPortError("The board at " + device_ + " closed the connection.");
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    Fail("failed", errno);
}

void TcpPort::Write(std::span<const std::uint8_t> bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed connection an EPIPE error here; otherwise SIGPIPE would by
        // default end the program.
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            Fail("failed", errno);
        pollfd ready{fd_.get(), POLLOUT, 0};
        // One deadline covers the whole call, however many partial sends it takes; a poll broken
        // off by a signal goes round and finds less time left.
        const int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&ready, 1, left) == 0)
            throw TcpPortError("The board at " + device_ + " takes no data.");
    }
}

}  // namespace dorvane
