#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/BoardBrick.h"
#include "board/LinkAttempt.h"
#include "board/TcpAddress.h"
#include "board/posix/DeviceListing.h"
#include "board/posix/PosixPortSystem.h"
#include "board/posix/TcpPort.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/StandInPorts.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

// One parsing case. For a row with valid set to false the address stays empty and is not compared.
struct AddressRow {
    const char* name;
    const char* text;
    bool valid;
    TcpAddress address;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the row in failure
// messages, in place of a dump of its bytes.
void PrintTo(const AddressRow& row, std::ostream* out)
{
    *out << row.name << " (" << row.text << ")";
}

class TcpAddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(TcpAddressTest, Parses)
{
    const AddressRow& row = GetParam();
    const auto parsed = ParseTcpAddress(row.text);
    // Fatal on a mismatch, so the dereferences below are reached only when a valid row did parse.
    ASSERT_EQ(parsed.has_value(), row.valid);
    if (row.valid) {
        EXPECT_EQ(*parsed, row.address);
        EXPECT_EQ(*ParseTcpAddress(TcpAddressText(*parsed)), *parsed) << "its text reads back";
    }
}

// A missing port means 3030, and the port range is pinned from both sides: 65535 passes while 0
// and 65536 fail. An IPv6 address needs its brackets, since its own colons would otherwise be
// confused with the one before the port. The lambda turns each row's name into the test's suffix,
// so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, TcpAddressTest, ::testing::Values(
    AddressRow{"NameAlone", "tcp://rover.local", true, {"rover.local", 3030}},
    AddressRow{"NameAndPort", "tcp://192.168.4.1:2000", true, {"192.168.4.1", 2000}},
    AddressRow{"Ipv6", "tcp://[::1]:3030", true, {"::1", 3030}},
    AddressRow{"Ipv6Alone", "tcp://[fe80::1]", true, {"fe80::1", 3030}},
    AddressRow{"HighestPort", "tcp://a:65535", true, {"a", 65535}},
    AddressRow{"NoHost", "tcp://", false, {}},
    AddressRow{"NoHostButPort", "tcp://:3030", false, {}},
    AddressRow{"EmptyPort", "tcp://a:", false, {}},
    AddressRow{"PortZero", "tcp://a:0", false, {}},
    AddressRow{"PortTooHigh", "tcp://a:65536", false, {}},
    AddressRow{"PortNotANumber", "tcp://a:x1", false, {}},
    AddressRow{"Ipv6Unbracketed", "tcp://::1:3030", false, {}},
    AddressRow{"Ipv6Unclosed", "tcp://[::1:3030", false, {}},
    AddressRow{"Path", "tcp://a:1/b", false, {}},
    AddressRow{"OtherScheme", "udp://a:1", false, {}},
    AddressRow{"DevicePath", "/dev/ttyACM0", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A listening socket on the loopback address, on a port of the system's choosing.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address goes in with port 0, which asks the system for a free one; getsockname then
        // overwrites it with the port actually bound. A failure is recorded without stopping the
        // constructor.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "cannot listen on the loopback address";
        port_ = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (peer_ >= 0)
            ::close(peer_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Blocks until a client connects. The Listener keeps ownership of the returned descriptor, so
    // callers must not close it. It remembers one peer, so call this once per connection under
    // test.
    int Accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }
    // Leaves -1 behind, so that the destructor does not close the same descriptor number a second
    // time.
    void ClosePeer() { ::close(std::exchange(peer_, -1)); }
    // Wakes a thread waiting in accept() or in a read from the peer.
    void Shutdown()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (peer_ >= 0)
            ::shutdown(peer_, SHUT_RDWR);
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

TEST(TcpPortTest, CarriesBytesBothWaysUntilThePeerCloses)
{
    Listener listener;
    std::string why;
    // Connect can succeed before Accept is called: the kernel completes the handshake and queues
    // the connection in the listen backlog. That is why one thread can play both ends here.
    const auto port = TcpPort::Connect({"127.0.0.1", listener.port()}, 2s, why);
    ASSERT_TRUE(port) << why;
    EXPECT_EQ(port->device(), "tcp://127.0.0.1:" + std::to_string(listener.port()));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    const std::vector<std::uint8_t> question{0xF9};
    port->Write(question);
    std::array<std::uint8_t, 8> got{};
    ASSERT_EQ(::read(peer, got.data(), got.size()), 1);
    EXPECT_EQ(got[0], 0xF9);

    const std::array<std::uint8_t, 3> answer{0xF9, 2, 3};
    ASSERT_EQ(::write(peer, answer.data(), answer.size()), 3);
    std::size_t n = 0;
    // TCP may deliver the three bytes in pieces, so each read appends after what has already come.
    // The loop allows 20 reads of up to 100 ms, about 2 s in all.
    for (int tries = 0; tries < 20 && n < 3; ++tries)
        n += port->Read(std::span(got).subspan(n), 100ms);
    EXPECT_EQ(n, 3U);
    EXPECT_EQ(port->Read(got, 10ms), 0U) << "nothing more came";

    // Closing the far end must surface as an exception, which sets it apart from a quiet line,
    // where Read returns 0 as it did just above.
    listener.ClosePeer();
    EXPECT_THROW(
        {
            for (int tries = 0; tries < 20; ++tries)
                port->Read(got, 100ms);
        },
        TcpPortError);
}

TEST(TcpPortTest, ARefusedConnectionIsNoPortWithItsReason)
{
    std::uint16_t closedPort;
    {
        // Binding and then closing yields a port number that was free a moment ago and that
        // nothing listens on now, so a connection to it is refused at once instead of timing out.
        Listener listener;
        closedPort = listener.port();
    }
    std::string why;
    EXPECT_FALSE(TcpPort::Connect({"127.0.0.1", closedPort}, 2s, why));
    EXPECT_EQ(why, "the connection was refused");
}

// A name server that holds every lookup until the test lets it go, then
// answers as `answer` does: no such name, unless the test gives another.
class HeldLookup {
public:
    explicit HeldLookup(TcpConnecting::Resolver answer = [](const char*, const char*, const addrinfo*, addrinfo**) {
        return EAI_NONAME;
    })
        : state_(std::make_shared<State>()), answer_(std::move(answer))
    {
    }
    // No lookup thread outlives its test.
    ~HeldLookup()
    {
        // The release must come before the wait, or lookups still held would never return. The
        // wait compares the two counters, so it also covers a lookup whose caller has already
        // given up on it.
        Release();
        std::unique_lock lock(state_->mutex);
        EXPECT_TRUE(state_->changed.wait_for(lock, 10s, [this] { return state_->returned == state_->entered; }))
            << "a lookup still hangs after its release";
    }
    // A copy would share the same state, and destroying it would release lookups the original
    // still means to hold.
    HeldLookup(const HeldLookup&) = delete;
    HeldLookup& operator=(const HeldLookup&) = delete;

    TcpConnecting::Resolver resolver() const
    {
        // Captures the shared state and the answer by value, not `this`, so the function stays
        // usable in a lookup thread that runs on after this object is gone.
        return [state = state_, answer = answer_](const char* host, const char* service, const addrinfo* hints,
                                                  addrinfo** found) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->asked = std::string(host) + " " + service;
            state->changed.notify_all();
            // The flag is never cleared, so a lookup that starts after Release passes straight
            // through here.
            state->changed.wait(lock, [&] { return state->released; });
            // The answer may be a real getaddrinfo call, so it runs without the mutex; otherwise
            // returned() and WaitAsked() would block for as long as it takes.
            lock.unlock();
            const int error = answer(host, service, hints, found);
            lock.lock();
            ++state->returned;
            state->changed.notify_all();
            return error;
        };
    }

    // Waits until a lookup has begun; what it was asked, as "HOST SERVICE".
    std::string WaitAsked()
    {
        // If no lookup begins within 10 s this returns an empty string, which makes the caller's
        // comparison fail instead of hanging the test.
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, 10s, [this] { return state_->entered > 0; });
        return state_->asked;
    }
    void Release()
    {
        const std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    int returned() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->returned;
    }

private:
    // Shared with the lookup threads, which may outlive this.
    struct State {
        // Guards all the fields below. Each change to them is followed by a notify_all on
        // `changed`, because the test and the lookup threads wait on the same condition variable
        // for different things.
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int entered = 0;
        int returned = 0;
        std::string asked;
    };
    std::shared_ptr<State> state_;
    TcpConnecting::Resolver answer_;
};

