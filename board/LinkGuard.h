#pragma once

#include <cstdint>
#include <span>

namespace dorvane {

class Transport;

// Something that outlives the program for the board's sake: told of every link
// the brick opens and of the bytes that stop it, it stops the board when the
// program ends without running code (killed, crashed). A platform provides it;
// the brick only tells it what changes.
class LinkGuard {
public:
    virtual ~LinkGuard() = default;

    // The brick opened `link` (found, or come back after a loss); `stop` sets
    // every output and button pin of the wiring to stopped.
    virtual void Guard(Transport& link, std::span<const std::uint8_t> stop) = 0;
    // The bytes that stop the guarded link now, after the commands since.
    virtual void StopChanged(std::span<const std::uint8_t> stop) = 0;
    // The brick closed the link (having stopped the board) or lost it: it is
    // no longer to be touched, and its device must be free once this returns.
    virtual void Release() = 0;
};

}  // namespace dorvane
