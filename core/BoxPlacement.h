#pragma once

#include <optional>

namespace dorvane {

// A rectangle on the screen, in pixels: right and bottom just outside it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool Intersects(const ScreenRect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where a report box of `width` by `height` stands: over the main window, as
// a box does, but never over the window that holds the status lines (the
// Brick or Board window), so that what the box reports can be read beside
// what the window says now; wholly on the work area. Where no place clears
// the status window, the one that covers least of it.
ScreenRect PlaceBox(int width, int height, const ScreenRect& main, const std::optional<ScreenRect>& status,
                    const ScreenRect& work);

}  // namespace dorvane
