#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/BrickControl.h"
#include "board/SerialDevices.h"

namespace dorvane {

class LinkAttempt;
class PortSystem;

// What the last OpenLink on a port found, and what became of that link.
enum class PortFinding {
    NotTried,
    NoDevice,  // no device for the port
    Waiting,  // the device is open, waiting for the board to answer
    NoAnswer,  // the device is there, but no Firmata board answered in time (noise is no answer)
    Failed,  // could not be opened, or the board does not fit the wiring: see `failure`
    Open,  // the link is open on it
    Closed,  // the link was open and CloseLink ended it
    Lost,  // the link was open and the board went away or stopped taking data
};

struct PortStatus {
    SerialDevice device;  // empty path: no device stands for the port
    PortFinding finding = PortFinding::NotTried;
    // The BrickError text, for Failed; why, for NoAnswer on the network; for
    // Lost, why the link was lost, then why the last try to get it back failed.
    std::string failure;
};

// Takes up the board that answered a search or a reconnect: the brick.
class LinkTaker {
public:
    // Makes the board that answered `attempt` the open link on `port`, set up
    // fresh or, come back after a loss, stopped. Throws BoardConfigError or
    // TransportError, with the port left to the attempt.
    virtual void Take(LinkAttempt& attempt, std::int32_t port, bool fresh) = 0;
    // A port's finding changed, or an attempt started or ended.
    virtual void LinkChanged() = 0;

protected:
    ~LinkTaker() = default;
};

// Ports 1 to 4 as the devices the board brick was given, what a search of
// each found, and the search itself: a port's device opened and its board
// waited for, a slice at a time.
class PortSearch {
public:
    // `ports` outlive the search; `devices` beyond the fourth are ignored.
    PortSearch(PortSystem& ports, std::vector<SerialDevice> devices, int baud, std::chrono::milliseconds answerWait);

    const std::array<PortStatus, kComPortCount>& ports() const { return ports_; }
    // The device path of port 1 to 4; empty without one.
    std::string devicePath(std::int32_t port) const;
    // Nothing for a port outside 1 to 4.
    void SetFinding(std::int32_t port, PortFinding finding, std::string failure = {});

    // Tries port `port` for a board, telling `taker` of each finding as it is
    // set (Waiting before the wait), and has it take the board that answered,
    // fresh. `keepSearching`, if set, runs once before the port opens and
    // about every `slice` while it waits; false gives up, leaving the port
    // NotTried. True once taken; false with the port's finding set when
    // there is no device or no answer, and when a device that was found rather
    // than named is busy; BrickError (the port Failed) for any other failure.
    bool Search(std::int32_t port, std::chrono::milliseconds slice, const std::function<bool()>& keepSearching,
                LinkTaker& taker);

    // The device to try again for the lost link on `port`: for one found
    // rather than named, wherever its USB serial number is now, if anywhere,
    // which the port's row then shows.
    std::optional<std::string> DeviceToTry(std::int32_t port);
    // Starts an attempt at a link on `device`; TransportError as LinkAttempt's.
    std::unique_ptr<LinkAttempt> Attempt(const std::string& device) const;

private:
    PortSystem& portSystem_;
    int baud_;
    std::chrono::milliseconds answerWait_;
    std::array<PortStatus, kComPortCount> ports_{};
};

}  // namespace dorvane
