#pragma once

#include <chrono>

#include "firmata/LinkMachine.h"

namespace dorvane {

// The link machine's time: since the brick was made, on the steady clock.
class LinkClock {
public:
    firmata::LinkMachine::Time Now() const
    {
        return std::chrono::duration_cast<firmata::LinkMachine::Time>(std::chrono::steady_clock::now() - epoch_);
    }

private:
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
};

}  // namespace dorvane
