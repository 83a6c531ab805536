#pragma once

#include <functional>

class QWidget;

namespace dorvane {

class BoardBrick;
class BrickSearch;
class SimulatedBrick;
class StickPad;

// What the Brick window gives a brick's views to lay out and to tell.
struct BrickViewParts {
    // The on-screen stick's pad in its box, or the note that stands in for it.
    QWidget* stickPart = nullptr;
    // Null without an on-screen stick.
    StickPad* pad = nullptr;
    // The brick's search, which a view may offer to run again.
    BrickSearch* search = nullptr;
};

// Makes the Brick window's content for one brick, a child of `parent`: that
// brick's own views laid out around the stick's part.
using BrickViewMaker = std::function<QWidget*(const BrickViewParts& parts, QWidget* parent)>;

// Seconds since any fixed moment, as the simulated world keeps time.
using SimulationClock = std::function<double()>;

// The vehicle on its floor, and what the simulated brick knows. The vehicle runs
// on the wall clock, or on the clock given.
BrickViewMaker BrickViewOf(const SimulatedBrick& brick, SimulationClock clock = {});
// The board, the pins its outputs drive, and what each port was found to be;
// while no link is open, the search offered again, and the pad says its keys
// drive nothing.
BrickViewMaker BrickViewOf(const BoardBrick& brick);

}  // namespace dorvane
