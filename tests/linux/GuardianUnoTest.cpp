// The guardian on the emulated Uno: a program driving the board brick with its guardian is
// killed after its commands changed the stop (the direction pins stand where the commands left
// them, and a stop leaves them so); the board is stopped with the stop as the guardian was
// last told it, seen on the pins.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "board/BoardBrick.h"
#include "linux/Guardian.h"
#include "tests/support/EmulatedUno.h"
#include "tests/support/ShieldDrive.h"
#include "tests/support/StandInPorts.h"

namespace {

using namespace std::chrono_literals;
using dorvane::testing::shield::kBrakeA;
using dorvane::testing::shield::kBrakeC;
using dorvane::testing::shield::kDirA;
using dorvane::testing::shield::kDirC;
using dorvane::testing::shield::kPwmA;
using dorvane::testing::shield::kPwmC;

constexpr auto kPinWait = 20s;

// The program: its guardian, the brick on the board, both outputs reversing, and the link's care
// until it is killed. Never returns.
[[noreturn]] void Program(const std::string& device)
{
    try {
        std::unique_ptr<dorvane::Guardian> guardian = dorvane::Guardian::Start();
        dorvane::BoardBrick brick(dorvane::testing::MachinePorts(), {{device, ""}},
                                  dorvane::firmata::BoardConfig::BuiltIn(), 20s);
        brick.SetLinkGuard(guardian.get());
        if (!brick.OpenLink())
            ::_exit(2);
        brick.MotorsBackward(u"02");
        brick.MotorsOn(u"02");
        for (;;) {
            brick.Care();
            std::this_thread::sleep_for(dorvane::LinkCare::kCareEvery);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program: %s\n", e.what());
    }
    ::_exit(3);
}

TEST(GuardianUnoTest, AProgramKilledWhileReversingHasItsBoardStoppedStillReversed)
{
    // The guardian outlives its program by a moment: orphaned, it is ours to reap.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    dorvane::testing::EmulatedUno uno{UNO_EMULATOR, FIRMATA_HEX, {kBrakeA, kBrakeC, kDirA, kDirC}, {kPwmA, kPwmC}};
    ASSERT_TRUE(uno.Start()) << uno.Error();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0)
        Program(uno.PortPath());

    const auto reversing = [&] {
        for (int pin : {kDirA, kDirC}) {
            const auto samples = uno.Samples(pin);
            if (samples.empty() || samples.back().value != 0)
                return false;
        }
        for (int pin : {kPwmA, kPwmC}) {
            const auto samples = uno.Samples(pin);
            if (samples.empty() || samples.back().value != 255)
                return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + kPinWait;
    while (!reversing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const bool drove = reversing();
    const std::size_t dirChanges = uno.Samples(kDirA).size() + uno.Samples(kDirC).size();
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(drove) << "the program never drove both outputs backward";

    for (int pin : {kPwmA, kPwmC})
        EXPECT_TRUE(uno.WaitForValue(pin, 0, kPinWait)) << "pin " << pin;
    for (int pin : {kBrakeA, kBrakeC})
        EXPECT_TRUE(uno.WaitForValue(pin, 1, kPinWait)) << "pin " << pin << ": brake on";
    ASSERT_EQ(uno.Stop(), 0);
    EXPECT_EQ(uno.Samples(kDirA).size() + uno.Samples(kDirC).size(), dirChanges)
        << "the directions stood as the last command left them";
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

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
