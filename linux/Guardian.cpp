#include "linux/Guardian.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "board/Transport.h"
#include "board/posix/DescriptorLink.h"

namespace dorvane {

namespace {

using Clock = std::chrono::steady_clock;

// What the program tells the guardian, one message each: a link with its stop
// (the descriptor rides along), a new stop, a release (answered with its own
// number once the descriptor is closed), and goodbye.
constexpr char kGuard = 'G';
constexpr char kStop = 'S';
constexpr char kRelease = 'R';
constexpr char kReleased = 'r';
constexpr char kGoodbye = 'B';

constexpr std::size_t kLongestMessage = 4096;
constexpr std::chrono::milliseconds kReleaseAnswerWait{1000};
// How long the stop gets to be written and to leave.
constexpr std::chrono::milliseconds kStopLeaves{500};
// How long a connection is kept open after the stop so that a bridge passes it on.
constexpr std::chrono::milliseconds kLinger{500};
constexpr std::chrono::milliseconds kGoodbyeReaped{200};

constexpr int kSocketFd = 3;

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes what it can of `bytes` until the deadline.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        const ssize_t written = n < 0 && errno == ENOTSOCK ? ::write(fd, bytes.data(), bytes.size()) : n;
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd ready{fd, POLLOUT, 0};
        if (MsLeft(deadline) == 0 || ::poll(&ready, 1, MsLeft(deadline)) <= 0 ||
            (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
    }
}

// Waits until the queue the request counts is empty, or the deadline.
bool Drained(int fd, unsigned long request, Clock::time_point deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, request, &queued) != 0 || queued == 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        ::usleep(5'000);
    }
}

// The program is gone with the link open: the board is stopped.
void StopTheBoard(int link, const std::vector<std::uint8_t>& stop)
{
    const auto deadline = Clock::now() + kStopLeaves;
    WriteAll(link, stop, deadline);
    struct stat kind {};
    ::fstat(link, &kind);
    if (S_ISSOCK(kind.st_mode)) {
        // Closed with the stop unacknowledged, or with unread input, the
        // connection would be reset and the stop lost; a bridge (ser2net) passes
        // on what it has before it closes its own end after ours.
        Drained(link, SIOCOUTQ, deadline);
        ::shutdown(link, SHUT_WR);
        const auto lingered = Clock::now() + kLinger;
        std::array<std::uint8_t, 256> discard{};
        for (pollfd ready{link, POLLIN, 0}; MsLeft(lingered) > 0 && ::poll(&ready, 1, MsLeft(lingered)) > 0;) {
            const ssize_t n = ::recv(link, discard.data(), discard.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    } else if (::isatty(link)) {
        // A bounded tcdrain: a device that takes nothing would hold close() for half a minute.
        if (!Drained(link, TIOCOUTQ, deadline))
            ::tcflush(link, TCOFLUSH);
    }
    ::close(link);
}

struct Held {
    int link = -1;
    std::vector<std::uint8_t> stop;

    void Drop()
    {
        if (link >= 0)
            ::close(link);
        link = -1;
        stop.clear();
    }
};

enum class Heard { Nothing, Message, Goodbye, End };

// Takes one message, if there is one.
Heard TakeMessage(int socket, Held& held)
{
    std::array<std::uint8_t, kLongestMessage> buffer{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? Heard::Nothing : Heard::End;
    if (n == 0)
        return Heard::End;

    int passed = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (passed < 0)
                passed = fd;
            else
                ::close(fd);
        }
    }
    const bool whole = !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    const std::span<const std::uint8_t> payload(buffer.data() + 1, static_cast<std::size_t>(n) - 1);
    const char kind = whole ? static_cast<char>(buffer[0]) : '\0';
    if (kind == kGuard && passed >= 0) {
        held.Drop();
        held.link = std::exchange(passed, -1);
        held.stop.assign(payload.begin(), payload.end());
    } else if (kind == kStop && held.link >= 0) {
        held.stop.assign(payload.begin(), payload.end());
    } else if (kind == kRelease) {
        held.Drop();
        const std::array<std::uint8_t, 2> answer{static_cast<std::uint8_t>(kReleased),
                                                 payload.empty() ? std::uint8_t{0} : payload[0]};
        ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else if (kind == kGoodbye) {
        held.Drop();
        return Heard::Goodbye;
    }
    if (passed >= 0)
        ::close(passed);
    return Heard::Message;
}

// The guardian's whole life, in the forked copy of the program.
[[noreturn]] void RunGuardian(int socket, pid_t program)
{
    ::prctl(PR_SET_NAME, "dorvane-guard", 0, 0, 0);
    // Nothing of the program's stays open here but the socket: no device it
    // released, no pipe whose reader waits for the end, no terminal.
    if (socket != kSocketFd) {
        ::dup2(socket, kSocketFd);
        ::close(socket);
    }
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd)
        ::dup2(null, fd);
    if (::close_range(kSocketFd + 1, ~0U, 0) != 0) {
        // A kernel older than close_range: every descriptor there could be.
        for (long fd = kSocketFd + 1, open = ::sysconf(_SC_OPEN_MAX); fd < open; ++fd)
            ::close(static_cast<int>(fd));
    }

    // A terminal's signals reach the whole process group; the program stops the
    // board on those itself. The guardian ends when the program has: its socket
    // closes, or, should a copy of the program hold the socket open, its parent
    // is gone (the death signal).
    for (int ignored : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2})
        ::signal(ignored, SIG_IGN);
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&caught, signal);
    ::sigprocmask(SIG_SETMASK, &caught, nullptr);
    const int signals = ::signalfd(-1, &caught, SFD_CLOEXEC | SFD_NONBLOCK);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);

    Held held;
    bool programGone = ::getppid() != program;
    while (!programGone) {
        std::array<pollfd, 2> ready{pollfd{kSocketFd, POLLIN, 0}, pollfd{signals, POLLIN, 0}};
        if (::poll(ready.data(), signals >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
            break;
        if (ready[1].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            programGone = ::getppid() != program;
        }
        if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const Heard heard = TakeMessage(kSocketFd, held);
            if (heard == Heard::Goodbye)
                ::_exit(0);
            programGone = programGone || heard == Heard::End;
        }
    }
    // What the program said before it went still counts.
    for (Heard heard = Heard::Message; heard == Heard::Message;) {
        heard = TakeMessage(kSocketFd, held);
        if (heard == Heard::Goodbye)
            ::_exit(0);
    }
    if (held.link >= 0)
        StopTheBoard(held.link, held.stop);
    ::_exit(0);
}

}  // namespace

