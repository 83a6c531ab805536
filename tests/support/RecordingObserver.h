#pragma once

#include <vector>

#include "core/BrickObserver.h"

namespace dorvane::testing {

// Writes down every change a brick tells of, in order.
struct RecordingObserver : BrickObserver {
    std::vector<BrickChange> heard;
    void BrickChanged(BrickChange change) override { heard.push_back(change); }
};

}  // namespace dorvane::testing
