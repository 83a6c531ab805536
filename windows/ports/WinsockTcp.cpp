/*
 * Connects to a board over TCP in short steps and then carries its bytes. WinsockConnecting takes
 * a numeric address at once and has a name looked up on a thread of its own, then tries the
 * addresses found one after another under a single deadline. The caller repeats Poll until it
 * returns a WinsockPort or the attempt has failed, with the reason in why_. The attempt passes its
 * shared Winsock on to the port, and the lookup thread makes a start of its own, so neither
 * depends on the other's lifetime.
 */
#include "windows/ports/WinsockTcp.h"

#include <process.h>

#include <algorithm>

#include "windows/ports/Win32Handles.h"

namespace dorvane {

namespace {

constexpr std::chrono::milliseconds kWriteTimeout{1000};

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that 0 means the time is really over: 0.3 ms left gives 1, where cutting off
    // would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

timeval Timeval(int ms)
{
    // 1500 ms becomes 1 s and 500000 microseconds.
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

std::string WholeSeconds(std::chrono::milliseconds time)
{
    // Rounded up, so 1500 ms reads as 2 and a short timeout never as 0.
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(time).count());
}

// select's answer for one socket: 1 ready, 0 not within `ms`, SOCKET_ERROR.
int WaitFor(SOCKET socket, bool forWriting, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait = Timeval(ms);
    return forWriting ? ::select(0, nullptr, &set, nullptr, &wait) : ::select(0, &set, nullptr, nullptr, &wait);
}

}  // namespace

Winsock::Winsock()
{
    WSADATA data;
    // WSAStartup returns its error itself, since WSAGetLastError cannot be relied on before a
    // start. The constructor does not throw; users look at why_.
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0)
        why_ = SystemErrorText(static_cast<DWORD>(error));
}

Winsock::~Winsock()
{
    // Winsock counts starts, so only one that succeeded may be paired with a cleanup.
    if (why_.empty())
        ::WSACleanup();
}

WinsockPort::~WinsockPort()
{
    if (abandoned_)
        return;
    // Closed at once, a socket with unread input resets the connection and the
    // bytes not yet sent are lost; so the end goes out behind them, and the
    // peer's answer to it is waited for, reading what still comes.
    ::shutdown(socket_.get(), SD_SEND);
    // Bounds all the turns together, however much the peer still sends.
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    char drained[256];
    for (int left = RemainingMs(deadline); left > 0; left = RemainingMs(deadline)) {
        if (WaitFor(socket_.get(), false, left) != 1)
            break;
        const int n = ::recv(socket_.get(), drained, sizeof drained, 0);
        // Zero is the peer's own end. WSAEWOULDBLOCK only means nothing was there after all, so
        // the wait goes on.
        if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK))
            break;
    }
}

void WinsockPort::Fail(int error) const
{
    // Throws for every code, so Read needs no return after it.
    throw TransportError("The connection to the board at " + device_ + " failed: " +
                       SystemErrorText(static_cast<DWORD>(error)) + ".");
}

