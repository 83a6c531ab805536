#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "board/Transport.h"
#include "firmata/Handshake.h"

namespace dorvane {

class Connecting;
class PortSystem;

// One try at a link to a board: its port opened (a serial device at once, a
// connection on the network without waiting for it), then the handshake, in
// steps that each wait no longer than the caller says, so that a window can
// keep answering between them and a caller can give up at any step.
class LinkAttempt {
public:
    // How long a board on the network may take to accept the connection.
    static constexpr std::chrono::milliseconds kConnectWait{3000};

    enum class Outcome {
        Pending,
        Answered,  // a Firmata board answered: identity() and TakePort()
        NoDevice,  // nothing is there
        NoAnswer,  // the port opened but no board answered within the wait, or the network said no
    };

    // Opens a serial device of `ports` at `baud`, or starts connecting to a
    // tcp:// address through them; `ports` outlives the attempt. Throws
    // TransportError where a device is there but cannot be opened
    // (SerialPortBusy when another program holds it).
    LinkAttempt(PortSystem& ports, const std::string& device, int baud, std::chrono::milliseconds answerWait);
    ~LinkAttempt();
    LinkAttempt(const LinkAttempt&) = delete;
    LinkAttempt& operator=(const LinkAttempt&) = delete;

    // Works the attempt on, waiting at most `wait` for what comes; throws
    // TransportError when the port fails once it is open.
    Outcome Step(std::chrono::milliseconds wait);
    Outcome outcome() const { return outcome_; }
    // Whether a port is open (or a connection made) and the board is being asked.
    bool portOpen() const { return port_ != nullptr; }
    // Why nothing answered on the network; empty for a device that kept quiet.
    const std::string& whyNoAnswer() const { return whyNoAnswer_; }
    // Set once Answered.
    const firmata::BoardIdentity& identity() const { return *handshake_.identity(); }
    // The device path or network address tried.
    const std::string& device() const { return device_; }
    // Whether it is a board on the network, whose silence is no boot.
    bool network() const { return network_; }
    // The port the board answered on, while the attempt holds it.
    Transport& port() { return *port_; }
    // The port the board answered on; the attempt is done with it.
    std::unique_ptr<Transport> TakePort() { return std::move(port_); }

private:
    using Clock = std::chrono::steady_clock;

    std::string device_;
    bool network_ = false;
    std::chrono::milliseconds answerWait_;
    std::unique_ptr<Connecting> connecting_;
    std::unique_ptr<Transport> port_;
    Clock::time_point opened_;
    firmata::Handshake handshake_;
    Outcome outcome_ = Outcome::Pending;
    std::string whyNoAnswer_;
};

}  // namespace dorvane
