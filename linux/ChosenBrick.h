#pragma once

#include <functional>
#include <memory>

#include "linux/CommandLine.h"

namespace dorvane {

class BoardBrick;
class BrickWindow;
class SdlVirtualStick;
class SimulatedBrick;
class TBrickControl;

// The brick the command line chose, made before anything graphical: the
// simulated one, or the board on the serial devices given or found.
class ChosenBrick {
public:
    // Throws firmata::BoardConfigError for a wiring file that cannot be used.
    explicit ChosenBrick(const StartOptions& options);
    ~ChosenBrick();
    ChosenBrick(const ChosenBrick&) = delete;
    ChosenBrick& operator=(const ChosenBrick&) = delete;

    TBrickControl& control();
    // The board's search may take seconds a port; the simulated brick answers at once.
    bool SearchTakesTime() const { return board_ != nullptr; }
    std::unique_ptr<BrickWindow> MakeWindow(SdlVirtualStick* stick) const;
    // What looks after the link at every poll tick: the board's is read for a
    // restart; the simulated brick needs nothing.
    std::function<void()> LinkService();

private:
    std::unique_ptr<SimulatedBrick> simulated_;
    std::unique_ptr<BoardBrick> board_;
};

}  // namespace dorvane