std::size_t WinsockPort::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout)
{
    // A negative timeout counts as zero and just looks.
    const int ready = WaitFor(socket_.get(), false,
                              static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
    if (ready == SOCKET_ERROR)
        Fail(::WSAGetLastError());
    if (ready == 0)
        return 0;
    const int n = ::recv(socket_.get(), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    // The peer's close is thrown, so that a result of 0 can stand for nothing received yet.
    if (n == 0)
        throw TransportError("The board at " + device_ + " closed the connection.");
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return 0;
    Fail(error);
}

void WinsockPort::Write(std::span<const std::uint8_t> bytes)
{
    // One second for the whole call, looked at only when send can take nothing more.
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    while (!bytes.empty()) {
        const int n = ::send(socket_.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
        if (n > 0) {
            // The socket may take only part: of 10 bytes with 6 taken, the last 4 go in the next
            // turn.
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            Fail(error);
        const int left = RemainingMs(deadline);
        if (left == 0 || WaitFor(socket_.get(), true, left) == 0)
            throw TransportError("The board at " + device_ + " takes no data.");
    }
}

// What a lookup found, shared with its thread: a thread still waiting on a
// name server when the attempt is given up keeps it alone and frees it at its
// end. Plain Win32 threads: the toolchain's thread model has no std::thread.
struct WinsockConnecting::Lookup {
    Lookup(const TcpAddress& address, const addrinfo& hints, Resolver resolve)
        : host(address.host), service(std::to_string(address.port)), hints(hints), resolve(resolve)
    {
    }
    ~Lookup()
    {
        if (list)
            ::freeaddrinfo(list);
    }
    void Release()
    {
        // The attempt and the thread may let go in either order, at the same moment too; the one
        // that brings the count to 0 deletes.
        if (::InterlockedDecrement(&references) == 0)
            delete this;
    }

    // The attempt's own; the thread's is added just before the thread starts.
    LONG references = 1;
    UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Copies, as the thread may still read them when the attempt is gone.
    const std::string host;
    const std::string service;
    const addrinfo hints;  // for the name server: no flags
    const Resolver resolve;
    // Written by the thread before `done` is set, read by the attempt after.
    int error = 0;
    addrinfo* list = nullptr;
};

namespace {

unsigned __stdcall LookUp(void* parameter)
{
    auto* lookup = static_cast<WinsockConnecting::Lookup*>(parameter);
    // Its own start, until what was found is freed: the attempt, and the system
    // with it, may be gone before the name server answers.
    const Winsock winsock;
    addrinfo* list = nullptr;
    lookup->error = lookup->resolve(lookup->host.c_str(), lookup->service.c_str(), &lookup->hints, &list);
    lookup->list = lookup->error == 0 ? list : nullptr;
    ::SetEvent(lookup->done.get());
    // After this the lookup may be deleted and must not be touched. If the attempt has let go
    // already, the list is freed here, while `winsock` still lives.
    lookup->Release();
    return 0;
}

}  // namespace

// The deadline runs from here, not from the first Poll, and covers the lookup and all the
// connecting.
WinsockConnecting::WinsockConnecting(std::shared_ptr<const Winsock> winsock, const TcpAddress& address,
                                     std::chrono::milliseconds timeout, Resolver resolve)
    : winsock_(std::move(winsock)), address_(address), timeout_(timeout), deadline_(Clock::now() + timeout)
{
    if (!winsock_->why().empty()) {
        why_ = "the network cannot be used (" + winsock_->why() + ")";
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Takes its copy of the hints before the numeric flag is set below, so the thread can look up
    // names.
    lookup_ = new Lookup(address, hints, resolve);
    hints.ai_flags = AI_NUMERICHOST;
    if (::getaddrinfo(lookup_->host.c_str(), lookup_->service.c_str(), &hints, &lookup_->list) == 0) {
        TakeLookup();
        return;
    }
    lookup_->list = nullptr;
    if (!lookup_->done) {
        why_ = "the name could not be looked up (" + SystemErrorText(::GetLastError()) + ")";
        return;
    }
    ::InterlockedIncrement(&lookup_->references);
    // The thread's reference is counted before it starts; a quick thread could otherwise delete
    // the lookup while the attempt still uses it. Its handle is not kept, since the `done` event
    // tells of its end.
    const auto thread = ::_beginthreadex(nullptr, 0, &LookUp, lookup_, 0, nullptr);
    if (thread == 0) {
        // No thread ran, so its reference is given back here; the attempt's own stays until the
        // destructor.
        lookup_->Release();
        why_ = "the name could not be looked up (" + SystemErrorText(::GetLastError()) + ")";
        return;
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
}

WinsockConnecting::~WinsockConnecting()
{
    // Done in the body, before the members go, so the socket and the address list are let go while
    // winsock_ is still held.
    socket_ = {};
    if (lookup_)
        lookup_->Release();
}

void WinsockConnecting::TakeLookup()
{
    // Set on failure too, since the lookup is over either way and is not to be waited for again.
    resolved_ = true;
    if (lookup_->error != 0) {
        why_ = "the name does not resolve (" + SystemErrorText(static_cast<DWORD>(lookup_->error)) + ")";
        return;
    }
    next_ = lookup_->list;
    StartNext();
}

// Drops the present socket and begins connecting to the next address that allows it. With an IPv6
// and an IPv4 address, an IPv6 failure is only noted in error_; the attempt fails when the list
// has run out, with the last error.
void WinsockConnecting::StartNext()
{
    socket_ = {};
    while (next_ && !socket_) {
        const addrinfo& address = *next_;
        // Moved on before anything can fail, so no address is tried twice.
        next_ = address.ai_next;
        UniqueSocket owned(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
        u_long nonBlocking = 1;
        // Set before connect, which then returns at once with WSAEWOULDBLOCK and leaves the
        // waiting to Poll.
        if (!owned || ::ioctlsocket(owned.get(), FIONBIO, &nonBlocking) != 0) {
            error_ = ::WSAGetLastError();
            continue;
        }
        if (::connect(owned.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0 ||
            ::WSAGetLastError() == WSAEWOULDBLOCK)
            socket_ = std::move(owned);
        else
            error_ = ::WSAGetLastError();
    }
    if (!socket_)
        Fail(error_);
}

void WinsockConnecting::Fail(int error)
{
    socket_ = {};
    if (error == WSAECONNREFUSED)
        why_ = "the connection was refused";
    else if (error == WSAETIMEDOUT || error == 0)
        why_ = "nothing answered within " + WholeSeconds(timeout_) + " s";
    else
        why_ = SystemErrorText(static_cast<DWORD>(error));
}

std::unique_ptr<Transport> WinsockConnecting::Poll(std::chrono::milliseconds wait)
{
    // With 20 ms to the deadline a wait of 50 is cut to 20; a negative wait only looks.
    const auto until = std::min(deadline_, Clock::now() + std::max(wait, std::chrono::milliseconds::zero()));
    if (!resolved_ && !failed()) {
        if (::WaitForSingleObject(lookup_->done.get(), static_cast<DWORD>(RemainingMs(until))) != WAIT_OBJECT_0) {
            // When only this call's wait is over, null means still looking; the attempt fails only
            // at the deadline.
            if (Clock::now() >= deadline_)
                why_ = "the name did not resolve within " + WholeSeconds(timeout_) + " s";
            return nullptr;
        }
        TakeLookup();
    }
    // Goes round again when an address failed and the next was begun, or to let the check below
    // turn a passed deadline into a failure.
    while (!failed()) {
        if (Clock::now() >= deadline_) {
            Fail(WSAETIMEDOUT);
            break;
        }
        fd_set writable, failing;
        FD_ZERO(&writable);
        FD_ZERO(&failing);
        FD_SET(socket_.get(), &writable);
        FD_SET(socket_.get(), &failing);
        timeval left = Timeval(RemainingMs(until));
        // A connection refused or unreachable shows in the except set, never the write set.
        const int polled = ::select(0, nullptr, &writable, &failing, &left);
        if (polled == SOCKET_ERROR) {
            error_ = ::WSAGetLastError();
            StartNext();
            continue;
        }
        if (polled == 0) {
            if (Clock::now() >= deadline_)
                continue;
            return nullptr;
        }
        int error = 0;
        int size = sizeof error;
        // The socket's own pending error tells how the connecting ended; 0 means connected.
        if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
            error = ::WSAGetLastError();
        // The except set alone still means failure, so a code stands in where the socket gives
        // none.
        if (error == 0 && FD_ISSET(socket_.get(), &failing))
            error = WSAENOTCONN;
        if (error != 0) {
            error_ = error;
            StartNext();
            continue;
        }
        // Small messages leave at once instead of being held back to be joined with later ones.
        const BOOL on = TRUE;
        ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        // The socket moves to the port and socket_ is left empty, so the attempt's end does not
        // close it, and Poll is not to be called again.
        return std::make_unique<WinsockPort>(winsock_, TcpAddressText(address_), std::move(socket_));
    }
    return nullptr;
}

}  // namespace dorvane
