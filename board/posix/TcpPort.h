#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "board/PortSystem.h"
#include "board/TcpAddress.h"
#include "board/Transport.h"
#include "board/posix/UniqueFd.h"

struct addrinfo;

namespace dorvane {

// A connection that failed once it was made; what() names the address.
class TcpPortError : public TransportError {
public:
    using TransportError::TransportError;
};

class TcpConnecting;

// One TCP connection to a board, with Nagle's delay off: each command is a few
// bytes and must leave at once.
class TcpPort : public Transport {
public:
    // Null, with the reason in `why`, when the name does not resolve, the
    // connection is refused, or none is made within `timeout`.
    static std::unique_ptr<Transport> Connect(const TcpAddress& address, std::chrono::milliseconds timeout,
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

private:
    friend class TcpConnecting;
    TcpPort(std::string device, UniqueFd fd) : device_(std::move(device)), fd_(std::move(fd)) {}
    [[noreturn]] void Fail(const std::string& doing, int error) const;

    std::string device_;
    UniqueFd fd_;
    bool abandoned_ = false;
};

// A connection to a board on the network on its way. A name is looked up on
// a thread of its own: a name server that never answers holds neither the
// caller nor the end of the attempt.
class TcpConnecting : public Connecting {
public:
    // Looks a name up as getaddrinfo does, which is the default; it may take
    // as long as it likes.
    using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                       addrinfo** found)>;

    // Starts looking the name up (an address written out is taken at once)
    // and connecting to the first of its addresses; the others are tried in
    // turn. The lookup and the connection together get `timeout`.
    TcpConnecting(const TcpAddress& address, std::chrono::milliseconds timeout, Resolver resolve = {});
    // Returns at once, whatever the lookup is doing.
    ~TcpConnecting() override;
    TcpConnecting(const TcpConnecting&) = delete;
    TcpConnecting& operator=(const TcpConnecting&) = delete;

    std::unique_ptr<Transport> Poll(std::chrono::milliseconds wait) override;
    const std::string& why() const override { return why_; }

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
