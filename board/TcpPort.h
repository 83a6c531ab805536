#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/Transport.h"
#include "board/UniqueFd.h"
#include "board/posix/DescriptorLink.h"

struct addrinfo;

namespace dorvane {

// A board on the network: StandardFirmataWiFi listens on 3030, ser2net on the
// port its configuration names.
struct TcpAddress {
    static constexpr std::uint16_t kDefaultPort = 3030;

    std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
    std::uint16_t port = kDefaultPort;

    friend bool operator==(const TcpAddress&, const TcpAddress&) = default;
};

// "tcp://HOST", "tcp://HOST:PORT", "tcp://[IPV6]:PORT"; nothing for any other text.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);
// Whether a --port argument means the network rather than a device path.
bool NamesTcpAddress(std::string_view text);
// "tcp://host:port", IPv6 in brackets.
std::string TcpAddressText(const TcpAddress& address);

// A connection that failed once it was made; what() names the address.
class TcpPortError : public TransportError {
public:
    using TransportError::TransportError;
};

class TcpConnecting;

// One TCP connection to a board, with Nagle's delay off: each command is a few
// bytes and must leave at once.
class TcpPort : public Transport, public DescriptorLink {
public:
    // Null, with the reason in `why`, when the name does not resolve, the
    // connection is refused, or none is made within `timeout`.
    static std::unique_ptr<TcpPort> Connect(const TcpAddress& address, std::chrono::milliseconds timeout,
                                            std::string& why);

    // The last bytes (the outputs' stop) get a second to reach the board before
    // the connection closes.
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    // A connection the peer closed throws.
    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Write(std::span<const std::uint8_t> bytes) override;
    const std::string& device() const override { return device_; }
    void Abandon() override { abandoned_ = true; }
    int descriptor() const override { return fd_.get(); }

private:
    friend class TcpConnecting;
    TcpPort(std::string device, UniqueFd fd) : device_(std::move(device)), fd_(std::move(fd)) {}
    [[noreturn]] void Fail(const std::string& doing, int error) const;

    std::string device_;
    UniqueFd fd_;
    bool abandoned_ = false;
};

// A connection to a board on the network on its way, so that a caller can
// keep a window answering while it is made. A name is looked up on a thread
// of its own: a name server that never answers holds neither the caller nor
// the end of the attempt.
class TcpConnecting {
public:
    // Looks a name up as getaddrinfo does, which is the default; it may take
    // as long as it likes.
    using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                       addrinfo** found)>;

    // The lookup of the connections started without one of their own, as
    // LinkAttempt's: for tests that stand in a name server. Empty: getaddrinfo.
    static void SetDefaultResolver(Resolver resolve);

    // Starts looking the name up (an address written out is taken at once)
    // and connecting to the first of its addresses; the others are tried in
    // turn. The lookup and the connection together get `timeout`.
    TcpConnecting(const TcpAddress& address, std::chrono::milliseconds timeout, Resolver resolve = {});
    // Returns at once, whatever the lookup is doing.
    ~TcpConnecting();
    TcpConnecting(const TcpConnecting&) = delete;
    TcpConnecting& operator=(const TcpConnecting&) = delete;

    // Waits at most `wait` for the lookup and the connection: the port once it
    // is made, null while it is still on its way or once it failed.
    std::unique_ptr<TcpPort> Poll(std::chrono::milliseconds wait);
    // Why there is no connection, once there will be none: the name does not
    // resolve, the connection was refused, or none was made within the timeout.
    const std::string& why() const { return why_; }
    bool failed() const { return !why_.empty(); }

private:
    using Clock = std::chrono::steady_clock;

    void TakeLookup();
    void StartNext();
    void Fail(int error);

    TcpAddress address_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_;
    struct Lookup;
    std::shared_ptr<Lookup> lookup_;
    bool resolved_ = false;
    UniqueFd socket_;
    int error_ = 0;
    std::string why_;
};

}  // namespace dorvane
