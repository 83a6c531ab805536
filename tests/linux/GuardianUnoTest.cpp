// The guardian on the emulated Uno: a program driving the board brick with its guardian is
// killed after its commands changed the stop (every output reversed at full power: the
// shield's direction pins stand where the commands left them, and a stop leaves them so, while
// a bridge's input that went high must go low again); the board is stopped with the stop as
// the guardian was last told it, seen on the pins of each driver.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board/BoardBrick.h"
#include "firmata/BoardConfig.h"
#include "linux/Guardian.h"
#include "tests/support/EmulatedUno.h"
#include "tests/support/ShieldDrive.h"
#include "tests/support/StandInPorts.h"

namespace {

using namespace std::chrono_literals;
using namespace dorvane::testing::shield;

constexpr auto kPinWait = 20s;
// A servo's pulse wanders a few µs with the serial port's interrupts.
constexpr int kServoTolerance = 12;

using Shown = std::map<int, int>;
// A shift register's latched byte among the pins a row shows.
constexpr int kLatched = 100;

// A wiring whose every output the program reverses, and what its watched pins show then and
// once the guardian stopped it; a watched pin the stop does not set must not move.
struct WiringRow {
    const char* name;
    const char* wiring;  // nullptr: the built-in wiring, the motor shield's
    std::vector<int> digital, pwm, servo;
    Shown reversing;
    Shown stopped;
    std::vector<int> shift{};  // a 74HC595's latch, clock and data pins, its byte shown as kLatched
};

void PrintTo(const WiringRow& row, std::ostream* out) { *out << row.name; }

const WiringRow kWirings[] = {
    {"MotorShield", nullptr, {kBrakeA, kBrakeC, kDirA, kDirC}, {kPwmA, kPwmC}, {},
     {{kDirA, 0}, {kDirC, 0}, {kBrakeA, 0}, {kBrakeC, 0}, {kPwmA, 255}, {kPwmC, 255}},
     {{kPwmA, 0}, {kPwmC, 0}, {kBrakeA, 1}, {kBrakeC, 1}}},
    // A TB6612 bridge, a servo trimmed and mounted mirrored, a two-pwm bridge: one driver each.
    {"EveryOtherDriver",
     "[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\nstandby = 2\n"
     "[B]\ndriver = servo\npin = 9\nstop = 1480\nrange = 400\nreversed = yes\n"
     "[C]\ndriver = two-pwm\nin1 = 3\nin2 = 11\n",
     {2, 7, 8}, {3, 5, 11}, {9},
     {{2, 1}, {7, 0}, {8, 1}, {5, 255}, {9, 1880}, {3, 0}, {11, 255}},
     {{5, 0}, {2, 0}, {7, 0}, {8, 0}, {9, 1480}, {3, 0}, {11, 0}}},
    // M1, M2 and M4 (PWM 11, 3 and 5; backward on the register's bits 3, 4 and 6), its
    // outputs on while 7 is low.
    {"L293dShield",
     "[A]\ndriver = l293d-shield\nmotor = M1\n[B]\ndriver = l293d-shield\nmotor = M2\n"
     "[C]\ndriver = l293d-shield\nmotor = M4\n",
     {7}, {3, 5, 11}, {},
     {{kLatched, 0b0101'1000}, {7, 0}, {11, 255}, {3, 255}, {5, 255}},
     {{11, 0}, {3, 0}, {5, 0}, {kLatched, 0}, {7, 0}},
     {12, 4, 8}},
};

dorvane::firmata::BoardConfig WiringOf(const WiringRow& row)
{
    if (!row.wiring)
        return dorvane::firmata::BoardConfig::BuiltIn();
    return dorvane::firmata::ParseBoardConfig(row.wiring, std::string(row.name) + ".conf");
}

// The program: its guardian, the brick on the board, every output reversing, and the link's
// care until it is killed. Never returns.
[[noreturn]] void Program(const std::string& device, const WiringRow& row)
{
    try {
        std::unique_ptr<dorvane::Guardian> guardian = dorvane::Guardian::Start();
        dorvane::BoardBrick brick(dorvane::testing::MachinePorts(), {{device, ""}}, WiringOf(row), 20s);
        brick.SetLinkGuard(guardian.get());
        if (!brick.OpenLink())
            ::_exit(2);
        brick.MotorsBackward(u"012");
        brick.MotorsOn(u"012");
        for (;;) {
            brick.Care();
            std::this_thread::sleep_for(dorvane::LinkCare::kCareEvery);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program: %s\n", e.what());
    }
    ::_exit(3);
}

class GuardianUnoTest : public ::testing::TestWithParam<WiringRow> {
protected:
    GuardianUnoTest()
    {
        uno.WatchServos(GetParam().servo);
        if (const auto& shift = GetParam().shift; !shift.empty())
            uno.WatchShiftRegister(shift[0], shift[1], shift[2]);
    }

    static bool IsServo(int pin)
    {
        for (int servo : GetParam().servo) {
            if (servo == pin)
                return true;
        }
        return false;
    }

    Shown Latest() const
    {
        Shown shown;
        for (const auto& [pin, samples] : uno.Record())
            shown[pin] = samples.back().value;
        if (const auto latched = uno.Latched(); !latched.empty())
            shown[kLatched] = latched.back().value;
        return shown;
    }

    static bool Matches(const Shown& seen, const Shown& expected)
    {
        for (const auto& [pin, value] : expected) {
            const auto found = seen.find(pin);
            if (found == seen.end() || std::abs(found->second - value) > (IsServo(pin) ? kServoTolerance : 0))
                return false;
        }
        return true;
    }

    ::testing::AssertionResult WaitFor(const Shown& expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kPinWait;
        while (!Matches(Latest(), expected) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        const Shown seen = Latest();
        if (Matches(seen, expected))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "pins show";
        for (const auto& [pin, value] : seen)
            failure << " " << pin << "=" << value;
        failure << ", expected";
        for (const auto& [pin, value] : expected)
            failure << " " << pin << "=" << value;
        return failure;
    }

    dorvane::testing::EmulatedUno uno{UNO_EMULATOR, FIRMATA_HEX, GetParam().digital, GetParam().pwm};
};

TEST_P(GuardianUnoTest, AProgramKilledWhileReversingHasItsBoardStoppedStillReversed)
{
    const WiringRow& row = GetParam();
    // The guardian outlives its program by a moment: orphaned, it is ours to reap.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ASSERT_TRUE(uno.Start()) << uno.Error();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0)
        Program(uno.PortPath(), row);

    const auto drove = WaitFor(row.reversing);
    std::map<int, std::size_t> standing;
    for (const auto& [pin, samples] : uno.Record()) {
        if (!row.stopped.contains(pin))
            standing[pin] = samples.size();
    }
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(drove) << "the program never drove every output backward";

    EXPECT_TRUE(WaitFor(row.stopped)) << "stopped by the guardian";
    ASSERT_EQ(uno.Stop(), 0);
    for (const auto& [pin, changes] : standing)
        EXPECT_EQ(uno.Samples(pin).size(), changes) << "pin " << pin << " stood as the last command left it";
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

INSTANTIATE_TEST_SUITE_P(Wirings, GuardianUnoTest, ::testing::ValuesIn(kWirings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    if (const auto missing = dorvane::testing::MissingFirmware(FIRMATA_HEX)) {
        std::printf("SKIPPED: %s\n", missing->c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
