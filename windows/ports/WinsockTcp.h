#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <string>

#include "board/PortSystem.h"
#include "board/TcpAddress.h"

namespace dorvane {

// Winsock started for as long as one of the system, its connections or their
// ports lives.
class Winsock {
public:
    Winsock();
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

    // Empty once started; else why the network cannot be used.
    const std::string& why() const { return why_; }

private:
    std::string why_;
};

// Owns one socket and closes it once.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) : socket_(s) {}
    ~UniqueSocket()
    {
        if (socket_ != INVALID_SOCKET)
            ::closesocket(socket_);
    }
    UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
    UniqueSocket& operator=(UniqueSocket&& other) noexcept
    {
        std::swap(socket_, other.socket_);
        return *this;
    }

    SOCKET get() const { return socket_; }
    explicit operator bool() const { return socket_ != INVALID_SOCKET; }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// One TCP connection to a board, with Nagle's delay off: each command is a few
// bytes and must leave at once.
class WinsockPort : public Transport {
public:
    WinsockPort(std::shared_ptr<const Winsock> winsock, std::string device, UniqueSocket socket)
        : winsock_(std::move(winsock)), device_(std::move(device)), socket_(std::move(socket))
    {
    }
    // The last bytes (the outputs' stop) get a second to reach the board before
    // the connection closes.
    ~WinsockPort() override;
    WinsockPort(const WinsockPort&) = delete;
    WinsockPort& operator=(const WinsockPort&) = delete;

    // A connection the peer closed throws.
    std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
    void Write(std::span<const std::uint8_t> bytes) override;
    const std::string& device() const override { return device_; }
    void Abandon() override { abandoned_ = true; }
    // For the crash stop, which writes to it when nothing else of the program can run.
    SOCKET socket() const { return socket_.get(); }

private:
    [[noreturn]] void Fail(int error) const;

    std::shared_ptr<const Winsock> winsock_;
    std::string device_;
    UniqueSocket socket_;
    bool abandoned_ = false;
};

// A connection on its way. A name is looked up on a thread of its own: a name
// server that never answers holds neither the caller nor the end of the attempt.
class WinsockConnecting : public Connecting {
public:
    // Looks a name up as getaddrinfo does, on the lookup's thread; it may take
    // as long as it likes. Tests stand in a name server that never answers.
    using Resolver = INT(WSAAPI*)(PCSTR host, PCSTR service, const ADDRINFOA* hints, PADDRINFOA* found);

    // Starts looking the name up (an address written out is taken at once) and
    // connecting to the first of its addresses; the others are tried in turn.
    // What `resolve` finds is freed with freeaddrinfo.
    WinsockConnecting(std::shared_ptr<const Winsock> winsock, const TcpAddress& address,
                      std::chrono::milliseconds timeout, Resolver resolve = &::getaddrinfo);
    // Returns at once, whatever the lookup is doing.
    ~WinsockConnecting() override;
    WinsockConnecting(const WinsockConnecting&) = delete;
    WinsockConnecting& operator=(const WinsockConnecting&) = delete;

    std::unique_ptr<Transport> Poll(std::chrono::milliseconds wait) override;
    const std::string& why() const override { return why_; }

    struct Lookup;

private:
    using Clock = std::chrono::steady_clock;

    void TakeLookup();
    void StartNext();
    void Fail(int error);

    std::shared_ptr<const Winsock> winsock_;
    TcpAddress address_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_;
    Lookup* lookup_ = nullptr;  // shared with its thread, which may outlive this
    bool resolved_ = false;
    const addrinfo* next_ = nullptr;
    UniqueSocket socket_;
    int error_ = 0;
    std::string why_;
};

}  // namespace dorvane
