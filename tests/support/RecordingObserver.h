#pragma once

#include <ostream>
#include <vector>

#include "core/BrickObserver.h"

namespace dorvane {

inline void PrintTo(BrickChange change, std::ostream* out)
{
    constexpr const char* kNames[] = {"ComPort", "Link", "Outputs", "Button"};
    *out << kNames[static_cast<int>(change)];
}

}  // namespace dorvane

namespace dorvane::testing {

// Writes down every change a brick tells of, in order.
struct RecordingObserver : BrickObserver {
    std::vector<BrickChange> heard;
    void BrickChanged(BrickChange change) override { heard.push_back(change); }
};

}  // namespace dorvane::testing
