#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace dorvane {

// Owns one kernel handle (a port, an event) and closes it once.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~UniqueHandle()
    {
        if (handle_)
            ::CloseHandle(handle_);
    }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);

// The system's own words for an error code, without the closing full stop, and
// the code itself for those the system has no words for.
std::string SystemErrorText(DWORD error);

}  // namespace dorvane
