// Works the Windows ports against the emulated Uno, through Win32PortSystem as
// the board brick does, and says what it saw; ports-test.sh starts the board,
// the bridge and this program, and checks the board's record.
//
//   ports_check serial COMn READY CHECKED   a missing port, a bad rate; handshake, PWM 173 on
//                                           pin 3, READY made; once CHECKED is there, PWM 0
//                                           as the last bytes before the port closes
//   ports_check unplug COMn READY LOST      handshake and PWM 64, READY made; the board taken
//                                           away fails a read or write, LOST made; the board
//                                           back, the port opens again: PWM 91
//   ports_check stall COMn READY            handshake, READY made; the board held (reading
//                                           nothing), a write fails within its second
//   ports_check tcp PORT SILENT READY CHECKED AGAIN  refused, no answer within the timeout
//                                           from 127.0.0.1:SILENT, an unknown name; ser2net on
//                                           127.0.0.1:PORT: handshake, PWM 200, READY made;
//                                           once CHECKED is there, PWM 0 and closed; connected
//                                           again, PWM 146, AGAIN made; the bridge gone fails
//                                           a read
//   ports_check brick DEVICE READY CHECKED  the board brick on DEVICE (COMn or tcp://): OpenLink,
//                                           output A forward at power 4 (PWM 173 on pin 3),
//                                           READY made; its care runs until CHECKED is there,
//                                           then CloseLink
//   ports_check lookup                      a name server that never answers: the attempt ends
//                                           at its timeout, and its end does not wait
//   ports_check list                        SERIALCOMM's values, written here, in numeric order
// Exits 0 when every check held, 1 with a "FAIL: " line for each that did not.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "board/BoardBrick.h"
#include "board/SerialSpeed.h"
#include "core/BrickControl.h"
#include "firmata/BoardConfig.h"
#include "firmata/Handshake.h"
#include "firmata/Messages.h"
#include "windows/ports/Win32PortSystem.h"
#include "windows/ports/WinsockTcp.h"

namespace {

using namespace dorvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPwmPin = 3;

int failures = 0;

void Fail(const std::string& what)
{
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
}

void Say(const std::string& what)
{
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
}

void Touch(const std::string& path)
{
    if (std::FILE* file = std::fopen(path.c_str(), "w"))
        std::fclose(file);
}

// Waits for the script to make a file: it has checked the board's record.
bool WaitForFile(const std::string& path)
{
    for (const auto start = Clock::now(); Clock::now() - start < 120s; ::Sleep(50)) {
        if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
    }
    Fail("no " + path + " came");
    return false;
}

// The outputs' stop, the last bytes before the port closes: they must reach the board.
void StopAndClose(std::unique_ptr<Transport>& port)
{
    port->Write(firmata::AnalogWrite(kPwmPin, 0));
    const auto start = Clock::now();
    port.reset();
    Say("closed in " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
        " ms");
}

// Asks until the board is believed, for at most `limit`.
bool Handshake(Transport& port, std::chrono::milliseconds limit)
{
    firmata::Handshake handshake;
    const auto start = Clock::now();
    std::uint8_t buffer[256];
    const auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start); };
    // Until it is quiet, as the board brick waits: a board still writing a reply loses what it is sent.
    while (!handshake.Quiet(elapsed()) && Clock::now() - start < limit) {
        const firmata::Bytes questions = handshake.Questions(elapsed());
        if (!questions.empty())
            port.Write(questions);
        const std::size_t n = port.Read(buffer, 50ms);
        handshake.Feed(std::span<const std::uint8_t>(buffer, n), elapsed());
    }
    if (!handshake.Done())
        return false;
    const auto& identity = *handshake.identity();
    Say("board on " + port.device() + ": " + identity.firmware.name + " " + std::to_string(identity.firmware.major) +
        "." + std::to_string(identity.firmware.minor) + ", Firmata " + std::to_string(identity.version.major) + "." +
        std::to_string(identity.version.minor));
    if (!identity.capabilities.Supports(kPwmPin, firmata::PinMode::Pwm))
        Fail("the board says pin 3 has no PWM");
    return true;
}

