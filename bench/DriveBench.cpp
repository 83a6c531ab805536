/*
 * Measures the time and heap allocations of one PollTick call, with a brick, joystick and host
 * that involve no device or window. The replaced global operator new counts its calls; each
 * benchmark reads that count before and after its timed loop and reports the difference per
 * iteration. One benchmark holds the stick still, the other swings it from end to end.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/PollTick.h"
#include "core/JoystickReader.h"
#include "core/BrickControl.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// The default array and nothrow forms forward here and are counted too; over-aligned types use
// another overload and are not.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory, so a size of 0 asks for 1
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace dorvane {
namespace {

// A brick that takes every call and does nothing, so only the tick is measured.
class NullBrick final : public TBrickControl {
public:
    void put_ComPortNo(std::int32_t) override {}
    bool ButtonAction(std::int16_t) override { return true; }
    bool MotorsOn(std::u16string_view list) override { return Touch(list); }
    bool MotorsOff(std::u16string_view list) override { return Touch(list); }
    bool MotorsForward(std::u16string_view list) override { return Touch(list); }
    bool MotorsBackward(std::u16string_view list) override { return Touch(list); }
    bool MotorsPower(std::u16string_view list, std::int16_t, std::int16_t) override { return Touch(list); }
    bool OpenLink() override { return true; }
    bool CloseLink() override { return true; }

private:
    static bool Touch(std::u16string_view list)
    {
        // Makes the list's address count as used, so the optimizer cannot drop it as an unread
        // argument.
        benchmark::DoNotOptimize(list.data());
        return true;
    }
};

class FixedJoystick final : public JoystickReader {
public:
    JoyReading reading{32768, 32768, 0, 0};
    std::optional<JoyReading> Read() override { return reading; }
};

class IdleHost final : public PollHost {
public:
    void StopTimer() override {}
    void ShowJoystickMissing() override {}
};

void BM_IdleTick(benchmark::State& bench)
{
    DriveState state;
    NullBrick brick;
    FixedJoystick joystick;
    IdleHost host;
    // Lets the state take in the first reading before counting starts, so the loop sees only
    // repeats of it.
    PollTick(joystick, host, state, brick);

    const std::size_t before = allocations.load();
    for (auto _ : bench)
        PollTick(joystick, host, state, brick);
    // The right side is evaluated first, so what the counter map allocates for its new entry is
    // not counted. 5 allocations in 1000 ticks would show as 0.005.
    bench.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleTick);

// Forward and back in turn: each tick sends a direction and MotorsOn for both sides.
void BM_FourCommandTick(benchmark::State& bench)
{
    DriveState state;
    NullBrick brick;
    FixedJoystick joystick;
    IdleHost host;
    bool forward = true;

    const std::size_t before = allocations.load();
    for (auto _ : bench) {
        // Goes 0, 65535, 0 and so on, so no tick repeats the reading before it.
        joystick.reading.wYpos = forward ? 0 : 65535;
        forward = !forward;
        PollTick(joystick, host, state, brick);
    }
    bench.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FourCommandTick);

}  // namespace
}  // namespace dorvane

BENCHMARK_MAIN();
