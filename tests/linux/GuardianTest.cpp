// The guardian's protocol, end to end: a "program" forked for each test starts
// its guardian, hands it a link (a pseudo-terminal opened as the serial port
// is, or a loopback connection), and ends one way or another; the test holds
// the far end of the link and sees what the guardian sent there.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board/posix/SerialPort.h"
#include "board/posix/TcpPort.h"
#include "board/posix/UniqueFd.h"
#include "linux/Guardian.h"

namespace {

using dorvane::Guardian;
using dorvane::UniqueFd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = 20s;

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The board's end of a serial link: a pseudo-terminal's master, its slave's path for the program.
struct FakeDevice {
    UniqueFd master;
    std::string path;

    FakeDevice() : master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path = ::ptsname(master.get());
    }
};

// What came on `fd` until it hung up (every holder of the other end closed it)
// or the deadline; `hungUp` says which.
std::string ReadUntilHangUp(int fd, bool& hungUp, Clock::duration within = kGenerous)
{
    std::string got;
    hungUp = false;
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || errno == EIO || (ready.revents & POLLHUP)) {
            hungUp = true;
            break;
        }
    }
    return got;
}

// Waits for the guardian to end: reaped here (the test is an orphaned
// guardian's subreaper), or gone already, reaped by its program's goodbye.
bool Reaped(pid_t pid, int* status = nullptr)
{
    const auto deadline = Clock::now() + kGenerous;
    int got = 0;
    while (Clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &got, WNOHANG);
        if (done == pid) {
            if (status)
                *status = got;
            return true;
        }
        if (done < 0 && ::kill(pid, 0) != 0 && errno == ESRCH && !status)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

char StateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A program with its guardian, forked for one test. `steps` runs in it after
// the guardian started; the program then waits to be killed, unless the steps
// end it themselves. Whatever `steps` report (pids, numbers) goes to `told`.
class Program {
    static constexpr pid_t kToldAll = -1;

public:
    using Steps = std::function<void(Guardian&, std::vector<pid_t>& told)>;

    explicit Program(const Steps& steps, bool ownGroup = false)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            if (ownGroup)
                ::setpgid(0, 0);
            // A crash of the program is part of a test, not a core to write.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::vector<pid_t> told;
            try {
                std::unique_ptr<Guardian> guardian = Guardian::Start();
                const pid_t guardianPid = guardian->pid();
                [[maybe_unused]] ssize_t w = ::write(ends[1], &guardianPid, sizeof guardianPid);
                steps(*guardian, told);
                told.push_back(kToldAll);
                w = ::write(ends[1], told.data(), told.size() * sizeof(pid_t));
                ::close(ends[1]);
                // Killed here, the program says no goodbye.
                for (;;)
                    ::pause();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "program: %s\n", e.what());
                ::_exit(3);
            }
        }
        ::close(ends[1]);
        UniqueFd report(ends[0]);
        // Until the steps are done, or the program ended in them.
        for (pid_t got = 0; ::read(report.get(), &got, sizeof got) == static_cast<ssize_t>(sizeof got) && got != kToldAll;)
            told_.push_back(got);
    }

    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    // What the steps told, the guardian's pid first; empty when the program ended before.
    const std::vector<pid_t>& told() const { return told_; }
    pid_t guardian() const { return told_.empty() ? -1 : told_[0]; }

    void Kill(int signal)
    {
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // The program ended by itself (its steps exited).
    void Reap()
    {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::vector<pid_t> told_;
};

class GuardianTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The guardian outlives its program by a moment: orphaned, it is ours to reap.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    }
};

std::unique_ptr<dorvane::SerialPort> OpenDevice(const std::string& path)
{
    auto port = dorvane::SerialPort::Open(path);
    if (!port)
        throw std::runtime_error("no device " + path);
    return port;
}

