#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace dorvane {

namespace firmata {
class LinkMachine;
}
class LinkAttempt;
class LinkClock;
class LinkTaker;
class PortSearch;

// Getting a lost link back: an attempt at its port's device each time the
// link machine makes one due, worked a step at a time that never waits, so
// that it can run on the window's thread.
class ReconnectSchedule {
public:
    // Since when a lost link is being opened again, and how many attempts were made.
    struct Reconnecting {
        std::chrono::system_clock::time_point since;
        int attempts = 0;
    };

    ReconnectSchedule(PortSearch& search, firmata::LinkMachine& machine, const LinkClock& clock);
    ~ReconnectSchedule();
    ReconnectSchedule(const ReconnectSchedule&) = delete;
    ReconnectSchedule& operator=(const ReconnectSchedule&) = delete;

    // The link was lost: attempts begin, none made yet.
    void Start();
    // No more attempts: the link is given up for a new search.
    void Stop();
    // Set from Start until the link opens again or Stop.
    const std::optional<Reconnecting>& reconnecting() const { return reconnecting_; }

    // One step for the link lost on `port` (`lost` says why, for the port's
    // row): starts an attempt when one is due, or works on the one under way,
    // and has `taker` take the board that answered, come back. `taker` hears
    // each attempt start and end. True once a board was taken; a failed
    // attempt is tried again later, its reason in the port's row.
    bool Step(std::int32_t port, const std::string& lost, LinkTaker& taker);

private:
    void TryAgainLater(std::int32_t port, const std::string& lost, const std::string& why, LinkTaker& taker);

    PortSearch& search_;
    firmata::LinkMachine& machine_;
    const LinkClock& clock_;
    std::optional<Reconnecting> reconnecting_;
    std::unique_ptr<LinkAttempt> attempt_;
};

}  // namespace dorvane