// Generous against a loaded machine, yet far below a name server's timeout.
constexpr auto kPrompt = 1s;

template <typename Call>
std::chrono::steady_clock::duration Timed(Call&& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
}

// A name server that never answered held the window at start-up and at every reconnect.
TEST(TcpConnectingTest, ALookupThatHangsHoldsNeitherTheCallerNorItsEnd)
{
    HeldLookup lookup;
    std::optional<TcpConnecting> connecting;
    // The 60 s limit lies far beyond the test's own run time, so nothing below can be explained by
    // the wait having expired.
    EXPECT_LT(Timed([&] { connecting.emplace(TcpAddress{"never.invalid", 3030}, 60s, lookup.resolver()); }), kPrompt);
    EXPECT_EQ(lookup.WaitAsked(), "never.invalid 3030");
    EXPECT_LT(Timed([&] { EXPECT_FALSE(connecting->Poll(0ms)); }), kPrompt);
    EXPECT_LT(Timed([&] { EXPECT_FALSE(connecting->Poll(50ms)); }), kPrompt);
    EXPECT_FALSE(connecting->failed()) << "the lookup is still on its way";
    EXPECT_LT(Timed([&] { connecting.reset(); }), kPrompt) << "given up while the lookup hangs";
    // Still zero after the reset, which shows that giving up did not wait for the lookup to
    // finish.
    EXPECT_EQ(lookup.returned(), 0);
}