// The stop the guardian holds is the last it was told, written once, and the device is then let go.
TEST_F(GuardianTest, AProgramKilledWithTheLinkOpenHasItsBoardStopped)
{
    for (const int signal : {SIGKILL, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        FakeDevice device;
        Program program([&](Guardian& guardian, std::vector<pid_t>&) {
            static std::unique_ptr<dorvane::SerialPort> link = OpenDevice(device.path);
            guardian.Guard(*link, Bytes("stop as opened"));
            guardian.StopChanged(Bytes("stop after a command"));
        });
        ASSERT_GT(program.guardian(), 0);
        program.Kill(signal);
        bool hungUp = false;
        EXPECT_EQ(ReadUntilHangUp(device.master.get(), hungUp), "stop after a command");
        EXPECT_TRUE(hungUp) << "the guardian kept the device open";
        int status = 0;
        ASSERT_TRUE(Reaped(program.guardian(), &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(GuardianTest, AnOrderlyEndOrAReleasedLinkSendsNothing)
{
    struct Row {
        const char* name;
        bool release;  // the brick closed or lost the link, then the program was killed
        bool goodbye;  // the program ended in order
    };
    for (const Row& row : {Row{"goodbye with the link held", false, true}, Row{"released, then killed", true, false},
                           Row{"released, then goodbye", true, true}}) {
        SCOPED_TRACE(row.name);
        FakeDevice device;
        Program program([&](Guardian& guardian, std::vector<pid_t>&) {
            auto link = OpenDevice(device.path);
            guardian.Guard(*link, Bytes("stop"));
            if (row.release) {
                guardian.Release();
                link.reset();
                // The device is free at once: it can be opened again, locked for this program alone.
                if (!dorvane::SerialPort::Open(device.path))
                    ::_exit(4);
            }
            if (row.goodbye) {
                guardian.Goodbye();
                ::_exit(0);
            }
        });
        const pid_t guardian = program.guardian();
        ASSERT_GT(guardian, 0);
        if (row.goodbye) {
            program.Reap();
        } else {
            if (row.release) {
                // Released, the device is no longer the guardian's: only the program holds it.
                const std::string fds = "/proc/" + std::to_string(guardian) + "/fd";
                for (const auto& entry : std::filesystem::directory_iterator(fds))
                    EXPECT_NE(std::filesystem::read_symlink(entry).string(), device.path);
            }
            program.Kill(SIGKILL);
        }
        ASSERT_TRUE(Reaped(guardian));
        bool hungUp = false;
        EXPECT_EQ(ReadUntilHangUp(device.master.get(), hungUp), "");
        EXPECT_TRUE(hungUp);
    }
}

// A link opened anew (a reconnect) replaces the one before, which is let go.
TEST_F(GuardianTest, ALinkOpenedAgainReplacesTheOldOne)
{
    FakeDevice first;
    FakeDevice second;
    Program program([&](Guardian& guardian, std::vector<pid_t>&) {
        {
            auto link = OpenDevice(first.path);
            guardian.Guard(*link, Bytes("first stop"));
        }
        static auto link = OpenDevice(second.path);
        guardian.Guard(*link, Bytes("second stop"));
    });
    ASSERT_GT(program.guardian(), 0);
    bool hungUp = false;
    EXPECT_EQ(ReadUntilHangUp(first.master.get(), hungUp), "");
    EXPECT_TRUE(hungUp) << "the first device is still held";
    program.Kill(SIGKILL);
    EXPECT_EQ(ReadUntilHangUp(second.master.get(), hungUp), "second stop");
    EXPECT_TRUE(Reaped(program.guardian()));
}

// Ctrl+C, Ctrl+Z or a closing terminal reach the whole process group; the
// program stops the board itself on those, so the guardian must neither end
// nor stop the board, nor be stopped, while the program lives.
TEST_F(GuardianTest, TheTerminalsSignalsLeaveTheGuardianGuarding)
{
    FakeDevice device;
    Program program(
        [&](Guardian& guardian, std::vector<pid_t>&) {
            static auto link = OpenDevice(device.path);
            guardian.Guard(*link, Bytes("stop"));
        },
        true);
    const pid_t guardian = program.guardian();
    ASSERT_GT(guardian, 0);
    for (int signal : {SIGINT, SIGTSTP, SIGHUP, SIGTERM, SIGQUIT})
        ::kill(guardian, signal);
    // Still there and waiting, never stopped: a guardian that reacted has written or gone by then.
    bool hungUp = false;
    EXPECT_EQ(ReadUntilHangUp(device.master.get(), hungUp, 300ms), "");
    EXPECT_FALSE(hungUp);
    EXPECT_EQ(StateOf(guardian), 'S');

    // Ctrl+C to the group ends a program without a handler of its own: the guardian stops the board, once.
    ::kill(-program.pid(), SIGINT);
    program.Reap();
    EXPECT_EQ(ReadUntilHangUp(device.master.get(), hungUp), "stop");
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(Reaped(guardian));
}

// A copy of the program that keeps the socket open (a library's fork without
// exec) hides the program's end from the socket: its parent's death ends the guardian all the same.
TEST_F(GuardianTest, TheProgramsDeathIsHeardWhenACopyKeepsTheSocketOpen)
{
    FakeDevice device;
    Program program([&](Guardian& guardian, std::vector<pid_t>& told) {
        static auto link = OpenDevice(device.path);
        guardian.Guard(*link, Bytes("stop"));
        const pid_t copy = ::fork();
        if (copy == 0) {
            ::close(link->descriptor());
            for (;;)
                ::pause();
        }
        told.push_back(copy);
    });
    ASSERT_EQ(program.told().size(), 2u);
    const pid_t copy = program.told()[1];
    program.Kill(SIGKILL);
    bool hungUp = false;
    const std::string got = ReadUntilHangUp(device.master.get(), hungUp);
    ::kill(copy, SIGKILL);
    Reaped(copy);
    EXPECT_EQ(got, "stop");
    EXPECT_TRUE(Reaped(program.guardian()));
}

// Over the network the stop must reach the peer before the connection closes.
TEST_F(GuardianTest, AConnectionGetsTheStopAndThenItsEnd)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    Program program([&](Guardian& guardian, std::vector<pid_t>&) {
        std::string why;
        static auto link = dorvane::TcpPort::Connect({"127.0.0.1", port}, 5s, why);
        if (!link)
            throw std::runtime_error(why);
        guardian.Guard(*link, Bytes("stop over the network"));
    });
    ASSERT_GT(program.guardian(), 0);
    UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer);
    program.Kill(SIGKILL);
    bool ended = false;
    EXPECT_EQ(ReadUntilHangUp(peer.get(), ended), "stop over the network");
    EXPECT_TRUE(ended) << "the connection was not closed";
    EXPECT_TRUE(Reaped(program.guardian()));
}

// Nothing of the program's stays open in the guardian: here a pipe whose reader waits for its end.
TEST_F(GuardianTest, TheGuardianKeepsNoDescriptorOfTheProgram)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    // Answered, the release shows the guardian set up and waiting.
    Program program([](Guardian& guardian, std::vector<pid_t>&) { guardian.Release(); });
    ASSERT_GT(program.guardian(), 0);
    writer = UniqueFd();
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(program.guardian()) + "/fd"))
        open.push_back(entry.path().filename().string() + " -> " + std::filesystem::read_symlink(entry).string());
    // Standard input, output and error on /dev/null, the socket and its signals.
    EXPECT_EQ(open.size(), 5u) << ::testing::PrintToString(open);
    for (const char* fd : {"0", "1", "2"})
        EXPECT_NE(std::find(open.begin(), open.end(), std::string(fd) + " -> /dev/null"), open.end()) << ::testing::PrintToString(open);
    program.Kill(SIGKILL);
    bool ended = false;
    EXPECT_EQ(ReadUntilHangUp(reader.get(), ended), "");
    EXPECT_TRUE(ended) << "the pipe is held open";
    EXPECT_TRUE(Reaped(program.guardian()));
}

}  // namespace
