#pragma once

#include <span>

#include "firmata/Messages.h"

namespace dorvane::firmata {

// Reads what a board sends on an open link, after the handshake. StandardFirmata
// announces its version and firmware unasked when it starts; a host asks only for
// the version while the link is open, so a firmware report means the board
// restarted behind the link (a brown-out, the reset button, a shaken plug) and
// lost its pin modes and levels.
class LinkWatch {
public:
    struct Heard {
        bool anything = false;  // any byte came: the board is there
        bool restarted = false;
    };

    Heard Feed(std::span<const std::uint8_t> bytes);

private:
    Parser parser_;
};

}  // namespace dorvane::firmata
