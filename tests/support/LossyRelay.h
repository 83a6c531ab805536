#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

// A serial line between the program and a board that loses what it is told to: a
// pseudo-terminal of its own for the program, relayed both ways to the board's on a thread
// of its own, as a radio link between them would carry it.
namespace dorvane::testing {

class LossyRelay {
public:
    explicit LossyRelay(const std::string& boardPath)
    {
        board_ = ::open(boardPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (board_ < 0 || master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = ::ptsname(master_);
        // Held open, so that the program's end opening and closing it never hangs the line up.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || !Raw(slave_) || !Raw(board_))
            return;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {slave_, master_, board_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    bool ok() const { return thread_.joinable(); }
    // The device the program opens.
    const std::string& path() const { return path_; }
    // The next message to the board that starts with `command` is lost, its data bytes with it.
    void LoseNext(std::uint8_t command) { loseNext_ = command; }
    // Whether that message came by, and was lost.
    bool lost() const { return lost_; }

private:
    static bool Raw(int fd)
    {
        termios settings{};
        if (::tcgetattr(fd, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        return ::tcsetattr(fd, TCSANOW, &settings) == 0;
    }

    static void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, bytes, size);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            if (n > 0) {
                bytes += n;
                size -= static_cast<std::size_t>(n);
            } else {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 10);
            }
        }
    }

    void Run()
    {
        std::uint8_t buffer[256];
        bool losing = false;
        while (!stop_) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {board_, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                std::size_t kept = 0;
                for (ssize_t i = 0; i < n; ++i) {
                    const std::uint8_t byte = buffer[i];
                    if (byte & 0x80)
                        losing = false;
                    if (loseNext_ >= 0 && byte == loseNext_) {
                        loseNext_ = -1;
                        losing = true;
                        lost_ = true;
                    }
                    if (!losing)
                        buffer[kept++] = byte;
                }
                WriteAll(board_, buffer, kept);
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(board_, buffer, sizeof buffer);
                if (n > 0)
                    WriteAll(master_, buffer, static_cast<std::size_t>(n));
            }
        }
    }

    int board_ = -1;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> loseNext_{-1};
    std::atomic<bool> lost_{false};
    std::thread thread_;
};

}  // namespace dorvane::testing
