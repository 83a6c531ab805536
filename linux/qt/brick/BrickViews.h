#pragma once

#include <functional>

class QWidget;

namespace dorvane {

class BoardBrick;
class SimulatedBrick;

// Makes the Brick window's content for one brick, a child of `parent`: that
// brick's own views laid out around `stickPart`, the on-screen stick's pad or
// the note that stands in for it.
using BrickViewMaker = std::function<QWidget*(QWidget* stickPart, QWidget* parent)>;

// The vehicle on its floor, and what the simulated brick knows.
BrickViewMaker BrickViewOf(const SimulatedBrick& brick);
// The board, the pins its outputs drive, and what each port was found to be.
BrickViewMaker BrickViewOf(const BoardBrick& brick);

}  // namespace dorvane
