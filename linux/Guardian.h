#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <sys/types.h>

#include "board/LinkGuard.h"
#include "board/posix/UniqueFd.h"

namespace dorvane {

// A small process of the program's own that stops the board when the program
// ends without running code: SIGKILL (the OOM killer), a crash, a toolkit that
// calls _exit. It holds a duplicate of the open link's descriptor, passed over
// a Unix socket on every (re)connect, and the bytes that stop the board. When
// the program's end of the socket closes without a goodbye, it writes them to
// the link, waits briefly for them to leave, and ends; it ends with the program
// in any case. A link the brick closed or lost is given up at once, so that
// its device is free again (a board plugged in again gets its old name back).
//
// It ignores the signals a terminal sends its whole process group (Ctrl+C,
// Ctrl+Z, a hang-up): the program stops the board itself on those, and tells
// the guardian so. It keeps no other descriptor of the program's.
class Guardian : public LinkGuard {
public:
    // Forks the guardian. The program must have started no thread yet: the
    // guardian runs its own loop in the copy, nothing else of the program.
    // Throws std::runtime_error where it cannot.
    static std::unique_ptr<Guardian> Start();

    // Says goodbye, unless that was said.
    ~Guardian() override;
    Guardian(const Guardian&) = delete;
    Guardian& operator=(const Guardian&) = delete;

    // A transport with no descriptor of its own is not guarded.
    void Guard(Transport& link, std::span<const std::uint8_t> stop) override;
    void StopChanged(std::span<const std::uint8_t> stop) override;
    // Returns once the guardian has let the descriptor go, or after a second.
    void Release() override;
    // The program ends in order, having stopped the board or lost it: the
    // guardian gives the link up and ends, sending nothing.
    void Goodbye();

    pid_t pid() const { return pid_; }
    // False once the guardian is gone (said goodbye to, or ended on its own).
    bool running() const { return static_cast<bool>(socket_); }

private:
    Guardian(pid_t pid, UniqueFd socket) : pid_(pid), socket_(std::move(socket)) {}
    void Send(char kind, std::span<const std::uint8_t> payload, int descriptor = -1);
    // The guardian stopped answering: the program goes on without one.
    void Gone(const char* why);

    pid_t pid_;
    UniqueFd socket_;
    std::uint8_t released_ = 0;
};

}  // namespace dorvane