TEST(TcpConnectingTest, ALookupThatHangsFailsOnceTheWaitHasPassed)
{
    HeldLookup lookup;
    const auto start = std::chrono::steady_clock::now();
    TcpConnecting connecting({"never.invalid", 3030}, 1s, lookup.resolver());
    // Two limits apply: each single Poll must come back within kPrompt, and the loop as a whole
    // ends after 30 s even if the failure never comes.
    while (!connecting.failed() && std::chrono::steady_clock::now() - start < 30s)
        EXPECT_LT(Timed([&] { EXPECT_FALSE(connecting.Poll(50ms)); }), kPrompt);
    EXPECT_EQ(connecting.why(), "the name did not resolve within 1 s");
    // The failure must not come early either: the full second has to pass first.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TcpConnectingTest, ANameThatDoesNotResolveSaysSo)
{
    HeldLookup lookup;
    // Released before the lookup starts, so it answers EAI_NONAME without being held, and the
    // failure comes from the answer and not from the time limit.
    lookup.Release();
    TcpConnecting connecting({"never.invalid", 3030}, 60s, lookup.resolver());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!connecting.failed() && std::chrono::steady_clock::now() < deadline)
        EXPECT_FALSE(connecting.Poll(100ms));
    // The reason in brackets is the C library's own wording, so it is built here instead of being
    // written out.
    EXPECT_EQ(connecting.why(), "the name does not resolve (" + std::string(::gai_strerror(EAI_NONAME)) + ")");
}

TEST(TcpConnectingTest, ALateAnswerConnectsToTheAddressFound)
{
    Listener listener;
    // Stands in for a name server that knows the made-up name: the host asked for is ignored and
    // the loopback address resolved instead, with the caller's service and hints passed on
    // unchanged.
    HeldLookup lookup([](const char*, const char* service, const addrinfo* hints, addrinfo** found) {
        return ::getaddrinfo("127.0.0.1", service, hints, found);
    });
    TcpConnecting connecting({"late.test", listener.port()}, 60s, lookup.resolver());
    // Waiting until the lookup has begun makes sure that the Poll below meets one that is really
    // being held.
    lookup.WaitAsked();
    EXPECT_FALSE(connecting.Poll(0ms));
    lookup.Release();
    std::unique_ptr<Transport> port;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!port && !connecting.failed() && std::chrono::steady_clock::now() < deadline)
        port = connecting.Poll(100ms);
    ASSERT_TRUE(port) << connecting.why();
    // The port reports the name it was asked for, not the address that name resolved to.
    EXPECT_EQ(port->device(), "tcp://late.test:" + std::to_string(listener.port()));
    EXPECT_GE(listener.Accept(), 0);
}

TEST(TcpConnectingTest, AnAddressWrittenOutIsNotLookedUp)
{
    Listener listener;
    for (const char* host : {"127.0.0.1", "::1"}) {
        // Atomic because the resolver may be called from another thread. It is declared before
        // `connecting`, which captures it by reference.
        std::atomic<int> lookups = 0;
        TcpConnecting connecting({host, listener.port()}, 30s, [&](const char*, const char*, const addrinfo*, addrinfo**) {
            ++lookups;
            return EAI_NONAME;
        });
        // Connected, or failed where the machine has no IPv6: either way past any lookup.
        std::unique_ptr<Transport> port;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!port && !connecting.failed() && std::chrono::steady_clock::now() < deadline)
            port = connecting.Poll(100ms);
        EXPECT_TRUE(port || connecting.failed()) << host;
        EXPECT_EQ(lookups, 0) << host;
    }
}

