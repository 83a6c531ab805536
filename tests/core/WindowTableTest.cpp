/*
 * Pins the stored layout of the joystick window: the form's own values, each control's parent,
 * bounds, caption and tag, and the conversion from group box to form coordinates. The expected
 * values are written out here separately, so an accidental edit of the table fails a test.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/WindowTable.h"

namespace dorvane {
namespace {

// The stored window, stated once here; the window tests of both front ends check
// their windows against the table itself.
TEST(WindowTableTest, HoldsTheStoredWindow)
{
    EXPECT_STREQ(kFormCaption, "Dorvane Joystick");
    EXPECT_EQ(kFormLeft, 233);
    EXPECT_EQ(kFormTop, 96);
    EXPECT_EQ(kFormClientWidth, 119);
    EXPECT_EQ(kFormClientHeight, 216);
    EXPECT_STREQ(kFormFontName, "MS Sans Serif");
    EXPECT_EQ(kFormFontPoints, 8);
    EXPECT_EQ(kSpeedBarPosition, 4);
    EXPECT_EQ(kSpeedBarLineSize, 1);
    EXPECT_EQ(kSpeedBarPageSize, 2);

    struct Row {
        const char* name;
        const char* parent;
        StoredRect bounds;
        const char* caption;
        std::int32_t tag;
    };
    // The order matters, because rows are compared by index. Bounds are position, then size,
    // relative to the parent; the A, B and C buttons carry output numbers 0 to 2 as tags.
    const Row stored[] = {
        {"GroupBox1", "JoystickForm", {8, 8, 105, 65}, " Left Motor ", kNoTag},
        {"LMotorA", "GroupBox1", {8, 16, 25, 17}, "A", 0},
        {"LMotorB", "GroupBox1", {40, 16, 25, 17}, "B", 1},
        {"LMotorC", "GroupBox1", {72, 16, 25, 17}, "C", 2},
        {"LReversed", "GroupBox1", {8, 40, 89, 17}, "Reversed", kNoTag},
        {"GroupBox2", "JoystickForm", {8, 80, 105, 65}, " Right Motor ", kNoTag},
        {"RMotorA", "GroupBox2", {8, 16, 25, 17}, "A", 0},
        {"RMotorB", "GroupBox2", {40, 16, 25, 17}, "B", 1},
        {"RMotorC", "GroupBox2", {72, 16, 25, 17}, "C", 2},
        {"RReversed", "GroupBox2", {8, 40, 89, 17}, "Reversed", kNoTag},
        {"GroupBox3", "JoystickForm", {9, 149, 104, 60}, " Speed ", kNoTag},
        {"SpeedBar", "GroupBox3", {8, 16, 89, 33}, "", kNoTag},
    };
    // An ASSERT, because the loop indexes both arrays by the same count and must not run past a
    // shorter table.
    ASSERT_EQ(std::size(kWindowTable), std::size(stored));
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        const StoredControl& control = kWindowTable[i];
        const Row& row = stored[i];
        // Adds the control's name to a failure inside the loop, which would otherwise not show the
        // row.
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(control.Name, row.name);
        EXPECT_STREQ(control.Parent, row.parent);
        EXPECT_EQ(control.Bounds, row.bounds);
        EXPECT_STREQ(control.Caption, row.caption);
        EXPECT_EQ(control.Tag, row.tag);
    }
}

// Only the position is shifted. RMotorC at (72, 16) in GroupBox2 at (8, 80) gives (80, 96), and
// its size stays 25 by 17. GroupBox3 sits directly on the form and is returned unchanged.
TEST(WindowTableTest, BoundsInFormAddTheGroupBoxOrigin)
{
    EXPECT_EQ(BoundsInForm(StoredControlNamed("GroupBox3")), (StoredRect{9, 149, 104, 60}));
    EXPECT_EQ(BoundsInForm(StoredControlNamed("RMotorC")), (StoredRect{80, 96, 25, 17}));
    EXPECT_EQ(BoundsInForm(StoredControlNamed("SpeedBar")), (StoredRect{17, 165, 89, 33}));
    EXPECT_THROW(StoredControlNamed("Button1"), std::out_of_range);
}

}  // namespace
}  // namespace dorvane
