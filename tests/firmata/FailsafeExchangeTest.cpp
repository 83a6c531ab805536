// The failsafe's exchange over a line that loses, repeats or holds up each of its bytes in
// turn (every Arm, every echo, every trip report), with freezes of the host and restarts of
// the board between: the host's link machine against the firmware's own logic, in simulated
// time (tests/support/cosim). Every row keeps the rules CoSim checks at every millisecond:
// the failsafe armed within 1.5 s of the line going quiet (known absent on StandardFirmata),
// no trip while the host cares and the line delivers, nothing driven while held, never held
// for longer than the user takes to push the stick again, and the board holding what the host sent.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cosim/CoSim.h"

namespace dorvane::cosim {
namespace {

struct Scenario {
    const char* name;
    std::vector<Event> events;
    bool standardFirmata = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class FailsafeExchangeTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(FailsafeExchangeTest, EveryByteLostRepeatedAndHeldUpInTurn)
{
    struct Way {
        Fault::Kind kind;
        int delayMs;
        bool towardsTheBoard;  // a hold-up longer than the failsafe's slack starves the board: a freeze
    };
    const std::vector<Way> ways{{Fault::Kind::Lose, 0, true},
                                {Fault::Kind::Repeat, 0, true},
                                {Fault::Kind::Delay, 200, true},
                                // Past the echo's wait.
                                {Fault::Kind::Delay, 1200, false}};
    int applied = 0;
    for (const Way& way : ways) {
        for (Message message : {Message::Arm, Message::Echo, Message::Trip}) {
            if (message == Message::Arm && !way.towardsTheBoard)
                continue;
            for (int occurrence = 0; occurrence < 4; ++occurrence) {
                for (int byte = 0;; ++byte) {
                    Script script;
                    script.standardFirmata = GetParam().standardFirmata;
                    script.events = GetParam().events;
                    script.faults = {{way.kind, message, Direction::ToHost, occurrence, byte, way.delayMs}};
                    const Outcome outcome = Simulate(script);
                    if (outcome.faultsApplied == 0)
                        break;  // past the message's end, or no such message
                    ++applied;
                    for (const std::string& violation : outcome.violations)
                        ADD_FAILURE() << Describe(script) << ": " << violation;
                }
            }
        }
    }
    EXPECT_GT(applied, 0) << "the exchange went by without a fault";
}

INSTANTIATE_TEST_SUITE_P(Lines, FailsafeExchangeTest, ::testing::Values(
    Scenario{"Opened", {}},
    Scenario{"FrozenMidDrive", {{Event::Kind::Freeze, 2000, 800}}},
    Scenario{"RestartAsTheWholeArmGoesOut", {{Event::Kind::Restart, 0, 300, 1}}},
    Scenario{"RestartAsTheShortArmGoesOut", {{Event::Kind::Restart, 0, 300, 0}}},
    Scenario{"RestartWhileDriving", {{Event::Kind::Restart, 2500, 300}}},
    Scenario{"FrozenThenRestarted", {{Event::Kind::Freeze, 1500, 800}, {Event::Kind::Restart, 3500, 300}}},
    Scenario{"RestartedThenFrozen", {{Event::Kind::Restart, 1000, 300}, {Event::Kind::Freeze, 3000, 900}}},
    Scenario{"StandardFirmata", {}, true},
    Scenario{"StandardFirmataFrozenAndRestarted",
             {{Event::Kind::Freeze, 1500, 800}, {Event::Kind::Restart, 3500, 300}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane::cosim
