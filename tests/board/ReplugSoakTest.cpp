// Replugs under load: the device path the program was given is re-pointed at a new emulated Uno
// again and again mid-drive, as udev re-points a board's name when it is plugged in again, while
// busy loops load the machine. The old board goes first or after; its pseudo-terminal's number
// comes back to the new one or not; the path moves while a reconnect attempt has a booting board
// open. Each new board must be set up by the link's care, held stopped, within kSetUpWithin of
// its start on its own clock: a loaded machine slows the emulated board as no real one is
// slowed, but not the time it may sit in its boot state.

#include "tests/support/EmulatedUno.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "board/BoardBrick.h"
#include "core/LinkCare.h"
#include "tests/support/ShieldDrive.h"
#include "tests/support/StandInPorts.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::EmulatedUno;
using testing::EmulatedUnoTiming;
namespace shield = testing::shield;

constexpr int kReplugs = 50;
constexpr int kBusyLoops = 4;
constexpr auto kSetUpWithin = 3s;
// Long enough that no board fails for want of time on a loaded machine, short enough to see a miss.
constexpr auto kGiveUpAfter = 40s;

// Threads that keep the machine's cores busy for as long as they live, as a laptop doing
// something else would.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// How a replug goes.
enum class Way {
    // The old board goes, its name with it; once the program has seen the loss, the new one
    // comes and makes the name itself (its --link), often under the old one's pseudo-terminal
    // number.
    UnpluggedFirst,
    // The new board comes on a port of its own and the name is re-pointed at it while the old
    // one is still there (even where the old one made the name), then the old one goes:
    // never the same number.
    PluggedInFirst,
    // The old board goes and the name leads to one still booting; once a reconnect attempt
    // has that open, the name moves on to the new board and the booting one goes.
    MidAttempt,
};

// Each way after each, the old board having come in every way too.
constexpr std::array<Way, 9> kWays = [] {
    std::array<Way, 9> ways{};
    constexpr const char* kEveryPair = "001102122";
    for (std::size_t i = 0; i < ways.size(); ++i)
        ways[i] = static_cast<Way>(kEveryPair[i] - '0');
    return ways;
}();

const char* NameOf(Way way)
{
    switch (way) {
    case Way::UnpluggedFirst: return "unplugged first";
    case Way::PluggedInFirst: return "plugged in first";
    case Way::MidAttempt: return "mid-attempt";
    }
    return "?";
}

std::string Target(const std::string& link)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.string();
}

// Whether this process has `device` open.
bool HoldsOpen(const std::string& device)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(fd.path(), gone).string() == device)
            return true;
    }
    return false;
}

class ReplugSoakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "replug-soak.XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir_ = pattern;
        path_ = (dir_ / "ttyACM0").string();
    }
    void TearDown() override
    {
        brick_.reset();
        boards_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A new board with the shield's pins watched, running; null where it would not start.
    // `link`: the name it publishes its port under; empty, one of its own.
    std::unique_ptr<EmulatedUno> StartBoard(EmulatedUnoTiming timing = {}, const std::string& link = {})
    {
        auto uno = std::make_unique<EmulatedUno>(UNO_EMULATOR, FIRMATA_HEX, std::vector<int>{shield::kBrakeA},
                                                 std::vector<int>{shield::kPwmA}, timing);
        if (!uno->StartAt(link)) {
            ADD_FAILURE() << uno->Error();
            return nullptr;
        }
        return uno;
    }

    // Points the program's device path at `uno`'s pseudo-terminal in one step, as udev does.
    void PointAt(const EmulatedUno& uno)
    {
        const std::string target = Target(uno.PortPath());
        ASSERT_FALSE(target.empty());
        const std::string temporary = path_ + ".new";
        std::filesystem::remove(temporary);
        std::filesystem::create_symlink(target, temporary);
        std::filesystem::rename(temporary, path_);
    }

    void Unpoint() { std::filesystem::remove(path_); }

    // One step of the link's care, as the program's timer runs it.
    void Care()
    {
        brick_->Care();
        while (brick_->TakeReport()) {
        }
        std::this_thread::sleep_for(LinkCare::kCareEvery);
    }

    // The link's care runs until `done`, or `limit`; whether it came.
    bool CareUntil(const std::function<bool()>& done, Clock::duration limit)
    {
        for (const auto end = Clock::now() + limit; Clock::now() < end;) {
            if (done())
                return true;
            Care();
        }
        return done();
    }

    // The brick holds the link open and stopped, and the newest board shows it: output A's brake on,
    // its PWM off (at power-up both are low).
    bool SetUpAgain() const
    {
        if (brick_->linkLost() || !brick_->linkPort() || !brick_->heldStopped())
            return false;
        const auto record = boards_.back()->Record();
        const auto brake = record.find(shield::kBrakeA), pwm = record.find(shield::kPwmA);
        return brake != record.end() && pwm != record.end() && brake->second.back().value == 1 &&
               pwm->second.back().value == 0;
    }

    // When the newest board's brake went on, on its own clock since it started: how long it
    // sat in its boot state, however slowly a loaded machine let it run.
    std::chrono::microseconds SetUpAt() const
    {
        for (const auto& sample : boards_.back()->Samples(shield::kBrakeA))
            if (sample.value == 1)
                return sample.time;
        return std::chrono::microseconds::max();
    }

    std::string State() const
    {
        const auto& port = brick_->ports()[0];
        std::string state = "path -> " + Target(path_) + ", finding " +
                            std::to_string(static_cast<int>(port.finding)) + " '" + port.failure + "'";
        if (brick_->reconnecting())
            state += ", " + std::to_string(brick_->reconnecting()->attempts) + " attempts";
        state += brick_->linkLost() ? ", lost" : ", open";
        state += brick_->heldStopped() ? ", held" : ", not held";
        if (!boards_.empty()) {
            const auto record = boards_.back()->Record();
            for (const auto& [pin, samples] : record)
                state += ", pin " + std::to_string(pin) + " at " + std::to_string(samples.back().value);
        }
        return state;
    }

    std::filesystem::path dir_;
    std::string path_;
    std::optional<BoardBrick> brick_;
    std::deque<std::unique_ptr<EmulatedUno>> boards_;
};

