#pragma once

#include <functional>
#include <memory>

#include "linux/CommandLine.h"
#include "linux/qt/brick/BrickViews.h"

namespace dorvane {

class BoardBrick;
class BrickWindow;
struct StartCommand;
class LinkCare;
class LinkGuard;
class PortSystem;
class SdlVirtualStick;
class TBrickControl;

// The brick the command line chose, made before anything graphical: the
// simulated one, or the board on the serial devices given or found, with what
// differs between them settled once: the brick, its views in the Brick window,
// what looks after its link, and whether its search takes time.
class ChosenBrick {
public:
    // Throws firmata::BoardConfigError for a wiring file that cannot be used.
    explicit ChosenBrick(const StartOptions& options);
    ~ChosenBrick();
    ChosenBrick(const ChosenBrick&) = delete;
    ChosenBrick& operator=(const ChosenBrick&) = delete;

    TBrickControl& control() { return *brick_; }
    // The board's search may take seconds a port; the simulated brick answers at once.
    bool SearchTakesTime() const { return searchTakesTime_; }
    // Its note without a pad tells how to start the program again as `startedAs`.
    std::unique_ptr<BrickWindow> MakeWindow(SdlVirtualStick* stick, const StartCommand& startedAs) const;
    // What looks after the board's link between its members, on a timer of its
    // own; null for the simulated brick, which needs no care.
    LinkCare* linkCare() const { return care_; }
    // Runs about every 50 ms while the board's search waits, so that the front
    // end keeps its windows answering; false abandons the search. The simulated
    // brick never waits.
    void SetSearchWait(std::function<bool()> keepSearching);
    // What is told of the board's links, to stop the board should the program
    // die; null: nothing. The simulated brick has nothing to guard.
    void SetLinkGuard(LinkGuard* guard);
    // Before the computer sleeps: every output stopped, and on the board every
    // button pin low, held so until a command changes an output. Never throws.
    void StopForSleep();

private:
    // The board's ports, kept for as long as the brick that uses them.
    std::unique_ptr<PortSystem> portSystem_;
    std::unique_ptr<TBrickControl> brick_;
    BoardBrick* board_ = nullptr;
    BrickViewMaker makeView_;
    LinkCare* care_ = nullptr;
    bool searchTakesTime_ = false;
};

}  // namespace dorvane
