#pragma once

#include <functional>
#include <memory>

namespace dorvane {

class BoardBrick;
class LinkCare;
class TBrickControl;
struct StartOptions;

// The brick the command line chose, with what differs between the two
// settled here once, so that the window's handlers only ever see a
// TBrickControl: the brick control, hosted as the window stores it, or the
// board on COM ports and the network.
class ChosenBrick {
public:
    virtual ~ChosenBrick() = default;

    // The brick control; throws ComError when it cannot be created.
    static std::unique_ptr<ChosenBrick> Control();
    // The board on the ports the options name, or those Windows lists, wired
    // as the options' wiring file says, else the default file where there is
    // one, else the built-in wiring. Throws firmata::BoardConfigError for a
    // wiring file that cannot be used.
    static std::unique_ptr<ChosenBrick> Board(const StartOptions& options);

    virtual TBrickControl& control() = 0;
    // What looks after the link on a timer of its own; null: the brick needs no care.
    virtual LinkCare* linkCare() { return nullptr; }
    // The board, for the Board window to watch; null for the brick control.
    virtual const BoardBrick* board() const { return nullptr; }
    // Runs about every 50 ms while a search waits; false abandons it. The
    // brick control's search never comes back until it is done.
    virtual void SetSearchWait(std::function<bool()>) {}
    // The Windows session ends, with no close: the board is stopped, since its
    // motors would run on; the brick control is left alone, as it always was.
    virtual void SessionEnding() {}
    // The computer is about to sleep: the board's outputs and button pins are
    // stopped and held so until a command changes an output. False where
    // nothing was stopped: the brick control is left alone.
    virtual bool Suspending() { return false; }
};

}  // namespace dorvane
