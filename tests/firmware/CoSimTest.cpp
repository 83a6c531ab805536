// The host's link machine and motor board against the firmware's own logic over a line that
// loses, repeats and holds up bytes anywhere, the board restarting and the host freezing, as
// random scripts of fixed seeds: every rule of tests/support/cosim checked at every step.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/cosim/CoSim.h"

namespace dorvane::cosim {
namespace {

// Each row runs a hundred seeds: ctest spreads the rows over the cores.
constexpr std::uint32_t kSeedsPerRow = 100;

class CoSimSeedTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CoSimSeedTest, KeepsEveryRuleAtEveryStep)
{
    for (std::uint32_t seed = GetParam() * kSeedsPerRow; seed < (GetParam() + 1) * kSeedsPerRow; ++seed) {
        const Script script = RandomScript(seed);
        const Outcome outcome = Simulate(script);
        for (const std::string& violation : outcome.violations)
            ADD_FAILURE() << "seed " << seed << ", " << Describe(script) << ": " << violation;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoSimSeedTest, ::testing::Range<std::uint32_t>(0, 20));

// The clean line the faults are measured against: armed, never tripped, driving as commanded.
TEST(CoSimTest, ACleanLineArmsTheBoardAndNeverTripsIt)
{
    const Outcome ours = Simulate({});
    EXPECT_TRUE(ours.violations.empty()) << ours.violations.front();
    EXPECT_EQ(ours.failsafe, firmata::LinkMachine::Failsafe::Armed);
    EXPECT_EQ(ours.trips, 0);
    Script standardFirmata;
    standardFirmata.standardFirmata = true;
    const Outcome standard = Simulate(standardFirmata);
    EXPECT_TRUE(standard.violations.empty()) << standard.violations.front();
    EXPECT_EQ(standard.failsafe, firmata::LinkMachine::Failsafe::None);
}

// The checks see what they guard: a host frozen for long trips the board, and the harness says so
// only where the host cared.
TEST(CoSimTest, AFreezeTripsTheBoardAndTheUserDrivesOn)
{
    Script script;
    script.events = {{Event::Kind::Freeze, 2000, 1000}};
    const Outcome outcome = Simulate(script);
    EXPECT_EQ(outcome.trips, 1);
    EXPECT_TRUE(outcome.violations.empty()) << outcome.violations.front();
}

}  // namespace
}  // namespace dorvane::cosim