// Sets the PWM pin to `duty` and asks the board what it holds: true once it says so.
bool SetDuty(Transport& port, std::uint16_t duty)
{
    firmata::Bytes bytes = firmata::SetPinMode(kPwmPin, firmata::PinMode::Pwm);
    const firmata::Bytes write = firmata::AnalogWrite(kPwmPin, duty);
    const firmata::Bytes ask = firmata::AskPinState(kPwmPin);
    bytes.insert(bytes.end(), write.begin(), write.end());
    bytes.insert(bytes.end(), ask.begin(), ask.end());
    port.Write(bytes);
    firmata::Parser parser;
    std::vector<firmata::Reply> replies;
    std::uint8_t buffer[256];
    for (const auto start = Clock::now(); Clock::now() - start < 20s;) {
        const std::size_t n = port.Read(buffer, 100ms);
        parser.Feed(std::span<const std::uint8_t>(buffer, n), replies);
        for (const auto& reply : replies) {
            const auto* state = std::get_if<firmata::PinState>(&reply);
            if (state && state->pin == kPwmPin && state->mode == static_cast<std::uint8_t>(firmata::PinMode::Pwm) &&
                state->value == duty)
                return true;
        }
        replies.clear();
    }
    Fail("the board did not say pin 3 holds PWM " + std::to_string(duty));
    return false;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int Serial(const std::string& com, const std::string& ready, const std::string& checked)
{
    Win32PortSystem ports;
    if (ports.OpenSerial("COM7", kFirmataBaud))
        Fail("COM7, which this prefix lacks, opened");
    try {
        ports.OpenSerial(com, 12345);
        Fail("a port opened at 12345 baud");
    } catch (const SerialPortError& e) {
        Say(std::string("at 12345 baud: ") + e.what());
    }
    auto port = ports.OpenSerial(com, kFirmataBaud);
    if (!port) {
        Fail(com + " did not open");
        return 1;
    }
    if (port->device() != com)
        Fail("the port calls itself " + port->device());
    if (!Handshake(*port, 30s)) {
        Fail("no handshake on " + com);
        return 1;
    }
    const auto described = ports.DescribeSerialDevices({com, "tcp://rover.local:3030"});
    if (described != std::vector<SerialDevice>{{com, ""}, {"tcp://rover.local:3030", "on the network"}})
        Fail("the ports given are described otherwise");
    if (SetDuty(*port, 173)) {
        Touch(ready);
        if (WaitForFile(checked))
            StopAndClose(port);
    }
    return failures ? 1 : 0;
}

int Unplug(const std::string& com, const std::string& ready, const std::string& lost)
{
    Win32PortSystem ports;
    auto port = ports.OpenSerial(com, kFirmataBaud);
    if (!port || !Handshake(*port, 30s)) {
        Fail("no board on " + com);
        return 1;
    }
    SetDuty(*port, 64);
    Touch(ready);
    bool failed = false;
    std::uint8_t buffer[256];
    for (const auto start = Clock::now(); !failed && Clock::now() - start < 60s;) {
        try {
            port->Write(firmata::AskVersion());
            port->Read(buffer, 100ms);
        } catch (const SerialPortError& e) {
            Say(std::string("board taken away: ") + e.what());
            if (!Contains(e.what(), com))
                Fail("the error does not name the port");
            failed = true;
        }
    }
    if (!failed) {
        Fail("the board was taken away, and reads and writes went on");
        return 1;
    }
    port.reset();
    Touch(lost);
    // As the brick's reconnect does: try the port again until the board answers.
    int tries = 0;
    for (const auto start = Clock::now(); Clock::now() - start < 90s; ::Sleep(250)) {
        ++tries;
        try {
            port = ports.OpenSerial(com, kFirmataBaud);
            if (port && Handshake(*port, 10s))
                break;
        } catch (const TransportError& e) {
            Say(std::string("not yet: ") + e.what());
        }
        port.reset();
    }
    if (!port) {
        Fail(com + " did not open again");
        return 1;
    }
    Say(com + " open again after " + std::to_string(tries) + " tries");
    SetDuty(*port, 91);
    return failures ? 1 : 0;
}

// A board that stops reading (the emulator held): writes fail within their second, named.
int Stall(const std::string& com, const std::string& ready)
{
    Win32PortSystem ports;
    auto port = ports.OpenSerial(com, kFirmataBaud);
    if (!port || !Handshake(*port, 30s)) {
        Fail("no board on " + com);
        return 1;
    }
    Touch(ready);
    const std::vector<std::uint8_t> chunk(1024, 0xF9);
    std::size_t sent = 0;
    for (const auto start = Clock::now(); Clock::now() - start < 120s;) {
        try {
            port->Write(chunk);
            sent += chunk.size();
        } catch (const SerialPortError& e) {
            Say("after " + std::to_string(sent) + " bytes: " + e.what());
            if (!Contains(e.what(), com))
                Fail("the error does not name the port");
            port->Abandon();
            return failures ? 1 : 0;
        }
    }
    Fail("a board that reads nothing took " + std::to_string(sent) + " bytes");
    return 1;
}

int Tcp(std::uint16_t bridgePort, std::uint16_t silentPort, const std::string& ready, const std::string& checked,
        const std::string& again)
{
    Win32PortSystem ports;
    // Waits out one attempt in the slices a window's message loop would run between.
    const auto attempt = [&](const TcpAddress& address, std::unique_ptr<Transport>& port,
                             std::chrono::milliseconds timeout = 3s) {
        auto connecting = ports.Connect(address, timeout);
        for (const auto start = Clock::now(); !port && !connecting->failed() && Clock::now() - start < 30s;)
            port = connecting->Poll(50ms);
        if (!port && !connecting->failed())
            Fail("the attempt on " + address.host + " neither ended nor connected");
        return connecting->why();
    };

    // A port just freed: nothing listens there.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof local;
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size);
    ::closesocket(probe);
    std::unique_ptr<Transport> port;
    const std::string refused = attempt({"127.0.0.1", ntohs(local.sin_port)}, port);
    Say("a closed port: " + refused);
    if (port || refused != "the connection was refused")
        Fail("a closed port was not refused");
    port.reset();

    const std::string silent = attempt({"127.0.0.1", silentPort}, port, 1s);
    Say("a listener that takes no one: " + silent);
    if (port || silent != "nothing answered within 1 s")
        Fail("a connection that is never taken did not time out");
    port.reset();

    const std::string unknown = attempt({"no-such-board.invalid", 3030}, port);
    Say("an unknown name: " + unknown);
    if (port || !Contains(unknown, "resolve"))
        Fail("an unknown name did not fail its lookup");
    port.reset();
    // Given up while its lookup runs, an attempt returns at once; the lookup ends on its own.
    ports.Connect({"another-board.invalid", 3030}, 3s).reset();

    // Twice: once closed by this side with the stop as its last bytes, once lost with the bridge.
    for (const std::uint16_t duty : {200, 146}) {
        const std::string why = attempt({"127.0.0.1", bridgePort}, port);
        if (!port) {
            Fail("no connection to the bridge: " + why);
            return 1;
        }
        if (port->device() != "tcp://127.0.0.1:" + std::to_string(bridgePort))
            Fail("the connection calls itself " + port->device());
        if (!Handshake(*port, 30s)) {
            Fail("no handshake through the bridge");
            return 1;
        }
        if (!SetDuty(*port, duty))
            return 1;
        if (duty == 146)
            break;
        Touch(ready);
        if (!WaitForFile(checked))
            return 1;
        StopAndClose(port);
    }
    Touch(again);
    bool failed = false;
    std::uint8_t buffer[256];
    for (const auto start = Clock::now(); !failed && Clock::now() - start < 60s;) {
        try {
            port->Read(buffer, 100ms);
        } catch (const TransportError& e) {
            Say(std::string("bridge gone: ") + e.what());
            if (!Contains(e.what(), port->device()))
                Fail("the error does not name the address");
            failed = true;
        }
    }
    if (!failed)
        Fail("the bridge went away, and reads went on");
    ::WSACleanup();
    return failures ? 1 : 0;
}

