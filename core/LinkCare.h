#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace dorvane {

// What looks after a brick's link between its members, on a clock of its own
// rather than the poll tick: a board must be watched, set up again and brought
// back while a box is open and after polling stopped, since the vehicle may be
// moving. A brick that needs no care has none.
class LinkCare {
public:
    // How often the front end runs Care, on a timer apart from the poll tick.
    static constexpr std::chrono::milliseconds kCareEvery{50};

    // One step: reads a bounded amount of what came, sends what is due, and
    // never waits. Never throws: what the user must hear of waits in
    // TakeReport. Does nothing while one of the brick's members runs (a search
    // lets the event loop run), so care never comes between a command's bytes.
    virtual void Care() = 0;
    // The oldest thing a step found that the user must hear of (a lost link, a
    // restart loop), once each. The front end takes it when no box is open.
    virtual std::optional<std::string> TakeReport() = 0;
    // True while the link is lost and being tried again: closing now cannot
    // stop the outputs, and a program kept open stops them once the board answers.
    virtual bool LinkLost() const = 0;
    // What a box showing a report taken earlier should say now: the same, what
    // became of it (a loss whose board is back), or nothing once it no longer holds.
    virtual std::optional<std::string> ReportNow(const std::string& report) const { return report; }

protected:
    ~LinkCare() = default;
};

}  // namespace dorvane
