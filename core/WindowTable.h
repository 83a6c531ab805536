#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace dorvane {

// The main window as stored: every number and text both front ends build it
// from, in pixels at 96 dpi.

struct StoredRect {
    int Left;
    int Top;
    int Width;
    int Height;
    friend constexpr bool operator==(StoredRect, StoredRect) = default;
};

inline constexpr char kFormName[] = "JoystickForm";
inline constexpr char kFormCaption[] = "Dorvane Joystick";
// Where the frame's top left corner goes, and the size of the client area inside it.
inline constexpr int kFormLeft = 233;
inline constexpr int kFormTop = 96;
inline constexpr int kFormClientWidth = 119;
inline constexpr int kFormClientHeight = 216;
inline constexpr char kFormFontName[] = "MS Sans Serif";
inline constexpr int kFormFontPoints = 8;

// A control that carries no Tag; an output button's Tag is its output number.
inline constexpr std::int32_t kNoTag = -1;

struct StoredControl {
    const char* Name;
    const char* Parent;  // kFormName or a group box
    StoredRect Bounds;   // within the parent's client area
    const char* Caption;
    std::int32_t Tag;
};

// In creation order, which is also the tab order.
inline constexpr StoredControl kWindowTable[] = {
    {"GroupBox1", kFormName, {8, 8, 105, 65}, " Left Motor ", kNoTag},
    {"LMotorA", "GroupBox1", {8, 16, 25, 17}, "A", 0},
    {"LMotorB", "GroupBox1", {40, 16, 25, 17}, "B", 1},
    {"LMotorC", "GroupBox1", {72, 16, 25, 17}, "C", 2},
    {"LReversed", "GroupBox1", {8, 40, 89, 17}, "Reversed", kNoTag},
    {"GroupBox2", kFormName, {8, 80, 105, 65}, " Right Motor ", kNoTag},
    {"RMotorA", "GroupBox2", {8, 16, 25, 17}, "A", 0},
    {"RMotorB", "GroupBox2", {40, 16, 25, 17}, "B", 1},
    {"RMotorC", "GroupBox2", {72, 16, 25, 17}, "C", 2},
    {"RReversed", "GroupBox2", {8, 40, 89, 17}, "Reversed", kNoTag},
    {"GroupBox3", kFormName, {9, 149, 104, 60}, " Speed ", kNoTag},
    {"SpeedBar", "GroupBox3", {8, 16, 89, 33}, "", kNoTag},
};

// SpeedBar's stored settings; its range is the power levels, 0 to kMaxPowerLevel.
inline constexpr int kSpeedBarPosition = 4;
inline constexpr int kSpeedBarLineSize = 1;
inline constexpr int kSpeedBarPageSize = 2;

// The row of a control; a name not in the table is an error at compile time
// where the call is evaluated as a constant.
constexpr const StoredControl& StoredControlNamed(std::string_view name)
{
    for (const StoredControl& control : kWindowTable) {
        if (name == control.Name)
            return control;
    }
    throw std::out_of_range("no such control in the window table");
}

// A control's bounds within the form's client area, where the Win32 window
// places every control.
constexpr StoredRect BoundsInForm(const StoredControl& control)
{
    if (std::string_view(control.Parent) == kFormName)
        return control.Bounds;
    const StoredRect parent = BoundsInForm(StoredControlNamed(control.Parent));
    const StoredRect& own = control.Bounds;
    return {parent.Left + own.Left, parent.Top + own.Top, own.Width, own.Height};
}

}  // namespace dorvane