// A name server that answers only when told to.
HANDLE asked = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE answer = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

INT WSAAPI SilentNameServer(PCSTR, PCSTR, const ADDRINFOA*, PADDRINFOA* found)
{
    ::SetEvent(asked);
    ::WaitForSingleObject(answer, INFINITE);
    *found = nullptr;
    ::SetEvent(answered);
    return WSAHOST_NOT_FOUND;
}

// A lookup that never ends holds neither the caller's polls nor the end of the attempt.
int Lookup()
{
    const auto winsock = std::make_shared<const Winsock>();
    {
        WinsockConnecting connecting(winsock, {"rover.local", 3030}, 1s, &SilentNameServer);
        if (::WaitForSingleObject(asked, 30000) != WAIT_OBJECT_0) {
            Fail("the name server was never asked");
            return 1;
        }
        int polls = 0;
        for (const auto start = Clock::now(); !connecting.failed() && Clock::now() - start < 30s; ++polls) {
            if (connecting.Poll(50ms))
                Fail("a connection came without a lookup");
        }
        Say("after " + std::to_string(polls) + " polls: " + connecting.why());
        if (connecting.why() != "the name did not resolve within 1 s")
            Fail("the attempt did not end at its timeout while the name server was silent");
        if (::WaitForSingleObject(answered, 0) != WAIT_TIMEOUT)
            Fail("the name server answered before it was told to");
    }
    // The attempt is gone; its lookup ends on its own once the name server answers.
    ::SetEvent(answer);
    if (::WaitForSingleObject(answered, 30000) != WAIT_OBJECT_0)
        Fail("the lookup did not end");
    return failures ? 1 : 0;
}

