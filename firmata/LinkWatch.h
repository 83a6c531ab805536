#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "firmata/Messages.h"

namespace dorvane::firmata {

// Reads what a board sends on an open link, after the handshake, and keeps
// asking it for its version so that a board that went quiet is noticed: a
// board on Wi-Fi out of range leaves its TCP connection open for minutes.
// Time is the caller's: the time since the link opened, passed in.
//
// StandardFirmata announces its version and firmware unasked when it starts;
// a host asks only for the version while the link is open, so a firmware
// report means the board restarted behind the link (a brown-out, the reset
// button, a shaken plug) and lost its pin modes and levels.
class LinkWatch {
public:
    // How often the board is asked for its version.
    static constexpr std::chrono::milliseconds kAskEvery{1000};
    // Nothing heard for this long, the board is gone.
    static constexpr std::chrono::milliseconds kSilenceLoses{2000};

    struct Heard {
        bool anything = false;  // any byte came: the board is there
        bool restarted = false;
    };

    // The board's bytes as they come, in pieces of any size, heard at `now`.
    Heard Feed(std::span<const std::uint8_t> bytes, std::chrono::milliseconds now);
    // The version question when one is due at `now`: kAskEvery after the last.
    Bytes Questions(std::chrono::milliseconds now);
    // True once nothing has come for kSilenceLoses, a question having gone
    // unanswered for kAskEvery of it: a caller that did not look for a while
    // (its poll ticks held up) gives the board a question's time first.
    bool Silent(std::chrono::milliseconds now) const;

private:
    Parser parser_;
    std::chrono::milliseconds lastHeard_{0};  // the link opened on the board's answers
    std::chrono::milliseconds lastAsked_{0};
    std::optional<std::chrono::milliseconds> unansweredSince_;
};

}  // namespace dorvane::firmata
