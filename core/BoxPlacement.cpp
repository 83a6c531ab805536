#include "core/BoxPlacement.h"

#include <algorithm>
#include <array>

namespace dorvane {

namespace {

constexpr int kGap = 8;

ScreenRect At(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

// Moved in to lie wholly on the work area, its top-left kept where it does not fit.
ScreenRect OnWork(ScreenRect box, const ScreenRect& work)
{
    const int left = std::max(work.left, std::min(box.left, work.right - box.width()));
    const int top = std::max(work.top, std::min(box.top, work.bottom - box.height()));
    return At(left, top, box.width(), box.height());
}

long long Overlap(const ScreenRect& a, const ScreenRect& b)
{
    const long long width = std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left));
    const long long height = std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
    return width * height;
}

}  // namespace

ScreenRect PlaceBox(int width, int height, const ScreenRect& main, const std::optional<ScreenRect>& status,
                    const ScreenRect& work)
{
    const int centredLeft = main.left + (main.width() - width) / 2;
    const int centredTop = main.top + (main.height() - height) / 2;
    const ScreenRect centred = OnWork(At(centredLeft, centredTop, width, height), work);
    if (!status || !centred.Intersects(*status))
        return centred;
    // Beside the status window on the main window's side first, then the
    // other side, then above or below it, each as near the main window's middle as it goes.
    const bool mainOnTheLeft = main.left + main.width() / 2 <= status->left + status->width() / 2;
    const ScreenRect left = At(status->left - kGap - width, centredTop, width, height);
    const ScreenRect right = At(status->right + kGap, centredTop, width, height);
    const std::array<ScreenRect, 4> candidates{
        mainOnTheLeft ? left : right,
        mainOnTheLeft ? right : left,
        At(centredLeft, status->bottom + kGap, width, height),
        At(centredLeft, status->top - kGap - height, width, height),
    };
    ScreenRect best = centred;
    for (const ScreenRect& candidate : candidates) {
        const ScreenRect placed = OnWork(candidate, work);
        if (!placed.Intersects(*status))
            return placed;
        if (Overlap(placed, *status) < Overlap(best, *status))
            best = placed;
    }
    return best;
}

}  // namespace dorvane
