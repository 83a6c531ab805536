/*
 * Makes a TCP connection to a board in steps the caller paces, then carries bytes over it.
 * TcpConnecting looks the host up, on a detached thread if it is a name, and Poll moves the
 * attempt on: it takes the finished lookup, waits for the current address and goes to the next
 * when one fails. A connected socket moves into a TcpPort; a failed attempt leaves its reason in
 * why_. One deadline, set in the constructor, bounds lookup and connection together.
 */
#include "board/posix/TcpPort.h"

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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

#include "board/posix/WaitForInput.h"

namespace dorvane {

namespace {

constexpr int kWriteTimeoutMs = 1000;

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that 0.3 ms left gives 1, not 0: at zero, poll would not wait and Write would
    // take its time as spent.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string WholeSeconds(std::chrono::milliseconds time)
{
    // 1500 ms reads as 2, and 300 ms as 1 rather than 0.
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(time).count());
}

}  // namespace

// What a lookup found, shared with its thread: a thread still waiting on a
// name server when the attempt is given up keeps it alone and frees it at its
// end. A detached std::thread rather than getaddrinfo_a: that cannot cancel a
// lookup under way either, and it cannot take a stand-in for tests.
struct TcpConnecting::Lookup {
    ~Lookup()
    {
        if (list)
            ::freeaddrinfo(list);
    }
    std::mutex mutex;
    std::condition_variable done;
    // The thread sets this last, under the mutex, once error and list hold their final values.
    bool finished = false;
    int error = 0;
    addrinfo* list = nullptr;
    // The address StartNext tries next: it points into list without owning it, and is null past
    // the end.
    const addrinfo* next = nullptr;
};