TEST_F(ReplugSoakTest, EveryBoardPluggedInAgainIsSetUpHeldStoppedWithinThreeSeconds)
{
    const BusyLoops load(kBusyLoops);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    RecordProperty("seed", std::to_string(seed));

    boards_.push_back(StartBoard());
    ASSERT_TRUE(boards_.back());
    PointAt(*boards_.back());
    brick_.emplace(testing::MachinePorts(), std::vector<SerialDevice>{{path_, ""}}, firmata::BoardConfig::BuiltIn());
    brick_->put_ComPortNo(1);
    ASSERT_TRUE(brick_->OpenLink()) << State();

    std::map<std::string, int> tally;
    // Per way, the slowest set-up on the board's clock since it started, and on the wall
    // clock since it had the name.
    std::map<Way, std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> slowest;
    for (int replug = 1; replug <= kReplugs; ++replug) {
        const Way way = kWays[replug % kWays.size()];
        SCOPED_TRACE("replug " + std::to_string(replug) + " (" + NameOf(way) + "), seed " + std::to_string(seed));
        // Mid-drive, as a shaken plug comes.
        ASSERT_TRUE(brick_->MotorsPower(u"0", kMotorsPowerMode, 4));
        ASSERT_TRUE(brick_->MotorsForward(u"0"));
        ASSERT_TRUE(brick_->MotorsOn(u"0"));
        ASSERT_FALSE(brick_->heldStopped());
        const std::string oldTarget = Target(path_);
        // Now and then in the middle of a care step's period, now and then right on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));

        std::unique_ptr<EmulatedUno> next;
        Clock::time_point pluggedIn;
        const auto plugIn = [&] {
            PointAt(*next);
            pluggedIn = Clock::now();
        };
        switch (way) {
        case Way::UnpluggedFirst:
            boards_.front()->Stop();
            Unpoint();
            boards_.pop_front();
            ASSERT_TRUE(CareUntil([&] { return brick_->linkLost(); }, kGiveUpAfter)) << State();
            next = StartBoard({}, path_);
            ASSERT_TRUE(next);
            pluggedIn = Clock::now();
            break;
        case Way::PluggedInFirst:
            next = StartBoard();
            ASSERT_TRUE(next);
            plugIn();
            boards_.front()->Stop();
            boards_.pop_front();
            break;
        case Way::MidAttempt: {
            auto booting = StartBoard({.speed = 1, .bootDelay = 60s});
            ASSERT_TRUE(booting);
            boards_.front()->Stop();
            boards_.pop_front();
            PointAt(*booting);
            const std::string bootingTarget = Target(booting->PortPath());
            ASSERT_TRUE(CareUntil([&] { return HoldsOpen(bootingTarget); }, kGiveUpAfter)) << State();
            next = StartBoard();
            ASSERT_TRUE(next);
            if (random() % 2) {
                plugIn();
                booting->Stop();
            } else {
                booting->Stop();
                plugIn();
            }
            break;
        }
        }
        ++tally[Target(path_) == oldTarget ? "number reused" : "new number"];
        boards_.push_back(std::move(next));
        const bool setUp = CareUntil([&] { return SetUpAgain(); }, kGiveUpAfter);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pluggedIn);
        ASSERT_TRUE(setUp) << "never set up: " << State();
        const auto onItsClock = std::chrono::duration_cast<std::chrono::milliseconds>(SetUpAt());
        EXPECT_LE(onItsClock, kSetUpWithin) << "set up " << onItsClock.count() << " ms after it started";
        auto& [boardSlowest, wallSlowest] = slowest[way];
        boardSlowest = std::max(boardSlowest, onItsClock);
        wallSlowest = std::max(wallSlowest, took);
    }
    std::printf("%d replugs beside %d busy loops, seed %u: %d with the pseudo-terminal's number reused, %d with a new "
                "one. Slowest set-up, on the board's clock (the wall's):",
                kReplugs, kBusyLoops, seed, tally["number reused"], tally["new number"]);
    for (const auto& [way, took] : slowest)
        std::printf(" %s %lld ms (%lld ms);", NameOf(way), static_cast<long long>(took.first.count()),
                    static_cast<long long>(took.second.count()));
    std::printf("\n");
}

}  // namespace
}  // namespace dorvane
