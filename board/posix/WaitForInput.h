#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>

namespace dorvane {

// Waits up to `timeout` (none, where it is below zero) for input on `fd`, or
// for it to hang up: poll's revents then; 0 when the time ran out or a signal
// came; -1 with errno set when the wait failed.
inline int WaitForInput(int fd, std::chrono::milliseconds timeout)
{
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
    if (polled < 0)
        return errno == EINTR ? 0 : -1;
    return polled == 0 ? 0 : ready.revents;
}

}  // namespace dorvane
