/*
 * Checks stopping before sleep: with default start options the chosen brick must be the simulated
 * one, or the cast throws; its link is opened and motors switched on, then StopForSleep must turn
 * each output off and leave the port linked.
 */
#include <gtest/gtest.h>

#include "linux/ChosenBrick.h"
#include "sim/SimulatedBrick.h"

namespace {

// Before the computer sleeps the simulated brick's outputs stop too, its link kept.
TEST(ChosenBrickTest, SleepStopsTheSimulatedBricksOutputs)
{
    dorvane::ChosenBrick chosen(dorvane::StartOptions{});
    auto& simulated = dynamic_cast<dorvane::SimulatedBrick&>(chosen.control());
    simulated.put_ComPortNo(dorvane::SimulatedBrick::kAnsweringPort);
    ASSERT_TRUE(simulated.OpenLink());
    ASSERT_TRUE(simulated.MotorsOn(u"02"));
    chosen.StopForSleep();
    for (std::size_t output = 0; output < dorvane::kOutputCount; ++output)
        EXPECT_FALSE(simulated.output(output).on) << output;
    EXPECT_EQ(simulated.linkPort(), dorvane::SimulatedBrick::kAnsweringPort);
}

}  // namespace
