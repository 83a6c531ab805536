#pragma once

#include "firmata/Messages.h"

namespace dorvane {

namespace firmata {
class MotorBoard;
}
class LinkGuard;
class Transport;

// Keeps a link guard told of the open link and of the bytes that stop it, as
// the board's levels make them (MotorBoard::StopBytes), each change once.
class GuardFeed {
public:
    // The guard to tell from now on, null for none; the one before lets go of
    // `link`, and the new one takes it up if it is open (non-null).
    void SetGuard(LinkGuard* guard, Transport* link, const firmata::MotorBoard& board);
    // A link opened: the guard holds it with its stop.
    void Guard(Transport& link, const firmata::MotorBoard& board);
    // Commands or a set-up went out: the guard hears the stop if it changed.
    void Follow(const firmata::MotorBoard& board);
    // The link closed or was lost: the guard lets go of it.
    void Release();

private:
    LinkGuard* guard_ = nullptr;
    bool guarding_ = false;
    firmata::Bytes told_;  // the stop as the guard was last told it
};

}  // namespace dorvane
