// Host and firmware together over a serial line that loses, repeats and delays bytes, with
// restarts and frozen hosts between: any input is a script of such faults, and every invariant
// of the co-simulation holds at every simulated millisecond. A broken one prints the script and
// what crossed the line.

#include <cstdint>
#include <cstdio>
#include <span>

#include "FuzzCheck.h"
#include "tests/support/cosim/CoSim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace dorvane::cosim;
    Script script = ScriptFrom(std::span<const std::uint8_t>(data, size));
    const Outcome outcome = Simulate(script);
    if (outcome.violations.empty())
        return 0;
    script.trace = true;
    for (const std::string& line : Simulate(script).log)
        std::fprintf(stderr, "%s\n", line.c_str());
    dorvane::fuzz::Broken("%s: %s", Describe(script).c_str(), outcome.violations.front().c_str());
}
