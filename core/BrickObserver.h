#pragma once

namespace dorvane {

// What changed on a brick. A button command counts each time it reaches the
// brick, even when it repeats the last one.
enum class BrickChange { ComPort, Link, Outputs, Button };

// Hears of each change after it is made, on the thread that made it.
class BrickObserver {
public:
    virtual void BrickChanged(BrickChange change) = 0;

protected:
    ~BrickObserver() = default;
};

}  // namespace dorvane
