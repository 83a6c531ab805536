/*
 * Checks PlaceBox against a table of window layouts, each with the exact rectangle expected. Two
 * general checks back up that match: the box lies inside the work area, and it misses the status
 * window wherever the main window does. The row names also serve as test names and as the printed
 * parameters.
 */
#include <optional>

#include <gtest/gtest.h>

#include "core/BoxPlacement.h"

namespace dorvane {

// GoogleTest finds this by argument-dependent lookup, which would not see it inside the unnamed
// namespace below.
void PrintTo(const ScreenRect& r, std::ostream* out)
{
    *out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

struct Row {
    const char* name;
    ScreenRect main;
    std::optional<ScreenRect> status;
    ScreenRect work;
    ScreenRect expected;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class BoxPlacementTest : public ::testing::TestWithParam<Row> {};

// The box is 360 by 140; the main window 300 by 200 at (100, 100).
TEST_P(BoxPlacementTest, StandsClearOfTheStatusWindow)
{
    const Row& row = GetParam();
    const ScreenRect placed = PlaceBox(360, 140, row.main, row.status, row.work);
    EXPECT_EQ(placed, row.expected);
    // Left out where the status window lies over the main one, as in the last row, whose expected
    // box overlaps it.
    if (row.status && !row.main.Intersects(*row.status)) {
        EXPECT_FALSE(placed.Intersects(*row.status));
    }
    EXPECT_TRUE(placed.left >= row.work.left && placed.right <= row.work.right && placed.top >= row.work.top &&
                placed.bottom <= row.work.bottom);
}

constexpr ScreenRect kMain{100, 100, 400, 300};
constexpr ScreenRect kScreen{0, 0, 1920, 1080};

// Centring on kMain gives left 250 - 180 = 70 and top 200 - 70 = 130. With a status window at 412
// the right edge becomes 404, 8 short of it, so left is 44. With one at 312, left would be 304 -
// 360 = -56, off the screen, so the box goes to 912 + 8 = 920.
INSTANTIATE_TEST_SUITE_P(
    Table, BoxPlacementTest,
    ::testing::Values(
        Row{"no status window: centred on the main window", kMain, std::nullopt, kScreen, {70, 130, 430, 270}},
        Row{"the status window far off: centred", kMain, ScreenRect{900, 100, 1500, 700}, kScreen, {70, 130, 430, 270}},
        Row{"the status window beside the main one: the box stops short of it, over the main window",
            kMain, ScreenRect{412, 100, 1012, 700}, kScreen, {44, 130, 404, 270}},
        Row{"the main window at the screen's left edge: the box goes to the status window's other side",
            ScreenRect{0, 100, 300, 300}, ScreenRect{312, 100, 912, 700}, kScreen, {920, 130, 1280, 270}},
        Row{"the status window to the left of the main one",
            ScreenRect{1000, 100, 1300, 300}, ScreenRect{388, 100, 988, 700}, kScreen, {996, 130, 1356, 270}},
        Row{"no room either side: below the status window",
            ScreenRect{0, 0, 300, 200}, ScreenRect{312, 0, 800, 500}, ScreenRect{0, 0, 820, 900}, {0, 508, 360, 648}},
        Row{"no room anywhere: where it covers least, here all alike, centred",
            ScreenRect{0, 0, 300, 200}, ScreenRect{100, 0, 800, 600}, ScreenRect{0, 0, 800, 600},
            {0, 30, 360, 170}}),
    [](const ::testing::TestParamInfo<Row>& info) {
        // GoogleTest takes only letters, digits and underscores here and no name twice, so row
        // names must still differ after the replacement.
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace dorvane
