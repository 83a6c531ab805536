// The L293D motor shield's outputs on a board that plays the bytes as StandardFirmata or our
// firmware would, with the shield's 74HC595 behind its pins: what each command latches and
// what it does to the PWM pins, in order.

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmata/BoardConfig.h"
#include "firmata/Driver.h"
#include "firmata/DriverWords.h"
#include "firmata/Messages.h"
#include "firmata/MotorBoard.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FirmataBytes.h"
#include "tests/support/FirmataPrint.h"

namespace dorvane::firmata {
namespace {

using dorvane::testing::ErrorOf;

// Output A on M1 (PWM 11, bits 2 forward and 3 backward), C on M4 (PWM 5, bits 0 and 6).
const std::string kShieldWiring = "[A]\ndriver = l293d-shield\nmotor = M1\n[C]\ndriver = l293d-shield\nmotor = M4\n";
constexpr int kLatch = 12, kClock = 4, kData = 8, kEnable = 7;

BoardConfig ShieldWiring() { return ParseBoardConfig(kShieldWiring, "l293d.conf"); }

MotorBoard::Named Outputs(std::u16string_view list) { return ParseMotorList(list); }

const FirmwareReport kStandardFirmata{2, 3, "StandardFirmata.ino"};
const FirmwareReport kOurs{1, 2, "DorvaneFirmata"};

// A board's pins as the bytes leave them, with a 74HC595 on the latch, clock and data pins:
// each latch and each PWM write as an event ("latched 04", "pwm 11 255"). Port messages move
// only pins in output mode, as StandardFirmata's do; the shift register's message is taken as
// our firmware takes it, or ignored as StandardFirmata ignores it.
class ShieldBoard {
public:
    explicit ShieldBoard(bool ours) : ours_(ours) {}

    std::vector<std::string> Play(const Bytes& bytes)
    {
        events_.clear();
        for (std::size_t i = 0; i < bytes.size();) {
            const std::uint8_t command = bytes[i];
            if (command == 0xF0) {
                std::size_t end = i + 1;
                while (end < bytes.size() && bytes[end] != 0xF7)
                    ++end;
                Sysex(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(i) + 1, bytes.begin() + static_cast<std::ptrdiff_t>(end)));
                i = end + 1;
                continue;
            }
            EXPECT_LE(i + 3, bytes.size()) << "a message cut short at " << i;
            if (i + 3 > bytes.size())
                break;
            const std::uint8_t a = bytes[i + 1], b = bytes[i + 2];
            if (command == 0xF4)
                mode_.at(a) = b;
            else if ((command & 0xF0) == 0x90)
                Port(command & 0x0F, static_cast<std::uint8_t>(a | b << 7));
            else if ((command & 0xF0) == 0xE0)
                Pwm(command & 0x0F, a | b << 7);
            else
                ADD_FAILURE() << "unexpected command " << int(command);
            i += 3;
        }
        return events_;
    }

    // The levels a board that drove the shield before may hold: whatever the program believes.
    void SetLevel(int pin, bool high) { level_.at(pin) = high; }
    bool Level(int pin) const { return level_.at(pin); }
    std::optional<std::uint8_t> latched() const { return latched_; }
    // Every byte latched so far, across plays.
    const std::vector<std::uint8_t>& history() const { return history_; }

private:
    void Port(int port, std::uint8_t levels)
    {
        for (int bit = 0; bit < 8; ++bit) {
            const int pin = port * 8 + bit;
            if (mode_.at(pin) == static_cast<std::uint8_t>(PinMode::Output))
                Write(pin, (levels >> bit) & 1);
        }
    }

    void Write(int pin, bool high)
    {
        const bool rose = high && !level_.at(pin);
        level_.at(pin) = high;
        if (rose && pin == kClock)
            register_ = static_cast<std::uint8_t>(register_ << 1 | (level_.at(kData) ? 1 : 0));
        if (rose && pin == kLatch) {
            latched_ = register_;
            history_.push_back(register_);
            char text[16];
            std::snprintf(text, sizeof text, "latched %02X", register_);
            events_.push_back(text);
        }
    }

    void Pwm(int pin, int duty)
    {
        if (mode_.at(pin) == static_cast<std::uint8_t>(PinMode::Pwm))
            events_.push_back("pwm " + std::to_string(pin) + " " + std::to_string(duty));
    }