std::unique_ptr<Guardian> Guardian::Start()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error(std::string("cannot start the guardian that stops the board: ") + std::strerror(errno));
    const pid_t program = ::getpid();
    // Held off until the guardian has chosen what to do with them: a Ctrl+C
    // meanwhile would end it before it could ignore the signal.
    sigset_t terminal;
    sigemptyset(&terminal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&terminal, signal);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &terminal, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        RunGuardian(ends[1], program);
    }
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        throw std::runtime_error(std::string("cannot start the guardian that stops the board: ") + std::strerror(error));
    }
    return std::unique_ptr<Guardian>(new Guardian(pid, UniqueFd(ends[0])));
}

Guardian::~Guardian()
{
    Goodbye();
}

void Guardian::Gone(const char* why)
{
    std::fprintf(stderr, "%s: the guardian that stops the board should the program die has gone (%s)\n",
                 program_invocation_short_name, why);
    socket_ = UniqueFd();
    ::waitpid(pid_, nullptr, WNOHANG);
}

void Guardian::Send(char kind, std::span<const std::uint8_t> payload, int descriptor)
{
    if (!socket_)
        return;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(kind)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    if (descriptor >= 0) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &descriptor, sizeof descriptor);
    }
    // The guardian reads as fast as anything is sent; a full socket means it hangs.
    while (::sendmsg(socket_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        if (errno != EINTR) {
            Gone(std::strerror(errno));
            return;
        }
    }
}

void Guardian::Guard(Transport& link, std::span<const std::uint8_t> stop)
{
    const auto* open = dynamic_cast<const DescriptorLink*>(&link);
    if (!open) {
        Release();
        return;
    }
    Send(kGuard, stop, open->descriptor());
}

void Guardian::StopChanged(std::span<const std::uint8_t> stop)
{
    Send(kStop, stop);
}

void Guardian::Release()
{
    const std::uint8_t number = ++released_;
    Send(kRelease, std::span(&number, 1));
    // The device is free once the guardian closed it: a reconnect may open it at once.
    const auto deadline = Clock::now() + kReleaseAnswerWait;
    while (socket_) {
        pollfd ready{socket_.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, MsLeft(deadline));
        if (polled == 0)
            return;
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::array<std::uint8_t, 16> answer{};
        const ssize_t n = ::recv(socket_.get(), answer.data(), answer.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Gone(n == 0 ? "it ended" : std::strerror(errno));
            return;
        }
        if (n == 2 && answer[0] == static_cast<std::uint8_t>(kReleased) && answer[1] == number)
            return;
    }
}

void Guardian::Goodbye()
{
    if (!socket_)
        return;
    Send(kGoodbye, {});
    socket_ = UniqueFd();
    // It ends at once; reaped here, it leaves no zombie behind a program that goes on.
    const auto deadline = Clock::now() + kGoodbyeReaped;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
        ::usleep(2'000);
}

}  // namespace dorvane
