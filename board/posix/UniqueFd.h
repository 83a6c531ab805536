/*
 * Holds a file descriptor for one owner at a time, with -1 for none.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace dorvane {

// Owns one file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // The temporary takes the new descriptor, swaps it in and closes the old one as it ends.
        // Assigning an object to itself keeps its descriptor.
        UniqueFd(std::move(other)).swap(*this);
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void swap(UniqueFd& other) noexcept { std::swap(fd_, other.fd_); }

private:
    int fd_ = -1;
};

}  // namespace dorvane
