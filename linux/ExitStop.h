#pragma once

#include <functional>

namespace dorvane {

// Runs `stop` if the process ends through exit() while this lives: Qt's X11
// back end calls exit(1) on the main thread when the display goes away, and
// a library may do the same; main's own objects are never destroyed then, so
// nothing else would stop the vehicle. A normal return from main destroys
// this first, and `stop` does not run. One instance at a time.
class ExitStop {
public:
    // Runs from exit() on the thread that called it; catches what it may throw.
    using Stop = std::function<void()>;

    explicit ExitStop(Stop stop);
    ~ExitStop();
    ExitStop(const ExitStop&) = delete;
    ExitStop& operator=(const ExitStop&) = delete;
};

}  // namespace dorvane