// The board brick itself over these ports, as the Windows program drives it.
int Brick(const std::string& device, const std::string& ready, const std::string& checked)
{
    Win32PortSystem ports;
    BoardBrick brick(ports, ports.DescribeSerialDevices({device}), firmata::BoardConfig::BuiltIn());
    int waits = 0;
    brick.SetSearchWait([&] {
        ++waits;
        return true;
    });
    brick.put_ComPortNo(1);
    if (!brick.OpenLink()) {
        Fail("OpenLink found no board on " + device + ": " + brick.ports()[0].failure);
        return 1;
    }
    const auto& firmware = brick.firmware();
    Say("the brick's link is open on " + device + ": " + (firmware ? firmware->name : "?") + ", after " +
        std::to_string(waits) + " waits");
    // Output A forward at power 4, on the motor shield's PWM pin 3.
    if (!brick.MotorsPower(u"0", kMotorsPowerMode, 4) || !brick.MotorsForward(u"0") || !brick.MotorsOn(u"0"))
        Fail("the brick refused a command");
    Touch(ready);
    for (const auto start = Clock::now(); Clock::now() - start < 120s && !brick.LinkLost(); ::Sleep(50)) {
        brick.Care();
        if (::GetFileAttributesA(checked.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
    }
    if (brick.LinkLost())
        Fail("the brick lost its link: " + brick.ports()[0].failure);
    if (!brick.CloseLink())
        Fail("CloseLink failed");
    return failures ? 1 : 0;
}

// SERIALCOMM as the test writes it, then put back as it was.
int List()
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        Fail("cannot open SERIALCOMM");
        return 1;
    }
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> kept;
    for (;;) {
        wchar_t name[256];
        BYTE data[512];
        DWORD nameSize = 256, dataSize = sizeof data, type = 0;
        if (::RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        kept.push_back({std::wstring(name, nameSize), type, std::vector<BYTE>(data, data + dataSize)});
        ::RegDeleteValueW(key, name);
    }
    const auto put = [&](const wchar_t* name, const wchar_t* port) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                         static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
    };
    put(L"\\Device\\Serial9", L"COM10");
    put(L"\\Device\\Serial2", L"COM3");
    put(L"\\Device\\USBSER000", L"COM12");
    put(L"\\Device\\BthModem0", L"COM4");
    const DWORD notAPort = 4;
    ::RegSetValueExW(key, L"\\Device\\Odd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&notAPort), sizeof notAPort);

    Win32PortSystem ports;
    const std::vector<SerialDevice> expected{{"COM3", "", false}, {"COM4", "", false}, {"COM10", "", false},
                                             {"COM12", "", false}};
    for (const auto& [what, found] : {std::pair{"ports", ports.ListSerialDevices()},
                                      std::pair{"USB ports", ports.ListUsbSerialDevices()}}) {
        std::string names;
        for (const auto& device : found)
            names += " " + device.path;
        Say(std::string(what) + ":" + names);
        if (found != expected)
            Fail(std::string("the ") + what + " listed are not COM3 COM4 COM10 COM12, found and not named");
    }

    for (;;) {
        wchar_t name[256];
        DWORD nameSize = 256;
        if (::RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        ::RegDeleteValueW(key, name);
    }
    for (const auto& value : kept)
        ::RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    ::RegCloseKey(key);
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "serial")
            return Serial(args[1], args[2], args[3]);
        if (args.size() == 4 && args[0] == "unplug")
            return Unplug(args[1], args[2], args[3]);
        if (args.size() == 6 && args[0] == "tcp")
            return Tcp(static_cast<std::uint16_t>(std::stoi(args[1])), static_cast<std::uint16_t>(std::stoi(args[2])),
                       args[3], args[4], args[5]);
        if (args.size() == 4 && args[0] == "brick")
            return Brick(args[1], args[2], args[3]);
        if (args.size() == 3 && args[0] == "stall")
            return Stall(args[1], args[2]);
        if (args.size() == 1 && args[0] == "lookup")
            return Lookup();
        if (args.size() == 1 && args[0] == "list")
            return List();
    } catch (const std::exception& e) {
        Fail(std::string("unexpected: ") + e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: ports_check serial COMn READY CHECKED | unplug COMn READY LOST | stall COMn READY |\n"
                         "                   tcp PORT SILENT READY CHECKED AGAIN | brick DEVICE READY CHECKED |\n"
                         "                   lookup | list\n");
    return 2;
}
