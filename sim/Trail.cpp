/*
 * Records the vehicle's path as spaced points, bounded in number, and counts those removed.
 */
#include "sim/Trail.h"

#include <cmath>

namespace dorvane::sim {

void Trail::Extend(Point point)
{
    if (!points_.empty()) {
        const Point& last = points_.back();
        if (std::hypot(point.x - last.x, point.y - last.y) < kSpacing)
            return;
    }
    // With 20000 points held, the oldest 10000 go and the new one makes 10001.
    if (points_.size() == kMaxPoints) {
        points_.erase(points_.begin(), points_.begin() + kMaxPoints / 2);
        dropped_ += kMaxPoints / 2;
    }
    points_.push_back(point);
}

void Trail::Clear()
{
    dropped_ += points_.size();
    points_.clear();
}

}  // namespace dorvane::sim
