#pragma once

namespace dorvane::testing {

enum class ArrowKey { Left, Right, Up, Down };

// An arrow key pressed on the checked output button of one side, and the button
// of that side it checks, whose handler then runs. The same rows hold for both
// front ends: the dialog manager's order within a group, wrapping at its ends.
struct RadioArrowKey {
    const char* name;
    char side;  // 'L' or 'R'
    int from;   // tags: 0 = A, 1 = B, 2 = C
    ArrowKey key;
    int to;
};

inline constexpr RadioArrowKey kRadioArrowKeys[] = {
    {"left, Right on A checks B", 'L', 0, ArrowKey::Right, 1},
    {"left, Down on B checks C", 'L', 1, ArrowKey::Down, 2},
    {"left, Right on C wraps to A", 'L', 2, ArrowKey::Right, 0},
    {"left, Left on A wraps to C", 'L', 0, ArrowKey::Left, 2},
    {"left, Up on C checks B", 'L', 2, ArrowKey::Up, 1},
    {"right, Left on C checks B", 'R', 2, ArrowKey::Left, 1},
    {"right, Down on C wraps to A", 'R', 2, ArrowKey::Down, 0},
    {"right, Up on A wraps to C", 'R', 0, ArrowKey::Up, 2},
};

}  // namespace dorvane::testing
