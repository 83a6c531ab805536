/*
 * Keeps a row for each port with its device and last finding, and runs the search that fills it
 * in. Search opens the port's device as a LinkAttempt, steps it until it is no longer Pending,
 * then hands an answering board to the taker or records why there is none. Each finding is stored
 * before LinkChanged is called, so the taker reads a row that is already up to date. DeviceToTry
 * and Attempt serve later tries at a lost link.
 */
#include "board/PortSearch.h"

#include <utility>

#include "board/LinkAttempt.h"
#include "board/PortSystem.h"
#include "board/Transport.h"
#include "firmata/BoardConfig.h"

namespace dorvane {

namespace {

bool Known(std::int32_t port) { return port >= 1 && port <= static_cast<std::int32_t>(kComPortCount); }

}  // namespace

PortSearch::PortSearch(PortSystem& ports, std::vector<SerialDevice> devices, int baud,
                       std::chrono::milliseconds answerWait)
    : portSystem_(ports), baud_(baud), answerWait_(answerWait)
{
    // Port 1 takes devices[0]; a port past the end of the list keeps an empty path, which Search
    // reports as NoDevice.
    for (std::size_t i = 0; i < devices.size() && i < ports_.size(); ++i)
        ports_[i].device = std::move(devices[i]);
}

std::string PortSearch::devicePath(std::int32_t port) const
{
    return Known(port) ? ports_[port - 1].device.path : std::string();
}

void PortSearch::SetFinding(std::int32_t port, PortFinding finding, std::string failure)
{
    if (!Known(port))
        return;
    ports_[port - 1].finding = finding;
    ports_[port - 1].failure = std::move(failure);
}

std::unique_ptr<LinkAttempt> PortSearch::Attempt(const std::string& device) const
{
    return std::make_unique<LinkAttempt>(portSystem_, device, baud_, answerWait_);
}

bool PortSearch::Search(std::int32_t port, std::chrono::milliseconds slice, const std::function<bool()>& keepSearching,
                        LinkTaker& taker)
{
    const auto found = [&](PortFinding finding, std::string failure = {}) {
        SetFinding(port, finding, std::move(failure));
        taker.LinkChanged();
    };
    if (!Known(port) || ports_[port - 1].device.path.empty()) {
        found(PortFinding::NoDevice);
        return false;
    }
    const std::string& device = ports_[port - 1].device.path;
    if (keepSearching && !keepSearching()) {
        found(PortFinding::NotTried);
        return false;
    }

    std::unique_ptr<LinkAttempt> attempt;
    std::optional<std::string> failure;
    try {
        attempt = Attempt(device);
        // An attempt can be decided as soon as it is made, for example NoDevice when there is no
        // such serial device. Waiting is then not shown, and Step returns that outcome at once.
        if (attempt->outcome() == LinkAttempt::Outcome::Pending)
            found(PortFinding::Waiting);
        // A slice at a time, so that the front end keeps its windows answering and may give up.
        while (attempt->Step(slice) == LinkAttempt::Outcome::Pending) {
            if (keepSearching && !keepSearching()) {
                // Destroyed first, so that the port is let go of before the taker hears of the
                // change.
                attempt.reset();
                found(PortFinding::NotTried);
                return false;
            }
        }
        if (attempt->outcome() == LinkAttempt::Outcome::Answered) {
            // Inside the try because Take may throw: a board that does not fit the wiring ends as
            // Failed, like a port that would not open.
            taker.Take(*attempt, port, true);
            return true;
        }
    } catch (const SerialPortBusy& e) {
        // A busy device that was merely found ends the search with false; a named one goes on to
        // the BrickError below.
        if (!ports_[port - 1].device.named) {
            found(PortFinding::Failed, e.what());
            return false;
        }
        failure = e.what();
    } catch (const TransportError& e) {
        failure = e.what();
    } catch (const firmata::BoardConfigError& e) {
        failure = "The board on " + device + " does not fit the wiring: " + e.what();
    }
    if (failure) {
        found(PortFinding::Failed, *failure);
        throw BrickError(*failure);
    }
    // A network port that could not connect says why; a device that is not there is no device.
    const bool there = attempt->outcome() != LinkAttempt::Outcome::NoDevice;
    // The attempt exists here: each handler above either returned or set a failure, which has
    // thrown by now.
    found(there ? PortFinding::NoAnswer : PortFinding::NoDevice, attempt->whyNoAnswer());
    return false;
}

std::optional<std::string> PortSearch::DeviceToTry(std::int32_t port)
{
    SerialDevice& device = ports_[port - 1].device;
    if (device.named || device.serialNumber.empty())
        return device.path;
    // Its old name may have gone to another board plugged in meanwhile.
    for (const SerialDevice& found : portSystem_.ListUsbSerialDevices()) {
        if (found.serialNumber == device.serialNumber) {
            // Written into the port's row, so that later tries start from the new path.
            device.path = found.path;
            device.description = found.description;
            return device.path;
        }
    }
    // The row keeps its serial number, so the next try looks for the device again.
    return std::nullopt;
}

}  // namespace dorvane
