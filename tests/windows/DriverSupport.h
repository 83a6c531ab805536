#pragma once

// What the Windows tests' drivers share: checks that count failures, waits
// with a deadline, and reading another process's windows and boxes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/WindowTable.h"
#include "windows/com/ComSupport.h"

namespace dorvane::testing::driver {

inline constexpr DWORD kWaitMs = 20000;
inline const std::wstring kCaption = dorvane::Wide(dorvane::kFormCaption);
inline constexpr wchar_t kAppTitle[] = L"DorvaneJoystick";
inline constexpr wchar_t kJoystickMissing[] = L"Cannot find the joystick.";

inline int failures = 0;

inline void Fail(const std::string& what)
{
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
}

inline bool Expect(bool condition, const std::string& what)
{
    if (!condition)
        Fail(what);
    return condition;
}

template <class T>
void ExpectEqual(const T& actual, const T& expected, const std::string& what)
{
    if (!(actual == expected))
        Fail(what + ": got " + std::to_string(actual) + ", want " + std::to_string(expected));
}

inline void ExpectText(const std::wstring& actual, const std::wstring& expected, const std::string& what)
{
    if (actual != expected)
        Fail(what + ": got \"" + dorvane::Utf8(actual) + "\", want \"" + dorvane::Utf8(expected) + "\"");
}

inline void ExpectCalls(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const std::string& what)
{
    if (actual == expected)
        return;
    std::string text = what + ": calls differ\n  got:\n";
    for (const auto& line : actual)
        text += "    " + line + "\n";
    text += "  want:\n";
    for (const auto& line : expected)
        text += "    " + line + "\n";
    Fail(text);
}

template <class Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = kWaitMs)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// A window in which nothing may happen, said as such: `holds` must stay true for
// the whole `ms`, checked as often as WaitUntil checks. Fails with `what`, which
// must not happen, as soon as it does not hold.
template <class Condition>
bool ExpectNothingFor(DWORD ms, const std::string& what, Condition holds)
{
    const DWORD start = GetTickCount();
    do {
        if (!holds()) {
            Fail(what + ", within the " + std::to_string(ms) + " ms in which nothing may happen");
            return false;
        }
        Sleep(20);
    } while (GetTickCount() - start < ms);
    return true;
}

// Whole, however long: a box's help runs to a thousand characters and more.
inline std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(std::max(GetWindowTextLengthW(window), 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(window, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

inline std::wstring ClassName(HWND window)
{
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

inline std::wstring WinePath(std::wstring path)
{
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

struct BoxContent {
    std::wstring caption;
    std::wstring text;
    bool icon = false;
};

inline BoxContent ReadBox(HWND box)
{
    BoxContent content{WindowText(box), {}, false};
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) != L"Static")
            continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            content.icon = content.icon || (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0);
        else if (!WindowText(child).empty())
            content.text = WindowText(child);
    }
    return content;
}

// The window's children by component name, in creation (tab) order.
inline std::map<std::string, HWND> Components(HWND main)
{
    std::map<std::string, HWND> found;
    std::size_t index = 0;
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
        if (index < std::size(dorvane::kWindowTable))
            found[dorvane::kWindowTable[index].Name] = child;
    }
    ExpectEqual(index, std::size(dorvane::kWindowTable), "number of child windows");
    return found;
}

}  // namespace dorvane::testing::driver