// The port system looks names up for LinkAttempt with the lookup it was given.
TEST(TcpConnectingTest, AnAttemptAtANameThatHangsHoldsNoStep)
{
    HeldLookup lookup;
    PosixPortSystem hanging(lookup.resolver());
    std::optional<LinkAttempt> attempt;
    EXPECT_LT(Timed([&] { attempt.emplace(hanging, "tcp://never.invalid:3030", 57600, 5s); }), kPrompt);
    EXPECT_EQ(lookup.WaitAsked(), "never.invalid 3030");
    for (int step = 0; step < 3; ++step)
        EXPECT_LT(Timed([&] { EXPECT_EQ(attempt->Step(0ms), LinkAttempt::Outcome::Pending); }), kPrompt);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (attempt->outcome() == LinkAttempt::Outcome::Pending && std::chrono::steady_clock::now() < deadline)
        EXPECT_LT(Timed([&] { attempt->Step(100ms); }), kPrompt);
    EXPECT_EQ(attempt->outcome(), LinkAttempt::Outcome::NoAnswer);
    // The message names 3 s although the attempt was given 5 s: the wait for a name is shorter
    // than the whole attempt.
    EXPECT_EQ(attempt->whyNoAnswer(), "the name did not resolve within 3 s");

    // The lookup is still unreleased, so this second attempt hangs as the first did, but is
    // dropped while pending instead of being left to fail.
    attempt.emplace(hanging, "tcp://never.invalid:3030", 57600, 5s);
    EXPECT_EQ(attempt->Step(0ms), LinkAttempt::Outcome::Pending);
    EXPECT_LT(Timed([&] { attempt.reset(); }), kPrompt) << "given up, or the program closing, while the lookup hangs";
}

// A StandardFirmataWiFi board on the loopback address: once connected, it
// answers the questions of the handshake and keeps what else it is sent.
class NetworkBoard {
public:
    // The thread starts in the constructor's body, not in the initializer list, because it uses
    // mutex_ and received_, which are declared after thread_ and would not exist yet.
    NetworkBoard()
    {
        thread_ = std::thread([this] {
            const int peer = listener_.Accept();
            if (peer < 0)
                return;
            std::array<std::uint8_t, 64> buffer{};
            bool answered = false;
            for (;;) {
                const ssize_t n = ::read(peer, buffer.data(), buffer.size());
                if (n <= 0)
                    return;
                // Whatever the first read brings is taken as the handshake's question and answered
                // with all replies at once: protocol version 2.5, firmware name, pin capabilities.
                // Those bytes are not recorded; recording begins with the read after a complete
                // reply.
                if (!answered) {
                    using namespace firmata::testbytes;
                    const firmata::Bytes replies = Join({{0xF9, 2, 5}, FirmwareReply(2, 5, "StandardFirmataWiFi.ino"),
                                                         CapabilityReply(UnoCapabilities())});
                    answered = ::write(peer, replies.data(), replies.size()) == static_cast<ssize_t>(replies.size());
                    continue;
                }
                const std::lock_guard lock(mutex_);
                received_.insert(received_.end(), buffer.begin(), buffer.begin() + n);
            }
        });
    }
    ~NetworkBoard()
    {
        // The thread may be blocked in accept or read, so it has to be woken before the join.
        // Joining here, ahead of the members' destruction, keeps the sockets and the buffer alive
        // until the thread is done with them.
        listener_.Shutdown();
        thread_.join();
    }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(listener_.port()); }
    firmata::Bytes Received()
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    Listener listener_;
    std::thread thread_;
    std::mutex mutex_;
    firmata::Bytes received_;
};

