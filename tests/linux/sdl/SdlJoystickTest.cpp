/*
 * Checks what SdlJoystick reports from a joystick and when a read fails, first with a
 * VirtualJoystick as the device and then with an SdlVirtualStick. Each test sets a position or
 * buttons on the device side, calls Read() on the reader and compares wXpos, wYpos and wButtons,
 * so the device must be set before the read that is to show it. A test with an SdlVirtualStick
 * first passes its instance ID to ReadAsFirst, which ties the reader to that stick even while
 * another joystick is attached. Readings are tested with ASSERT_TRUE before they are dereferenced,
 * because a failed read holds no values.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>

#include "linux/sdl/SdlJoystick.h"
#include "linux/sdl/SdlVirtualStick.h"
#include "tests/support/VirtualJoystick.h"

namespace dorvane {
namespace {

using testing::VirtualJoystick;

TEST(SdlJoystickTest, NoDeviceIsAFailedRead)
{
    SdlJoystick reader;
    EXPECT_FALSE(reader.Read());
}

// One position as SDL gives it, signed around 0, and as the reading must give it, unsigned around
// 32768.
struct AxisRow {
    const char* name;
    Sint16 sdlX, sdlY;
    std::uint32_t x, y;
    // GoogleTest finds this by argument-dependent lookup and names the row in a failure message
    // instead of dumping its bytes.
    friend void PrintTo(const AxisRow& row, std::ostream* os) { *os << row.name; }
};

class SdlJoystickAxes : public ::testing::TestWithParam<AxisRow> {};

TEST_P(SdlJoystickAxes, MapOntoTheFullTravel)
{
    const AxisRow& row = GetParam();
    VirtualJoystick device;
    ASSERT_TRUE(device.ok()) << SDL_GetError();
    SdlJoystick reader;
    // Moved after the reader is made, so the values must come from the read itself and not from
    // the reader's construction.
    device.Axis(0, row.sdlX);
    device.Axis(1, row.sdlY);

    const auto reading = reader.Read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->wXpos, row.x);
    EXPECT_EQ(reading->wYpos, row.y);
}

// Each expected value is the SDL value plus 32768: -12768 gives 20000 and 11232 gives 44000. The
// two ends give exactly 0 and 65535, so neither wraps in 16 bits. GoogleTest builds test names
// from the row names, which must therefore be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Positions, SdlJoystickAxes,
                         ::testing::Values(AxisRow{"pushed_forward_left", -32768, -32768, 0, 0},
                                           AxisRow{"pulled_back_right", 32767, 32767, 65535, 65535},
                                           AxisRow{"centred", 0, 0, 32768, 32768},
                                           AxisRow{"left_band_edge", -12768, 11232, 20000, 44000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdlJoystickTest, EachButtonLandsInItsBit)
{
    VirtualJoystick device;
    ASSERT_TRUE(device.ok()) << SDL_GetError();
    SdlJoystick reader;

    device.Button(0, true);
    device.Button(3, true);
    device.Button(4, true);  // button 5, for an enable button: the poller ignores it otherwise
    auto reading = reader.Read();
    ASSERT_TRUE(reading);
    // Indices count from 0 here, so 0, 3 and 4 set bits 0, 3 and 4.
    EXPECT_EQ(reading->wButtons, 0b11001U);

    // Button 3 stays held throughout, so the next reading must keep bit 3 beside the new bit 1,
    // with bits 0 and 4 cleared.
    device.Button(0, false);
    device.Button(4, false);
    device.Button(1, true);
    reading = reader.Read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->wButtons, 0b1010U);
}

TEST(SdlJoystickTest, DetachedDeviceIsAFailedRead)
{
    VirtualJoystick device;
    ASSERT_TRUE(device.ok()) << SDL_GetError();
    SdlJoystick reader;
    // A read that succeeds first shows that the later failure comes from the detaching.
    ASSERT_TRUE(reader.Read());

    device.Detach();
    EXPECT_FALSE(reader.Read());
}

// A real device listed first must not take the on-screen stick's place.
TEST(SdlVirtualStickTest, IsReadAsTheFirstJoystickAheadOfAnother)
{
    VirtualJoystick other;
    ASSERT_TRUE(other.ok()) << SDL_GetError();
    // Off centre and with a button down, so a reading taken from this device would show 65535 and
    // bit 1 instead of the stick's centred, empty state.
    other.Axis(0, 32767);
    other.Button(1, true);
    SdlVirtualStick stick;
    SdlJoystick reader;
    reader.ReadAsFirst(stick.instanceId());

    auto reading = reader.Read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->wXpos, 32768U) << "starts centred";
    EXPECT_EQ(reading->wYpos, 32768U);
    EXPECT_EQ(reading->wButtons, 0U);

    for (auto [x, y] : {std::pair{0U, 65535U}, {20000U, 44000U}, {65535U, 0U}}) {
        stick.SetPosition(x, y);
        reading = reader.Read();
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->wXpos, x);
        EXPECT_EQ(reading->wYpos, y);
    }
    // The stick's buttons count from 1, unlike VirtualJoystick's indices: 1 and 4 set bits 0 and
    // 3.
    stick.SetButton(1, true);
    stick.SetButton(4, true);
    reading = reader.Read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->wButtons, 0b1001U);

    ASSERT_EQ(stick.OtherJoysticks().size(), 1U);
    EXPECT_EQ(stick.OtherJoysticks()[0], SDL_JoystickNameForIndex(0));
}

// Steps between two reads, and what each read must see.
struct QuickHandCase {
    const char* name;
    // Per read: what the hand did before it ("press 1", "release 1", "x 0", "y 0";
    // "x- 0": on the way back, as when one of two opposite keys is let go).
    std::vector<std::vector<std::string>> before;
    // Per read: buttons, then X and Y.
    std::vector<std::array<std::uint32_t, 3>> read;
    friend void PrintTo(const QuickHandCase& c, std::ostream* os) { *os << c.name; }
};

class SdlVirtualStickQuickHand : public ::testing::TestWithParam<QuickHandCase> {};

// Guards against a click or a tap that begins and ends between two polls going unseen.
TEST_P(SdlVirtualStickQuickHand, EveryChangeIsReadOnce)
{
    SdlVirtualStick stick;
    SdlJoystick reader;
    reader.ReadAsFirst(stick.instanceId());
    // Takes the starting state, so every step below falls between two reads.
    ASSERT_TRUE(reader.Read());
    const QuickHandCase& c = GetParam();
    ASSERT_EQ(c.before.size(), c.read.size());
    // SetPosition takes both axes at once, so the hand's place is kept here across steps and
    // reads, and a step on one axis leaves the other where it was.
    std::uint32_t x = SdlVirtualStick::kCentre;
    std::uint32_t y = SdlVirtualStick::kCentre;
    for (std::size_t i = 0; i < c.read.size(); ++i) {
        for (const std::string& step : c.before[i]) {
            // The number follows the space, which lets "x 0" and "x- 0" parse alike.
            const auto value = static_cast<std::uint32_t>(std::stoul(step.substr(step.find(' ') + 1)));
            if (step.starts_with("press"))
                stick.SetButton(static_cast<int>(value), true);
            else if (step.starts_with("release"))
                stick.SetButton(static_cast<int>(value), false);
            else
                (step[0] == 'x' ? x : y) = value;
            // The third argument is false for a "-" step, marking the move as part of a way back.
            if (step[0] == 'x' || step[0] == 'y')
                stick.SetPosition(x, y, step[1] != '-');
        }
        const auto reading = reader.Read();
        ASSERT_TRUE(reading);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::array{reading->wButtons, reading->wXpos, reading->wYpos}), c.read[i]) << "read " << i;
    }
}

constexpr std::uint32_t kC = SdlVirtualStick::kCentre;

// Button changes come out one per read: two clicks of button 2 read 2, 0, 2, 0 and then stay 0.
// For a position, the point furthest from the centre waits for a read: of 20000, 5000 and 30000,
// 5000 is read, then the centre. Once a deflection has been read, a move back shows in the next
// read, as 65535 to 50000 does. The 65535 passed by an "x-" step is not held, so that read gives
// the centre.
INSTANTIATE_TEST_SUITE_P(
    Steps, SdlVirtualStickQuickHand,
    ::testing::Values(
        QuickHandCase{"ClickBetweenReadsIsReadDownThenUp",
                      {{"press 1", "release 1"}, {}, {}},
                      {{{1, kC, kC}, {0, kC, kC}, {0, kC, kC}}}},
        QuickHandCase{"TwoClicksBetweenReadsAreTwoPresses",
                      {{"press 2", "release 2", "press 2", "release 2"}, {}, {}, {}, {}},
                      {{{2, kC, kC}, {0, kC, kC}, {2, kC, kC}, {0, kC, kC}, {0, kC, kC}}}},
        QuickHandCase{"ReleaseAndPressAgainBetweenReadsIsANewPress",
                      {{"press 1"}, {"release 1", "press 1"}, {}, {"release 1"}},
                      {{{1, kC, kC}, {0, kC, kC}, {1, kC, kC}, {0, kC, kC}}}},
        QuickHandCase{"HeldButtonFollowsTheHand",
                      {{"press 4"}, {}, {"release 4"}, {}},
                      {{{8, kC, kC}, {8, kC, kC}, {0, kC, kC}, {0, kC, kC}}}},
        QuickHandCase{"TapOfAnArrowIsReadOnce",
                      {{"y 0", "y 32768"}, {}},
                      {{{0, kC, 0}, {0, kC, kC}}}},
        QuickHandCase{"QuickDragKeepsItsFurthestPointUntilRead",
                      {{"x 20000", "x 5000", "x 30000", "x 32768"}, {}},
                      {{{0, 5000, kC}, {0, kC, kC}}}},
        QuickHandCase{"FurtherOutGoesAtOnce",
                      {{"x 40000", "x 65535"}, {"x 50000"}, {"x 32768"}},
                      {{{0, 65535, kC}, {0, 50000, kC}, {0, kC, kC}}}},
        QuickHandCase{"LettingGoOfOneOfTwoOppositeKeysIsNoTap",
                      {{"x 0", "x 32768"}, {"x- 65535", "x 32768"}, {}},
                      {{{0, 0, kC}, {0, kC, kC}, {0, kC, kC}}}},
        QuickHandCase{"HeldDeflectionComesBackAtOnceOnceRead",
                      {{"y 65535"}, {}, {"y 32768"}},
                      {{{0, kC, 65535}, {0, kC, 65535}, {0, kC, kC}}}}),
    [](const ::testing::TestParamInfo<QuickHandCase>& info) { return std::string(info.param.name); });

TEST(SdlVirtualStickTest, GoneStickIsAFailedReadThoughAnotherIsAttached)
{
    VirtualJoystick other;
    ASSERT_TRUE(other.ok()) << SDL_GetError();
    SdlJoystick reader;
    {
        // The inner scope destroys the stick while the reader and the other joystick live on, so
        // the last read must fail rather than fall back to the other device.
        SdlVirtualStick stick;
        reader.ReadAsFirst(stick.instanceId());
        ASSERT_TRUE(reader.Read());
        EXPECT_EQ(stick.OtherJoysticks().size(), 1U);
    }
    EXPECT_FALSE(reader.Read());
}

}  // namespace
}  // namespace dorvane
