#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace dorvane::firmata {

// Restarts this close together mean the motors pull the board's supply down
// as they start: the board is then kept stopped rather than set going again.
class RestartLoop {
public:
    static constexpr std::size_t kRestartsThatStop = 3;
    static constexpr std::chrono::seconds kWindow{10};

    // A restart at `now` (the caller's clock); true when it is the
    // kRestartsThatStop-th within kWindow, and the count starts over.
    bool Restarted(std::chrono::milliseconds now)
    {
        recent_.push_back(now);
        while (now - recent_.front() > kWindow)
            recent_.erase(recent_.begin());
        if (recent_.size() < kRestartsThatStop)
            return false;
        recent_.clear();
        return true;
    }
    void Clear() { recent_.clear(); }

private:
    std::vector<std::chrono::milliseconds> recent_;
};

}  // namespace dorvane::firmata