TEST(NetworkBoardTest, ABoardOnTheNetworkDrivesAsOneOnACable)
{
    NetworkBoard board;
    BoardBrick brick(testing::MachinePorts(), DescribeSerialDevices({board.address()}), firmata::BoardConfig::BuiltIn());
    // Port numbers count from 1 while ports() is indexed from 0, so number 1 is ports()[0].
    brick.put_ComPortNo(1);
    ASSERT_TRUE(brick.OpenLink());
    EXPECT_EQ(brick.ports()[0].finding, BoardBrick::PortFinding::Open);
    EXPECT_EQ(brick.ports()[0].device.description, "on the network");
    EXPECT_EQ(brick.firmware()->name, "StandardFirmataWiFi.ino");
    EXPECT_EQ(brick.linkDevice(), board.address());
    EXPECT_TRUE(brick.MotorsOn(u"0"));
    firmata::Bytes received;
    // A generous deadline: a loaded machine may be slow to carry the bytes.
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         (received = board.Received()).empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(received.empty()) << "the setup and the command reached the board";
    brick.CloseLink();
}

TEST(NetworkBoardTest, ARefusedConnectionIsNoAnswerWithItsReasonAndTheSearchGoesOn)
{
    std::uint16_t closedPort;
    {
        Listener listener;
        closedPort = listener.port();
    }
    NetworkBoard board;
    // Two devices in order: number 1 is the dead address and number 2 the live board, so the
    // second OpenLink shows that the first failure does not spoil a later try.
    BoardBrick brick(testing::MachinePorts(), DescribeSerialDevices({"tcp://127.0.0.1:" + std::to_string(closedPort), board.address()}),
                     firmata::BoardConfig::BuiltIn());
    brick.put_ComPortNo(1);
    EXPECT_FALSE(brick.OpenLink());
    EXPECT_EQ(brick.ports()[0].finding, BoardBrick::PortFinding::NoAnswer);
    EXPECT_EQ(brick.ports()[0].failure, "the connection was refused");
    brick.put_ComPortNo(2);
    EXPECT_TRUE(brick.OpenLink());
    brick.CloseLink();
}

// A board out of range takes seconds to fail to connect: the search asks the
// front end between the slices of that wait too, and may give up.
TEST(NetworkBoardTest, ASearchGivenUpWhileConnectingEndsTheWait)
{
    // A listener whose queue is full takes no more connections: they wait.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::vector<int> queued;
    // Linux lets a backlog of 0 hold one completed connection. The first socket takes that place
    // and the second makes sure the queue is full, so later connections get no answer. The sockets
    // are non-blocking so that the test does not get stuck in connect itself.
    for (int i = 0; i < 2; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), size);
    }
    // Checks the setup before relying on it: a plain connection to this address must still be
    // pending after 200 ms, neither made nor refused.
    TcpConnecting waiting({"127.0.0.1", ntohs(address.sin_port)}, 3s);
    EXPECT_FALSE(waiting.Poll(200ms));
    EXPECT_FALSE(waiting.failed()) << "the connection is still on its way";

    BoardBrick brick(testing::MachinePorts(), DescribeSerialDevices({"tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port))}),
                     firmata::BoardConfig::BuiltIn());
    int asked = 0;
    // Returns true for calls 1 to 3 and false on the 4th, which is the signal to give up. A count
    // of exactly 4 also shows that the search does not ask again after that.
    brick.SetSearchWait([&] { return ++asked < 4; });
    brick.put_ComPortNo(1);
    EXPECT_FALSE(brick.OpenLink());
    EXPECT_EQ(asked, 4) << "once before connecting, then between the slices of the wait";
    // A search that was called off says nothing about the board, so the port counts as not tried
    // instead of as giving no answer.
    EXPECT_EQ(brick.ports()[0].finding, BoardBrick::PortFinding::NotTried);
    for (int fd : queued)
        ::close(fd);
    ::close(full);
}

TEST(BluetoothDevicesTest, TheBoundRfcommDevicesInTheirOrder)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("rfcomm-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Plain files are enough for the listing. The names mix a two-digit number, another kind of
    // device, and two that start with "rfcomm" but have no number after it.
    for (const char* name : {"rfcomm10", "ttyACM0", "rfcomm2", "rfcomm0", "rfcommx", "rfcomm"})
        std::ofstream(dir / name);
    std::vector<std::string> found;
    // Strips the directory and its slash: "/tmp/rfcomm-test-42" has 19 characters, so a path
    // inside it is cut at 20 and leaves "rfcomm2".
    for (const SerialDevice& device : ListBluetoothSerialDevices(dir.string()))
        found.push_back(device.path.substr(dir.string().size() + 1));
    // The order is by number: sorted as text, "rfcomm10" would come before "rfcomm2".
    EXPECT_EQ(found, (std::vector<std::string>{"rfcomm0", "rfcomm2", "rfcomm10"}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dorvane