TcpConnecting::TcpConnecting(const TcpAddress& address, std::chrono::milliseconds timeout, Resolver resolve)
    : address_(address), timeout_(timeout), deadline_(Clock::now() + timeout), lookup_(std::make_shared<Lookup>())
{
    const std::string service = std::to_string(address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // AI_NUMERICHOST makes this call refuse a name instead of asking a name server. On success no
    // thread is started, so the results need no lock here.
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &lookup_->list) == 0) {
        lookup_->finished = true;
        TakeLookup();
        return;
    }
    lookup_->list = nullptr;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    if (!resolve)
        resolve = &::getaddrinfo;
    try {
        // The thread owns all it uses, hints included, since this object may be gone before
        // resolve returns.
        std::thread([lookup = lookup_, resolve = std::move(resolve), host = address.host, service, hints] {
            addrinfo* list = nullptr;
            const int error = resolve(host.c_str(), service.c_str(), &hints, &list);
            const std::lock_guard lock(lookup->mutex);
            lookup->error = error;
            lookup->list = error == 0 ? list : nullptr;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        why_ = std::string("the name could not be looked up (") + error.what() + ")";
    }
}

TcpConnecting::~TcpConnecting() = default;

// Runs once, after the lookup has finished; resolved_ then keeps Poll from waiting for it again.
// No lock is needed, as the thread no longer writes the results.
void TcpConnecting::TakeLookup()
{
    resolved_ = true;
    if (lookup_->error != 0) {
        why_ = "the name does not resolve (" + std::string(::gai_strerror(lookup_->error)) + ")";
        return;
    }
    lookup_->next = lookup_->list;
    StartNext();
}

// Drops the current socket and goes through the remaining addresses until one is connected or on
// its way. With two addresses, a refusal of the first brings Poll here to start the second; if
// that fails too, the list is at its end and the last error becomes the reason.
void TcpConnecting::StartNext()
{
    socket_ = {};
    while (lookup_->next && !socket_) {
        const addrinfo& address = *lookup_->next;
        lookup_->next = address.ai_next;
        UniqueFd owned(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
        if (!owned) {
            error_ = errno;
            continue;
        }
        // A non-blocking connect normally reports EINPROGRESS, and Poll learns the outcome later.
        // On another error, errno is kept before `owned` closes its descriptor, which could change
        // it.
        if (::connect(owned.get(), address.ai_addr, address.ai_addrlen) == 0 || errno == EINPROGRESS)
            socket_ = std::move(owned);
        else
            error_ = errno;
    }
    if (!socket_)
        Fail(error_);
}

void TcpConnecting::Fail(int error)
{
    socket_ = {};
    // An error of 0 means that no address left one, which counts as no answer.
    if (error == ECONNREFUSED)
        why_ = "the connection was refused";
    else if (error == ETIMEDOUT || error == 0)
        why_ = "nothing answered within " + WholeSeconds(timeout_) + " s";
    else
        why_ = std::strerror(error);
}

// Null means either still on the way or failed; failed() tells which. A wait below zero counts as
// none, and no wait runs past the deadline.
std::unique_ptr<Transport> TcpConnecting::Poll(std::chrono::milliseconds wait)
{
    const auto until = std::min(deadline_, Clock::now() + std::max(wait, std::chrono::milliseconds::zero()));
    if (!resolved_ && !failed()) {
        std::unique_lock lock(lookup_->mutex);
        // The predicate covers a lookup that finished before the wait began, as well as wake-ups
        // without cause.
        if (!lookup_->done.wait_until(lock, until, [this] { return lookup_->finished; })) {
            if (Clock::now() >= deadline_)
                why_ = "the name did not resolve within " + WholeSeconds(timeout_) + " s";
            return nullptr;
        }
        lock.unlock();
        TakeLookup();
    }
    while (!failed()) {
        if (Clock::now() >= deadline_) {
            Fail(ETIMEDOUT);
            break;
        }
        pollfd ready{socket_.get(), POLLOUT, 0};
        const int polled = ::poll(&ready, 1, RemainingMs(until));
        if (polled < 0 && errno != EINTR) {
            error_ = errno;
            StartNext();
            continue;
        }
        // Time ran out or a signal came. Past the deadline, the loop's first check turns this into
        // a failure within the same call; otherwise the caller polls again.
        if (polled <= 0) {
            if (Clock::now() >= deadline_)
                continue;
            return nullptr;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // A socket turns writable when its connect fails as well as when it succeeds; SO_ERROR
        // tells the two apart.
        if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            error_ = error;
            StartNext();
            continue;
        }
        const int on = 1;
        ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::unique_ptr<TcpPort>(new TcpPort(TcpAddressText(address_), std::move(socket_)));
    }
    return nullptr;
}

std::unique_ptr<Transport> TcpPort::Connect(const TcpAddress& address, std::chrono::milliseconds timeout,
                                            std::string& why)
{
    TcpConnecting connecting(address, timeout);
    // Poll may return null early, after a signal for one, so it is called until the attempt
    // succeeds or its deadline makes it fail.
    while (!connecting.failed()) {
        if (auto port = connecting.Poll(timeout))
            return port;
    }
    why = connecting.why();
    return nullptr;
}

TcpPort::~TcpPort()
{
    // Closed at once, a socket with unread input resets the connection and the
    // bytes not yet sent are lost; so wait until the peer has them all.
    for (int waited = 0; waited < kWriteTimeoutMs && !abandoned_; waited += 10) {
        // Besides bytes not yet sent, this counts those the peer has not acknowledged. At 10 ms a
        // pass, the wait ends after 100 passes.
        int unacknowledged = 0;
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
    // A hang-up or socket error also counts as ready, so that recv below reports it. The buffer
    // must not be empty: recv would return 0, which is read here as a closed connection.
    const int ready = WaitForInput(fd_.get(), timeout);
    if (ready < 0)
        Fail("failed", errno);
    if (ready == 0)
        return 0;
    const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n == 0)
        throw TcpPortError("The board at " + device_ + " closed the connection.");
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    Fail("failed", errno);
}

void TcpPort::Write(std::span<const std::uint8_t> bytes)
{
    // One deadline for the whole span, however many sends it takes. When this throws, the first
    // bytes may already have gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            Fail("failed", errno);
        pollfd ready{fd_.get(), POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0 || ::poll(&ready, 1, left) == 0)
            throw TcpPortError("The board at " + device_ + " takes no data.");
    }
}

}  // namespace dorvane