    void Sysex(const Bytes& data)
    {
        if (!ours_ || data.empty() || data[0] != 0x0B)
            return;
        ASSERT_EQ(data.size(), 6U);
        const int latch = data[1], clock = data[2], dataPin = data[3];
        const int value = data[4] | data[5] << 7;
        for (int bit = 7; bit >= 0; --bit) {
            Write(clock, false);
            Write(dataPin, (value >> bit) & 1);
            Write(clock, true);
        }
        Write(latch, false);
        Write(latch, true);
    }

    bool ours_;
    std::array<std::uint8_t, 128> mode_{};
    std::array<bool, 128> level_{};
    std::uint8_t register_ = 0;
    std::optional<std::uint8_t> latched_;
    std::vector<std::uint8_t> history_;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

using Command = std::function<Bytes(MotorBoard&)>;

struct ShieldRow {
    std::string name;
    std::vector<Command> commands;  // each played on the board in turn
    Events expected;  // what the last one did
};

void PrintTo(const ShieldRow& row, std::ostream* out) { *out << row.name; }

// Both firmwares, each as the board says it is.
class ShieldCommandTest : public ::testing::TestWithParam<std::tuple<ShieldRow, bool>> {
protected:
    const ShieldRow& row() const { return std::get<0>(GetParam()); }
    bool ours() const { return std::get<1>(GetParam()); }
};

TEST_P(ShieldCommandTest, LatchesAndPwmOfTheLastCommand)
{
    MotorBoard board(ShieldWiring());
    board.Identified(ours() ? kOurs : kStandardFirmata);
    ShieldBoard shield(ours());
    // A board fresh from a reset: every pin an output, low.
    for (int pin = 2; pin < 20; ++pin)
        shield.Play(SetPinMode(static_cast<std::uint8_t>(pin), PinMode::Output));
    shield.Play(board.Setup());
    Events last;
    for (const Command& command : row().commands)
        last = shield.Play(command(board));
    EXPECT_EQ(last, row().expected);
    for (const std::uint8_t latched : shield.history()) {
        EXPECT_FALSE((latched & 0x0C) == 0x0C) << "M1 driven both ways at once";
        EXPECT_FALSE((latched & 0x41) == 0x41) << "M4 driven both ways at once";
    }
    // What the board holds for each pin is what the program believes it holds, for its checks.
    for (const PinState& pin : board.Expected()) {
        if (pin.mode == static_cast<std::uint8_t>(PinMode::Output)) {
            EXPECT_EQ(shield.Level(pin.pin), pin.value != 0) << "pin " << int(pin.pin);
        }
    }
}

Bytes OnA(MotorBoard& b) { return b.On(Outputs(u"0")); }
Bytes OnC(MotorBoard& b) { return b.On(Outputs(u"2")); }
Bytes OnBoth(MotorBoard& b) { return b.On(Outputs(u"02")); }
Bytes BackA(MotorBoard& b) { return b.Backward(Outputs(u"0")); }
Bytes BackC(MotorBoard& b) { return b.Backward(Outputs(u"2")); }
Bytes BackBoth(MotorBoard& b) { return b.Backward(Outputs(u"02")); }
Bytes OffA(MotorBoard& b) { return b.Off(Outputs(u"0")); }
Bytes StopAll(MotorBoard& b) { return b.StopAll(); }

// The guardian's stop: what StopAll then sends, the board's state left as it was.
Bytes StopBytes(MotorBoard& b)
{
    const auto pins = b.Expected();
    const Bytes stop = b.StopBytes();
    EXPECT_EQ(b.Expected(), pins);
    EXPECT_BYTES_EQ(b.StopAll(), stop);
    return stop;
}

INSTANTIATE_TEST_SUITE_P(Shield, ShieldCommandTest, ::testing::Combine(::testing::Values(
    ShieldRow{"SetupReleasesEveryMotorAtPwmZero", {[](MotorBoard& b) { return b.Setup(); }},
              {"pwm 11 0", "pwm 5 0", "latched 00"}},
    ShieldRow{"OnLatchesTheDirectionBeforeThePower", {OnA}, {"latched 04", "pwm 11 255"}},
    ShieldRow{"OnBothInOneByte", {OnBoth}, {"latched 05", "pwm 11 255", "pwm 5 255"}},
    ShieldRow{"OnTwiceSendsNothing", {OnA, OnA}, {}},
    ShieldRow{"ReversalLetsGoThenEngages", {OnA, BackA}, {"latched 00", "latched 08"}},
    ShieldRow{"BothReverseTogether", {OnBoth, BackBoth}, {"latched 00", "latched 48"}},
    ShieldRow{"BackwardWhileOffSetsOnlyTheBit", {BackC}, {"latched 40"}},
    ShieldRow{"OnBackward", {BackC, OnC}, {"pwm 5 255"}},
    ShieldRow{"PowerWhileRunningIsThePwmAlone", {OnC, [](MotorBoard& b) { return b.Power(Outputs(u"2"), 3); }}, {"pwm 5 146"}},
    ShieldRow{"OffDropsThePwmThenReleases", {OnBoth, OffA}, {"pwm 11 0", "latched 01"}},
    ShieldRow{"StopAllWhileRunning", {BackA, OnBoth, StopAll}, {"pwm 11 0", "pwm 5 0", "latched 00"}},
    ShieldRow{"StopAllWhenStoppedShiftsAgain", {StopAll}, {"pwm 11 0", "pwm 5 0", "latched 00"}},
    ShieldRow{"StopBytesWhileRunning", {BackC, OnBoth, StopBytes}, {"pwm 11 0", "pwm 5 0", "latched 00"}},
    ShieldRow{"SetUpStoppedAfterADrive", {OnBoth, [](MotorBoard& b) { return b.SetUpStopped(); }},
              {"pwm 11 0", "pwm 5 0", "latched 00"}},
    ShieldRow{"RestoreStartsStoppedThenDrivesAsCommanded", {BackC, OnBoth, [](MotorBoard& b) { return b.Restore(); }},
              {"pwm 11 0", "pwm 5 0", "latched 00", "latched 04", "pwm 11 255", "latched 44", "pwm 5 255"}}),
    ::testing::Bool()),
    [](const auto& info) { return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_Ours" : "_StandardFirmata"); });

// A guardian's stop, or one made from the wiring alone (the Windows crash stop), latches a
// byte of all bits off on a board that holds the pins however a drive left them.
TEST(ShieldStopTest, LatchesWhateverThePinsHeldBefore)
{
    for (const bool ours : {false, true}) {
        MotorBoard fresh(ShieldWiring());
        fresh.Identified(ours ? kOurs : kStandardFirmata);
        ShieldBoard shield(ours);
        for (int pin = 2; pin < 20; ++pin)
            shield.Play(SetPinMode(static_cast<std::uint8_t>(pin), pin == 11 || pin == 5 ? PinMode::Pwm : PinMode::Output));
        for (const int pin : {kLatch, kClock, kData})
            shield.SetLevel(pin, true);
        EXPECT_EQ(shield.Play(fresh.StopAll()), (Events{"pwm 11 0", "pwm 5 0", "latched 00"})) << (ours ? "ours" : "StandardFirmata");
        EXPECT_FALSE(shield.Level(kEnable));
    }
}

// Our firmware takes the whole byte in one message; StandardFirmata's port messages never go.
TEST(ShieldStopTest, OurFirmwareGetsTheByteInOneMessage)
{
    MotorBoard board(ShieldWiring());
    board.Identified(kOurs);
    board.Setup();
    EXPECT_BYTES_EQ(board.On(Outputs(u"0")), (Bytes{0xF0, 0x0B, 12, 4, 8, 0x04, 0x00, 0xF7, 0xEB, 0x7F, 0x01}));
    EXPECT_BYTES_EQ(board.Backward(Outputs(u"2")), (Bytes{0xF0, 0x0B, 12, 4, 8, 0x44, 0x00, 0xF7}));
    EXPECT_BYTES_EQ(board.StopBytes(), (Bytes{0xEB, 0, 0, 0xE5, 0, 0, 0x90, 0x10, 0x00, 0xF0, 0x0B, 12, 4, 8, 0x00, 0x00, 0xF7}));
    MotorBoard older(ShieldWiring());
    older.Identified({1, 1, "DorvaneFirmata"});
    older.Setup();
    const Bytes on = older.On(Outputs(u"0"));
    EXPECT_EQ(std::ranges::search(on, Bytes{0xF0, 0x0B}).size(), 0U) << "version 1.1 knows no shift message";
}

// A reversal with a pause: the power goes and the motor is released at once; it turns once the pause is over.
TEST(ShieldStopTest, AReversalPauseReleasesFirst)
{
    MotorBoard board(ParseBoardConfig(kShieldWiring + "[protection]\nreversal-pause = 300\n", "gentle.conf"));
    ShieldBoard shield(false);
    for (int pin = 2; pin < 20; ++pin)
        shield.Play(SetPinMode(static_cast<std::uint8_t>(pin), PinMode::Output));
    board.Tick(MotorBoard::Time{0});
    shield.Play(board.Setup());
    shield.Play(board.On(Outputs(u"0")));
    board.Tick(MotorBoard::Time{100});
    EXPECT_EQ(shield.Play(board.Backward(Outputs(u"0"))), (Events{"pwm 11 0", "latched 00"}));
    EXPECT_EQ(shield.Play(board.Tick(MotorBoard::Time{399})), Events{});
    EXPECT_EQ(shield.Play(board.Tick(MotorBoard::Time{400})), (Events{"latched 08", "pwm 11 255"}));
}

TEST(ShieldWiringTest, OutputsShareTheRegistersPinsEachWithItsMotorsPwm)
{
    const BoardConfig wiring = ShieldWiring();
    std::vector<std::string> uses;
    for (const PinUse& use : wiring.uses)
        uses.push_back(std::to_string(use.pin) + " " + use.role + " line " + std::to_string(use.line));
    EXPECT_EQ(uses, (std::vector<std::string>{"12 output A shield latch line 2", "4 output A shield clock line 2",
                                              "8 output A shield data line 2", "7 output A shield enable line 2",
                                              "11 output A pwm line 3", "5 output C pwm line 6"}));
    EXPECT_EQ(wiring.outputs[2].motor, 4);
    EXPECT_EQ(ShiftRegisterOf(wiring), (ShiftRegisterPins{12, 4, 8}));
    EXPECT_FALSE(ShiftRegisterOf(BoardConfig::BuiltIn()));
    EXPECT_NO_THROW(CheckAgainstBoard(wiring, testbytes::UnoCapabilities()));
    EXPECT_EQ(PinRoles(wiring.outputs[0]),
              (std::vector<PinRole>{{"PWM", 11}, {"latch", 12}, {"clock", 4}, {"data", 8}, {"enable", 7}}));
    constexpr auto kPwm = static_cast<std::uint8_t>(PinMode::Pwm);
    constexpr auto kOut = static_cast<std::uint8_t>(PinMode::Output);
    EXPECT_EQ(StopState(wiring), (std::vector<PinState>{{11, kPwm, 0}, {5, kPwm, 0}, {7, kOut, 0}})) << "the enable once";
    for (const char* motor : {"M1", "m2", "M3", "M4"})
        EXPECT_NO_THROW(ParseBoardConfig("[B]\ndriver = l293d-shield\nmotor = " + std::string(motor) + "\n", "m.conf")) << motor;
}

TEST(ShieldWiringTest, CheckedAgainstTheBoardsPins)
{
    Capabilities noPwm = testbytes::UnoCapabilities();
    noPwm.pins[5].pop_back();
    EXPECT_EQ(ErrorOf<BoardConfigError>([&] { CheckAgainstBoard(ShieldWiring(), noPwm); }),
              "l293d.conf:6: pin 5 cannot do PWM on this board (output C pwm)");
    Capabilities small = testbytes::UnoCapabilities();
    small.pins.resize(12);
    EXPECT_EQ(ErrorOf<BoardConfigError>([&] { CheckAgainstBoard(ShieldWiring(), small); }),
              "l293d.conf:2: the board has no pin 12 (output A shield latch)");
}

// What a watched board's pins and latched byte say the motor does.
TEST(ShieldWiringTest, MotionReadsTheLatchedByte)
{
    const OutputPins m4 = ShieldWiring().outputs[2];
    const DriverWords& shield = *WordsOf(Driver::L293dShield);
    std::map<std::uint8_t, InputSeen> pins;
    const PinLookup seen = [&](std::uint8_t pin) { return pins[pin]; };
    EXPECT_EQ(shield.Motion(m4, seen), "not driven (its PWM pin is no output)");
    pins[5] = {true, 0};
    pins[7] = {true, 0};
    EXPECT_EQ(shield.Motion(m4, seen), "stopped");
    pins[5] = {true, 146};
    EXPECT_EQ(shield.Motion(m4, seen), "running at 57%, M4's directions never latched");
    pins[12] = {true, 255, 0, 0x01};
    EXPECT_EQ(shield.Motion(m4, seen), "forward at 57%");
    pins[12].latched = 0x44;
    EXPECT_EQ(shield.Motion(m4, seen), "backward at 57%");
    pins[12].latched = 0x41;
    EXPECT_EQ(shield.Motion(m4, seen), "stopped, braked by both of M4's bits");
    pins[12].latched = 0x04;
    EXPECT_EQ(shield.Motion(m4, seen), "stopped, both of M4's bits off");
    pins[12].latched = 0x40;
    pins[7] = {true, 255};
    EXPECT_EQ(shield.Motion(m4, seen), "stopped, the shift register's outputs off (its enable pin not low)");
}

}  // namespace
}  // namespace dorvane::firmata
