#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "sim/Geometry.h"

namespace dorvane::sim {

// The path of the vehicle's centre, as points at least kSpacing apart. When it
// holds kMaxPoints, the older half goes.
class Trail {
public:
    static constexpr double kSpacing = 0.01;
    static constexpr std::size_t kMaxPoints = 20000;

    // Adds the point once it lies kSpacing or more from the last one.
    void Extend(Point point);
    void Clear();

    const std::deque<Point>& points() const { return points_; }
    // How many points have left the trail so far. A view that draws the trail
    // a piece at a time starts again when this changes.
    std::uint64_t dropped() const { return dropped_; }

private:
    std::deque<Point> points_;
    std::uint64_t dropped_ = 0;
};

}  // namespace dorvane::sim
