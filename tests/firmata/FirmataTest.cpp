/*
 * Checks the Firmata side of the motor program against exact bytes: the messages it encodes, the
 * commands a MotorBoard turns into messages for each kind of driver, the replies the Parser reads
 * back, and the wiring files that say which pin does what. Most tests are tables whose rows hold
 * an input and the expected bytes, state or error text. Board tests parse a wiring, call Setup
 * first and then run commands, because a command sends just the difference from the levels the
 * board object remembers. The stop is checked from several sides, which have to agree: StopAll,
 * StopBytes, StopState and StopWrites.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <variant>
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

using namespace std::string_literals;
using namespace std::chrono_literals;
using dorvane::testing::Caught;
using dorvane::testing::ErrorOf;

// One encoded message beside the bytes it should have on the wire.
struct EncodingRow {
    // Becomes part of the test's name, so it has to be unique in its table and made of letters,
    // digits or underscores.
    std::string name;
    Bytes actual;
    Bytes expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the row type.
// Without it a failing row would be shown as a raw dump of the struct's memory.
void PrintTo(const EncodingRow& row, std::ostream* out)
{
    *out << row.name << ": " << testbytes::Hex(row.actual) << ", expected " << testbytes::Hex(row.expected);
}

class EncodingTest : public ::testing::TestWithParam<EncodingRow> {};

TEST_P(EncodingTest, Bytes)
{
    EXPECT_BYTES_EQ(GetParam().actual, GetParam().expected);
}

// Data bytes carry 7 bits, so a value is split with its low 7 bits first: 255 is 0x7F 0x01, and
// 200 is 0x48 0x01 since 0x48 + 128 = 200. A port works the same way: 0x84 goes out as 0x04, with
// bit 7 moved to the second byte. The short analog message has room for pins 0 to 15 in its
// command byte, so pin 16 takes the longer form. 16383 is the largest value two halves hold.
INSTANTIATE_TEST_SUITE_P(Messages, EncodingTest, ::testing::Values(
    EncodingRow{"AskVersion", AskVersion(), {0xF9}},
    EncodingRow{"AskFirmware", AskFirmware(), {0xF0, 0x79, 0xF7}},
    EncodingRow{"AskCapabilities", AskCapabilities(), {0xF0, 0x6B, 0xF7}},
    EncodingRow{"PinModePwm", SetPinMode(11, PinMode::Pwm), {0xF4, 0x0B, 0x03}},
    EncodingRow{"PortBit7GoesInMsb", DigitalPort(0, 0x84), {0x90, 0x04, 0x01}},
    EncodingRow{"PortOne", DigitalPort(1, 0x33), {0x91, 0x33, 0x00}},
    EncodingRow{"AnalogFullDuty", AnalogWrite(3, 255), {0xE3, 0x7F, 0x01}},
    EncodingRow{"AnalogPin15IsShort", AnalogWrite(15, 128), {0xEF, 0x00, 0x01}},
    EncodingRow{"AnalogPin16IsExtended", AnalogWrite(16, 200), {0xF0, 0x6F, 0x10, 0x48, 0x01, 0xF7}},
    // The timeout and each value in 14 bits, low 7 first.
    EncodingRow{"ArmWithTheStopState", ArmFailsafe(500, std::vector<PinValue>{{3, 0}, {9, 1}, {16, 200}}),
                {0xF0, 0x0A, 0x00, 0x74, 0x03, 0x03, 0x00, 0x00, 0x09, 0x01, 0x00, 0x10, 0x48, 0x01, 0xF7}},
    EncodingRow{"ArmLongestTimeoutNoPins", ArmFailsafe(16383, {}), {0xF0, 0x0A, 0x00, 0x7F, 0x7F, 0xF7}},
    EncodingRow{"Disarm", ArmFailsafe(0, {}), {0xF0, 0x0A, 0x00, 0x00, 0x00, 0xF7}},
    EncodingRow{"I2cOn", I2cConfig(), {0xF0, 0x78, 0x00, 0x00, 0xF7}},
    // Each byte in two 7-bit halves, after the address and the write mode.
    EncodingRow{"I2cWrite", I2cRequestWrite({0x60, {0xFE, 0x03, 0x80}}), {0xF0, 0x76, 0x60, 0x00, 0x7E, 0x01, 0x03, 0x00, 0x00, 0x01, 0xF7}},
    EncodingRow{"StopWrites", SetStopWrites(std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}, {0x40, {0xFD, 0x10}}}),
                {0xF0, 0x0A, 0x03, 0x60, 0x02, 0x7D, 0x01, 0x10, 0x00, 0x40, 0x02, 0x7D, 0x01, 0x10, 0x00, 0xF7}},
    EncodingRow{"NoStopWrites", SetStopWrites({}), {0xF0, 0x0A, 0x03, 0xF7}}),
    [](const auto& info) { return info.param.name; });

// The output's states on the board's pins: each row runs its commands on a
// freshly set-up board and compares the bytes of the last one.
enum class Wiring { Shield, TwoInputs, TwoPwm, Servo, Standby, Pca9685 };

// The digits are output indexes: 0 is A, 1 is B and 2 is C, so u"02" names both tracks.
MotorBoard::Named Outputs(std::u16string_view list) { return ParseMotorList(list); }

// The motor shield's pins as a wiring file names them: the commands' bytes below
// are read against these, whatever the built-in wiring becomes.
BoardConfig ShieldWiring()
{
    // Port 1 starts at pin 8, so the brakes of C and A are bits 0 and 1, and the directions of A
    // and C bits 4 and 5. 0x33 therefore means both brakes on and both directions forward. B has
    // no section, which the rows for an output without pins rely on.
    return ParseBoardConfig("[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n"
                            "[C]\ndriver = direction-pwm\ndirection = 13\npwm = 11\nbrake = 8\n",
                            "shield.conf");
}

// Pins 2, 4 and 7 are bits 2, 4 and 7 of port 0, pin 8 is bit 0 of port 1 and button pin 16 bit 0
// of port 2. Both outputs forward make port 0 0x84, sent as 0x04 0x01.
BoardConfig TwoInputsWiring()
{
    // Output A's inputs sit on two ports (7 and 8), output C's on one.
    return ParseBoardConfig("[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\n"
                            "[C]\ndriver = two-inputs\nin1 = 2\nin2 = 4\nenable = 6\n"
                            "[buttons]\n1 = 16\n",
                            "test.conf");
}

BoardConfig TwoPwmWiring()
{
    // Each input is a PWM pin of its own, so a direction change shows up as two analog messages
    // and no port message.
    return ParseBoardConfig("[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n[C]\ndriver = two-pwm\nin1 = 9\nin2 = 10\n", "two-pwm.conf");
}

// C trimmed, with a narrower range, mounted mirrored.
BoardConfig ServoWiring()
{
    // A runs from 1000 to 2000 µs. C runs from 1120 to 1920, and reversed makes forward the short
    // end, 1120, sent as 0x60 0x08 (96 + 8 × 128). A's stop pulse, 1500, is 0x5C 0x0B. Power level
    // 0 is still a creep: duty 64 of 255 of A's 500 µs is 125, so the pulse is 1625.
    return ParseBoardConfig("[A]\ndriver = servo\npin = 9\n"
                            "[C]\ndriver = servo\npin = 10\nstop = 1520\nrange = 400\nreversed = yes\n",
                            "servo.conf");
}

// A TB6612: one STBY pin for both motors.
BoardConfig StandbyWiring()
{
    // STBY is bit 4 of port 0, beside A's in1 on bit 7. With A forward and the bridge awake the
    // port is 0x90, sent as 0x10 0x01. Stopping A alone must leave bit 4 high, or C would stop
    // with it.
    return ParseBoardConfig("[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\nstandby = 4\n"
                            "[C]\ndriver = two-inputs\nin1 = 12\nin2 = 13\nenable = 6\nstandby = 4\n",
                            "tb6612.conf");
}

// The I2C shield's M1 (channels 8 to 10) at 0x60, and M4 (channels 5 to 7) of another at 0x40.
BoardConfig Pca9685Wiring()
{
    // A channel has four registers and channel 0 starts at register 0x06, so M1's first is 0x06 +
    // 4 × 8 = 0x26 and M4's is 0x06 + 4 × 5 = 0x1A. A names no address and gets the default, 0x60.
    return ParseBoardConfig("[A]\ndriver = pca9685-shield\nmotor = M1\n[C]\ndriver = pca9685-shield\nmotor = M4\naddress = 0x40\n",
                            "pca9685.conf");
}

BoardConfig WiringOf(Wiring wiring)
{
    // Standby leaves the switch for the return below it, so there is a wiring to return on every
    // path.
    switch (wiring) {
    case Wiring::Shield:
        return ShieldWiring();
    case Wiring::TwoInputs:
        return TwoInputsWiring();
    case Wiring::TwoPwm:
        return TwoPwmWiring();
    case Wiring::Servo:
        return ServoWiring();
    case Wiring::Pca9685:
        return Pca9685Wiring();
    case Wiring::Standby:
        break;
    }
    return StandbyWiring();
}

// Commands to run on a board that has just been set up, and the bytes expected from them.
struct CommandRow {
    std::string name;
    Wiring wiring;
    // Returns the bytes the row is about. What earlier commands in the lambda sent is dropped;
    // they are there to bring the board into the state the last one starts from.
    std::function<Bytes(MotorBoard&)> commands;
    Bytes expected;
};

// Shows the wiring by its source name, since row names such as Setup occur in several tables.
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name << " on the " << WiringOf(row.wiring).source << " wiring, expected " << testbytes::Hex(row.expected);
}

class MotorBoardTest : public ::testing::TestWithParam<CommandRow> {};

TEST_P(MotorBoardTest, BytesOfTheLastCommand)
{
    const CommandRow& row = GetParam();
    MotorBoard board(WiringOf(row.wiring));
    // Has to come first: it gives the board object the levels that later commands are compared
    // with. The rows named Setup call it a second time and still expect the full message.
    const Bytes setup = board.Setup();
    EXPECT_BYTES_EQ(row.commands(board), row.expected);
}

// On for A clears its brake bit, 0x33 to 0x31, before the duty goes out; Backward then clears the
// direction bit, giving 0x21. Off goes the other way round, duty 0 first and then the brake, so
// the motor is not powered against its brake. A command that changes no level gives no bytes,
// while StopAll sends everything again even on a stopped board. Power level 3 is duty 0x12 + 128 =
// 146, and level 0 is 64.
INSTANTIATE_TEST_SUITE_P(Shield, MotorBoardTest, ::testing::Values(
    CommandRow{"Setup", Wiring::Shield, [](MotorBoard& b) { return b.Setup(); },
               {0xF4, 12, 1, 0xF4, 3, 3, 0xF4, 9, 1, 0xF4, 13, 1, 0xF4, 11, 3, 0xF4, 8, 1,
                0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x33, 0x00}},
    CommandRow{"OnReleasesBrakeThenFullDuty", Wiring::Shield, [](MotorBoard& b) { return b.On(Outputs(u"0")); },
               {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}},
    CommandRow{"OnBoth", Wiring::Shield, [](MotorBoard& b) { return b.On(Outputs(u"02")); },
               {0x91, 0x30, 0x00, 0xE3, 0x7F, 0x01, 0xEB, 0x7F, 0x01}},
    CommandRow{"OnTwiceSendsNothing", Wiring::Shield, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.On(Outputs(u"0")); }, {}},
    CommandRow{"BackwardWhileRunning", Wiring::Shield, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Backward(Outputs(u"0")); },
               {0x91, 0x21, 0x00}},
    CommandRow{"ForwardWhenForwardSendsNothing", Wiring::Shield, [](MotorBoard& b) { return b.Forward(Outputs(u"02")); }, {}},
    CommandRow{"BackwardBothOneMessage", Wiring::Shield, [](MotorBoard& b) { return b.Backward(Outputs(u"02")); },
               {0x91, 0x03, 0x00}},
    CommandRow{"PowerWhileRunning", Wiring::Shield, [](MotorBoard& b) { b.On(Outputs(u"2")); return b.Power(Outputs(u"2"), 3); },
               {0xEB, 0x12, 0x01}},
    CommandRow{"PowerWhileOffWaitsForOn", Wiring::Shield, [](MotorBoard& b) { return b.Power(Outputs(u"0"), 0); }, {}},
    CommandRow{"OnAtLevelZero", Wiring::Shield, [](MotorBoard& b) { b.Power(Outputs(u"0"), 0); return b.On(Outputs(u"0")); },
               {0x91, 0x31, 0x00, 0xE3, 0x40, 0x00}},
    CommandRow{"OffStopsAndBrakes", Wiring::Shield, [](MotorBoard& b) { b.On(Outputs(u"02")); return b.Off(Outputs(u"0")); },
               {0xE3, 0, 0, 0x91, 0x32, 0x00}},
    CommandRow{"OutputBWithoutPins", Wiring::Shield,
               [](MotorBoard& b) { Bytes all = b.Backward(Outputs(u"1")); for (auto x : b.On(Outputs(u"1"))) all.push_back(x); return all; }, {}},
    CommandRow{"ButtonWithoutPin", Wiring::Shield, [](MotorBoard& b) { return b.Button(1); }, {}},
    CommandRow{"StopAllResendsBrakes", Wiring::Shield, [](MotorBoard& b) { return b.StopAll(); },
               {0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x33, 0x00}}),
    [](const auto& info) { return info.param.name; });

// A reversal takes two steps, so both inputs of a bridge are not high together on the way. For A
// the first message drops pin 7 and keeps C's pin 2 (0x04 0x00), and the second raises pin 8 on
// port 1. For C both steps are in port 0, and they still go out as two messages. Off drops the
// enable pin and leaves the inputs, whereas StopAll clears the inputs and the button pins too.
INSTANTIATE_TEST_SUITE_P(TwoInputs, MotorBoardTest, ::testing::Values(
    CommandRow{"Setup", Wiring::TwoInputs, [](MotorBoard& b) { return b.Setup(); },
               {0xF4, 7, 1, 0xF4, 8, 1, 0xF4, 5, 3, 0xF4, 2, 1, 0xF4, 4, 1, 0xF4, 6, 3, 0xF4, 16, 1,
                0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0x04, 0x01, 0x91, 0, 0, 0x92, 0, 0}},
    CommandRow{"BackwardAcrossPortsLetsGoFirst", Wiring::TwoInputs, [](MotorBoard& b) { return b.Backward(Outputs(u"0")); },
               {0x90, 0x04, 0x00, 0x91, 0x01, 0x00}},
    CommandRow{"BackwardInOnePortLetsGoFirst", Wiring::TwoInputs, [](MotorBoard& b) { b.On(Outputs(u"2")); return b.Backward(Outputs(u"2")); },
               {0x90, 0x00, 0x01, 0x90, 0x10, 0x01}},
    CommandRow{"BackThenForward", Wiring::TwoInputs, [](MotorBoard& b) { b.Backward(Outputs(u"02")); return b.Forward(Outputs(u"02")); },
               {0x90, 0x00, 0x00, 0x91, 0x00, 0x00, 0x90, 0x04, 0x01}},
    CommandRow{"OnDrivesEnable", Wiring::TwoInputs, [](MotorBoard& b) { b.Power(Outputs(u"0"), 5); return b.On(Outputs(u"0")); },
               {0xE5, 0x48, 0x01}},
    CommandRow{"OffDropsEnableOnly", Wiring::TwoInputs, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Off(Outputs(u"0")); },
               {0xE5, 0, 0}},
    CommandRow{"ButtonTogglesItsPin", Wiring::TwoInputs, [](MotorBoard& b) { return b.Button(1); }, {0x92, 0x01, 0x00}},
    CommandRow{"ButtonTogglesBack", Wiring::TwoInputs, [](MotorBoard& b) { b.Button(1); return b.Button(1); }, {0x92, 0x00, 0x00}},
    CommandRow{"OtherButtonsAndOutOfRange", Wiring::TwoInputs,
               [](MotorBoard& b) { Bytes all = b.Button(2); for (auto x : b.Button(9)) all.push_back(x); return all; }, {}},
    CommandRow{"StopAllDropsEveryInput", Wiring::TwoInputs, [](MotorBoard& b) { b.On(Outputs(u"02")); return b.StopAll(); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0, 0, 0x91, 0, 0, 0x92, 0, 0}},
    CommandRow{"StopAllSetsAButtonPinLow", Wiring::TwoInputs, [](MotorBoard& b) { b.Button(1); return b.StopAll(); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0, 0, 0x91, 0, 0, 0x92, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// Fast decay: the duty on the input of the direction, the other at 0.
INSTANTIATE_TEST_SUITE_P(TwoPwm, MotorBoardTest, ::testing::Values(
    CommandRow{"Setup", Wiring::TwoPwm, [](MotorBoard& b) { return b.Setup(); },
               {0xF4, 5, 3, 0xF4, 6, 3, 0xF4, 9, 3, 0xF4, 10, 3, 0xE5, 0, 0, 0xE6, 0, 0, 0xE9, 0, 0, 0xEA, 0, 0}},
    CommandRow{"OnDrivesIn1", Wiring::TwoPwm, [](MotorBoard& b) { return b.On(Outputs(u"0")); }, {0xE5, 0x7F, 0x01}},
    CommandRow{"BackwardWhileOffSendsNothing", Wiring::TwoPwm, [](MotorBoard& b) { return b.Backward(Outputs(u"0")); }, {}},
    CommandRow{"OnBackwardDrivesIn2", Wiring::TwoPwm, [](MotorBoard& b) { b.Backward(Outputs(u"0")); return b.On(Outputs(u"0")); },
               {0xE6, 0x7F, 0x01}},
    CommandRow{"BackwardWhileRunningLetsGoFirst", Wiring::TwoPwm,
               [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Backward(Outputs(u"0")); }, {0xE5, 0, 0, 0xE6, 0x7F, 0x01}},
    CommandRow{"PowerOnTheRunningInput", Wiring::TwoPwm,
               [](MotorBoard& b) { b.Backward(Outputs(u"0")); b.On(Outputs(u"0")); return b.Power(Outputs(u"0"), 3); }, {0xE6, 0x12, 0x01}},
    CommandRow{"OffDropsTheRunningInput", Wiring::TwoPwm,
               [](MotorBoard& b) { b.Backward(Outputs(u"2")); b.On(Outputs(u"2")); return b.Off(Outputs(u"2")); }, {0xEA, 0, 0}},
    CommandRow{"StopAllDropsEveryInput", Wiring::TwoPwm, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.StopAll(); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0xE9, 0, 0, 0xEA, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// Pulses in µs: A 1500 ± 500, C 1520 ± 400 reversed; the limits at least 1000 to 2000.
INSTANTIATE_TEST_SUITE_P(Servo, MotorBoardTest, ::testing::Values(
    CommandRow{"SetupAttachesAtTheStopPulse", Wiring::Servo, [](MotorBoard& b) { return b.Setup(); },
               {0xF4, 9, 4, 0xF4, 10, 4, 0xF0, 0x70, 9, 0x68, 0x07, 0x50, 0x0F, 0xF7, 0xE9, 0x5C, 0x0B,
                0xF0, 0x70, 10, 0x68, 0x07, 0x50, 0x0F, 0xF7, 0xEA, 0x70, 0x0B}},
    CommandRow{"OnFullSpeedForward", Wiring::Servo, [](MotorBoard& b) { return b.On(Outputs(u"0")); }, {0xE9, 0x50, 0x0F}},
    CommandRow{"OnReversedRunsBelowStop", Wiring::Servo, [](MotorBoard& b) { return b.On(Outputs(u"2")); }, {0xEA, 0x60, 0x08}},
    CommandRow{"LevelZeroAsItsDuty", Wiring::Servo, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Power(Outputs(u"0"), 0); },
               {0xE9, 0x59, 0x0C}},
    CommandRow{"BackwardWhileRunning", Wiring::Servo, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Backward(Outputs(u"0")); },
               {0xE9, 0x68, 0x07}},
    CommandRow{"BackwardWhileOffSendsNothing", Wiring::Servo, [](MotorBoard& b) { return b.Backward(Outputs(u"0")); }, {}},
    CommandRow{"OffAtTheStopPulse", Wiring::Servo, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Off(Outputs(u"0")); },
               {0xE9, 0x5C, 0x0B}},
    CommandRow{"StopAll", Wiring::Servo, [](MotorBoard& b) { b.On(Outputs(u"02")); return b.StopAll(); },
               {0xE9, 0x5C, 0x0B, 0xEA, 0x70, 0x0B}}),
    [](const auto& info) { return info.param.name; });

// Standby on pin 4, shared by both outputs, with A's in1 on pin 7 of the same port.
INSTANTIATE_TEST_SUITE_P(Standby, MotorBoardTest, ::testing::Values(
    CommandRow{"SetupRaisesStandbyOnce", Wiring::Standby, [](MotorBoard& b) { return b.Setup(); },
               {0xF4, 7, 1, 0xF4, 8, 1, 0xF4, 5, 3, 0xF4, 4, 1, 0xF4, 12, 1, 0xF4, 13, 1, 0xF4, 6, 3,
                0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0x10, 0x01, 0x91, 0x10, 0x00}},
    CommandRow{"StopAllDropsStandbyAndTheInputs", Wiring::Standby, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.StopAll(); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0x00, 0x00, 0x91, 0x00, 0x00}},
    CommandRow{"OnAfterAStopRaisesInputAndStandbyFirst", Wiring::Standby, [](MotorBoard& b) { b.StopAll(); return b.On(Outputs(u"0")); },
               {0x90, 0x00, 0x01, 0x90, 0x10, 0x01, 0xE5, 0x7F, 0x01}},
    CommandRow{"OffKeepsStandbyForTheOther", Wiring::Standby, [](MotorBoard& b) { b.On(Outputs(u"02")); return b.Off(Outputs(u"0")); },
               {0xE5, 0, 0}}),
    [](const auto& info) { return info.param.name; });

// I2C writes to the shields' chips: each set up asleep (prescale 3, 1526 Hz), awake with
// auto-increment and every channel off; a motor's PWM, IN2 and IN1 channels in one write.
constexpr std::uint8_t kOff[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};  // full off, in 7-bit halves
// Four registers in the order ON low, ON high, OFF low, OFF high, two bytes each. The 0x10 is the
// full-on bit in ON high; in kOff the same bit stands in OFF high.
constexpr std::uint8_t kOn[] = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};  // full on
// 2779 is 0xADB: the low byte 0xDB is split into 0x5B 0x01, and the high byte 0x0A into 0x0A 0x00.
constexpr std::uint8_t kLevel4[] = {0x00, 0x00, 0x00, 0x00, 0x5B, 0x01, 0x0A, 0x00};  // 2779 of 4096

// The order matters. The chip takes a new prescale only while asleep, so mode 0x30 (sleep,
// auto-increment) comes before it and 0x20 (awake, auto-increment) after it. The last write sets
// the full-off bit of all channels at once through register 0xFD, sent as 0x7D 0x01. I2cConfig is
// part of it, so it goes out again for a second chip.
Bytes ChipSetUp(std::uint8_t address)
{
    return testbytes::Join({I2cConfig(), {0xF0, 0x76, address, 0x00, 0x00, 0x00, 0x30, 0x00, 0xF7},
                            {0xF0, 0x76, address, 0x00, 0x7E, 0x01, 0x03, 0x00, 0xF7},
                            {0xF0, 0x76, address, 0x00, 0x00, 0x00, 0x20, 0x00, 0xF7},
                            {0xF0, 0x76, address, 0x00, 0x7D, 0x01, 0x10, 0x00, 0xF7}});
}

// One write that starts at the motor's first channel. The channels are given in ascending order,
// not by role, and the chip's auto-increment carries the 12 register bytes into the registers that
// follow.
Bytes MotorWrite(std::uint8_t address, std::uint8_t reg, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                 std::span<const std::uint8_t> c)
{
    // Even the register number is sent in two halves, though both in use here, 0x26 and 0x1A,
    // leave the second at 0.
    Bytes out{0xF0, 0x76, address, 0x00, static_cast<std::uint8_t>(reg & 0x7F), static_cast<std::uint8_t>(reg >> 7)};
    for (const auto channel : {a, b, c})
        out.insert(out.end(), channel.begin(), channel.end());
    out.push_back(0xF7);
    return out;
}

// The roles lie in opposite order on the two motors: M1 has PWM, IN2, IN1 on channels 8 to 10, and
// M4 has IN1, IN2, PWM on 5 to 7. So forward on A is level, off, on, while backward on C is off,
// on, level. The I2C pins are put in their mode once, before both chips are set up.
INSTANTIATE_TEST_SUITE_P(Pca9685, MotorBoardTest, ::testing::Values(
    CommandRow{"SetupEachChipOnce", Wiring::Pca9685, [](MotorBoard& b) { return b.Setup(); },
               testbytes::Join({{0xF4, 18, 6, 0xF4, 19, 6}, ChipSetUp(0x60), ChipSetUp(0x40)})},
    CommandRow{"OnForward", Wiring::Pca9685, [](MotorBoard& b) { b.Power(Outputs(u"0"), 4); return b.On(Outputs(u"0")); },
               MotorWrite(0x60, 0x26, kLevel4, kOff, kOn)},
    CommandRow{"BackwardWhileOffSendsNothing", Wiring::Pca9685, [](MotorBoard& b) { return b.Backward(Outputs(u"2")); }, {}},
    CommandRow{"OnBackwardOnTheOtherChip", Wiring::Pca9685,
               [](MotorBoard& b) { b.Power(Outputs(u"2"), 4); b.Backward(Outputs(u"2")); return b.On(Outputs(u"2")); },
               MotorWrite(0x40, 0x1A, kOff, kOn, kLevel4)},
    // IN1 off before IN2 comes on: never both.
    CommandRow{"BackwardWhileRunningLetsGoFirst", Wiring::Pca9685,
               [](MotorBoard& b) { b.Power(Outputs(u"0"), 4); b.On(Outputs(u"0")); return b.Backward(Outputs(u"0")); },
               testbytes::Join({MotorWrite(0x60, 0x26, kLevel4, kOff, kOff), MotorWrite(0x60, 0x26, kLevel4, kOn, kOff)})},
    CommandRow{"OffReleases", Wiring::Pca9685, [](MotorBoard& b) { b.On(Outputs(u"0")); return b.Off(Outputs(u"0")); },
               MotorWrite(0x60, 0x26, kOff, kOff, kOff)},
    CommandRow{"StopAllTurnsEveryChannelOff", Wiring::Pca9685, [](MotorBoard& b) { b.On(Outputs(u"02")); return b.StopAll(); },
               testbytes::Join({MotorWrite(0x60, 0x26, kOff, kOff, kOff), MotorWrite(0x40, 0x1A, kOff, kOff, kOff)})}),
    [](const auto& info) { return info.param.name; });

// The stop a guardian keeps, derived from the levels without touching them: a
// port message carries every pin of its port, so it holds the direction pins
// as the commands left them, and ports with a brake, a bridge's input or a
// button pin always go.
class StopBytesTest : public ::testing::TestWithParam<CommandRow> {};

// Compares the stop that is only worked out with the one that is really sent.
TEST_P(StopBytesTest, AreWhatStopAllSendsAndLeaveTheBoardAsItIs)
{
    const CommandRow& row = GetParam();
    MotorBoard board(WiringOf(row.wiring));
    board.Setup();
    row.commands(board);
    // Snapshots taken after the commands, to show that StopBytes changes neither the pin levels
    // nor the output's state.
    const auto pins = board.Expected();
    const auto output = board.output(0);
    EXPECT_BYTES_EQ(board.StopBytes(), row.expected);
    EXPECT_EQ(board.Expected(), pins);
    EXPECT_EQ(board.output(0), output);
    // Comes last because StopAll does change the board; run earlier it would hide a StopBytes that
    // depends on the running state.
    EXPECT_BYTES_EQ(board.StopAll(), row.expected);
}

// In the first row A runs backward, so its direction bit 4 is low. The stop port is then 0x23, C's
// direction and both brakes, and not the 0x33 of a board at rest. The two-inputs and standby rows
// end with their ports at 0 whichever way the motors ran, and the servo row with the stop pulses
// 1500 and 1520.
INSTANTIATE_TEST_SUITE_P(Commands, StopBytesTest, ::testing::Values(
    CommandRow{"RunningBackwardCarriesTheDirectionPins", Wiring::Shield,
               [](MotorBoard& b) { b.On(Outputs(u"02")); return b.Backward(Outputs(u"0")); },
               {0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x23, 0x00}},
    CommandRow{"StoppedAlreadyResendsTheBrakes", Wiring::Shield,
               [](MotorBoard& b) { b.On(Outputs(u"0")); return b.StopAll(); },
               {0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x33, 0x00}},
    CommandRow{"TwoInputsLowWhicheverWayTheyRan", Wiring::TwoInputs,
               [](MotorBoard& b) { b.Backward(Outputs(u"02")); b.On(Outputs(u"0")); return b.Button(1); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0, 0, 0x91, 0, 0, 0x92, 0, 0}},
    CommandRow{"StandbyPortGoesOutEvenWhenStopped", Wiring::Standby, [](MotorBoard& b) { return b.StopAll(); },
               {0xE5, 0, 0, 0xE6, 0, 0, 0x90, 0x00, 0x00, 0x91, 0x00, 0x00}},
    CommandRow{"ServosAtTheirStopPulses", Wiring::Servo,
               [](MotorBoard& b) { b.Backward(Outputs(u"2")); return b.On(Outputs(u"02")); },
               {0xE9, 0x5C, 0x0B, 0xEA, 0x70, 0x0B}},
    CommandRow{"EveryShieldMotorsChannelsOff", Wiring::Pca9685,
               [](MotorBoard& b) { b.Backward(Outputs(u"2")); return b.On(Outputs(u"02")); },
               testbytes::Join({MotorWrite(0x60, 0x26, kOff, kOff, kOff), MotorWrite(0x40, 0x1A, kOff, kOff, kOff)})}),
    [](const auto& info) { return info.param.name; });

// The wiring's protection in simulated time: each step moves the board's clock
// to its time, then runs its command, and compares the bytes of both.
struct GentleStep {
    int at;  // ms
    std::function<Bytes(MotorBoard&)> command;  // none: the clock alone
    // The clock's bytes followed by the command's, joined.
    Bytes expected;
};

// One wiring with its timeline.
struct GentleRow {
    std::string name;
    // The wiring file's text, protection section included, not one of the Wiring values above.
    std::string wiring;
    // In rising order of time, since the steps move the clock of one and the same board.
    std::vector<GentleStep> steps;
};

// Prints the name alone; the time of a failing step is added by the check itself.
void PrintTo(const GentleRow& row, std::ostream* out) { *out << row.name; }

class ProtectionTest : public ::testing::TestWithParam<GentleRow> {};

TEST_P(ProtectionTest, BytesAtEachStep)
{
    MotorBoard board(ParseBoardConfig(GetParam().wiring, "gentle.conf"));
    // Gives the board a starting time before anything is sent, so that a pause or ramp begun at
    // step 0 is measured from 0.
    board.Tick(MotorBoard::Time{0});
    board.Setup();
    for (const GentleStep& step : GetParam().steps) {
        // The clock moves before the command runs. Whatever fell due by then is sent first, as in
        // the ramp row where Off at 50 ms follows that moment's duty, 0x3F.
        Bytes bytes = board.Tick(MotorBoard::Time{step.at});
        // A row without a command passes nullptr, which makes an empty function; calling that
        // would throw.
        if (step.command) {
            const Bytes commanded = step.command(board);
            bytes.insert(bytes.end(), commanded.begin(), commanded.end());
        }
        EXPECT_BYTES_EQ(bytes, step.expected) << "at " << step.at << " ms";
    }
}

// These five have the signature a step's command takes, so the rows can name them in place of a
// lambda.
Bytes OnA(MotorBoard& b) { return b.On(Outputs(u"0")); }
Bytes OffA(MotorBoard& b) { return b.Off(Outputs(u"0")); }
Bytes BackA(MotorBoard& b) { return b.Backward(Outputs(u"0")); }
Bytes ForwardA(MotorBoard& b) { return b.Forward(Outputs(u"0")); }
Bytes StopAll(MotorBoard& b) { return b.StopAll(); }

// Output A of the motor shield: direction 12, PWM 3, brake 9, all on port 1 with C's 13 and 8.
const std::string kShield = "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n"
                            "[C]\ndriver = direction-pwm\ndirection = 13\npwm = 11\nbrake = 8\n";
// Pause alone: power comes back at full duty once the 300 ms are over.
const std::string kPause = kShield + "[protection]\nreversal-pause = 300\n";
// Ramp alone: 200 ms from duty 0 to the full duty of the power level.
const std::string kRamp = kShield + "[protection]\nramp = 200\n";
// Both together, on a driver without a brake, so the pause shows as a plain duty 0.
const std::string kBothOnTwoPwm = "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n[protection]\nreversal-pause = 300\nramp = 200\n";

// A reversal asked for at 100 ms stops the motor and ends at 100 + 300 = 400 ms, so 399 is still
// silent. Then the direction turns with the brake on (0x23), the brake lets go (0x21) and the duty
// follows. The ramp is the target's share of the elapsed time, rounded down: 255 × 50 / 200 gives
// 63, or 0x3F. Power level 3 during the ramp changes the target and not the start, so 150 ms gives
// 146 × 150 / 200 = 109, or 0x6D.
INSTANTIATE_TEST_SUITE_P(Gentle, ProtectionTest, ::testing::Values(
    GentleRow{"ReversalStopsWithTheBrakeThenTurns", kPause,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}},
               {100, BackA, {0xE3, 0, 0, 0x91, 0x33, 0x00}},
               {399, nullptr, {}},
               {400, nullptr, {0x91, 0x23, 0x00, 0x91, 0x21, 0x00, 0xE3, 0x7F, 0x01}},
               {900, nullptr, {}}}},
    GentleRow{"StopDuringThePauseGoesAtOnceAndEndsIt", kPause,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}},
               {100, BackA, {0xE3, 0, 0, 0x91, 0x33, 0x00}},
               {200, StopAll, {0xE3, 0, 0, 0xEB, 0, 0, 0x91, 0x33, 0x00}},
               {400, nullptr, {}}}},
    GentleRow{"OffDuringThePauseThenOnTurnsTheWayAsked", kPause,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}},
               {100, BackA, {0xE3, 0, 0, 0x91, 0x33, 0x00}},
               {200, OffA, {0xE3, 0, 0}},
               {400, nullptr, {}},
               {500, OnA, {0x91, 0x23, 0x00, 0x91, 0x21, 0x00, 0xE3, 0x7F, 0x01}}}},
    GentleRow{"TurnedBackDuringThePauseRunsOnAsBefore", kPause,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}},
               {100, BackA, {0xE3, 0, 0, 0x91, 0x33, 0x00}},
               {200, ForwardA, {}},
               {400, nullptr, {0x91, 0x31, 0x00, 0xE3, 0x7F, 0x01}}}},
    GentleRow{"AnOutputThatIsOffTurnsAtOnce", kPause, {{0, BackA, {0x91, 0x23, 0x00}}}},
    GentleRow{"StartRampsUpAStepEachTick", kRamp,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x00, 0x00}},
               {50, nullptr, {0xE3, 0x3F, 0x00}},
               {100, nullptr, {0xE3, 0x7F, 0x00}},
               {150, nullptr, {0xE3, 0x3F, 0x01}},
               {200, nullptr, {0xE3, 0x7F, 0x01}},
               {250, nullptr, {}}}},
    GentleRow{"PowerDuringTheRampIsWhereItRises", kRamp,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x00, 0x00}},
               {100, [](MotorBoard& b) { return b.Power(Outputs(u"0"), 3); }, {0xE3, 0x7F, 0x00}},
               {150, nullptr, {0xE3, 0x6D, 0x00}},
               {200, nullptr, {0xE3, 0x12, 0x01}}}},
    GentleRow{"OffDuringTheRampGoesAtOnce", kRamp,
              {{0, OnA, {0x91, 0x31, 0x00, 0xE3, 0x00, 0x00}},
               {50, OffA, {0xE3, 0x3F, 0x00, 0xE3, 0, 0, 0x91, 0x33, 0x00}},
               {200, nullptr, {}}}},
    GentleRow{"ARampedStartAlsoAfterTheReversal", kBothOnTwoPwm,
              {{0, OnA, {0xE5, 0x00, 0x00}},
               {200, nullptr, {0xE5, 0x7F, 0x01}},
               {250, BackA, {0xE5, 0, 0}},
               {549, nullptr, {}},
               {550, nullptr, {0xE6, 0x00, 0x00}},
               {650, nullptr, {0xE6, 0x7F, 0x00}},
               {750, nullptr, {0xE6, 0x7F, 0x01}},
               {800, StopAll, {0xE5, 0, 0, 0xE6, 0, 0}}}}),
    [](const auto& info) { return info.param.name; });

TEST(ProtectionTest, OffUnlessTheWiringAsksAndReadFromItsSection)
{
    // A default Protection means no pause and no ramp, both for the built-in wiring and for a file
    // without the section.
    EXPECT_EQ(BoardConfig::BuiltIn().protection, Protection{});
    EXPECT_EQ(ShieldWiring().protection, Protection{});
    // The keys come in the other order than the struct's fields, so a mix-up of the two times
    // would show. The second value also has a comment behind it that must not be read as part of
    // the number.
    const BoardConfig both = ParseBoardConfig("[protection]\nramp = 500\nreversal-pause = 250 # ms\n", "p.conf");
    EXPECT_EQ(both.protection, (Protection{std::chrono::milliseconds(250), std::chrono::milliseconds(500)}));
    // The section names no pins, so it must not reserve one.
    EXPECT_TRUE(both.uses.empty());
}

TEST(PowerDutyTest, RisesFromASlowCreepToFullDuty)
{
    // Level 0 is a slow speed and not a stop; stopping is left to Off and StopAll. The loop below
    // asks for a strict rise, so no two levels share a duty.
    EXPECT_EQ(PowerDuty(0), 64);
    EXPECT_EQ(PowerDuty(7), 255);
    for (std::int16_t level = 1; level <= kMaxPowerLevel; ++level)
        EXPECT_GT(PowerDuty(level), PowerDuty(level - 1)) << "level " << level;
}

// B has no pins in this wiring, so the commands to it send nothing, yet its direction, power and
// on state are kept like those of a wired output.
TEST(MotorBoardStateTest, OutputsKeepTheirStateWithOrWithoutPins)
{
    MotorBoard board(ShieldWiring());
    board.Setup();
    board.Backward(Outputs(u"1"));
    board.On(Outputs(u"12"));
    board.Power(Outputs(u"1"), 2);
    EXPECT_EQ(board.output(1), (OutputState{Turning::Backward, true, 2}));
    // C was given no power level, so it still has the one a board starts with, the highest.
    EXPECT_EQ(board.output(2), (OutputState{Turning::Forward, true, kMaxPowerLevel}));
    // Clears the on state of B too, though there is no pin to switch off for it.
    board.StopAll();
    EXPECT_FALSE(board.output(1).on);
    EXPECT_FALSE(board.output(2).on);
    // A stopped output of this shield is a braked one, so the level is high.
    EXPECT_TRUE(board.Level(8)) << "brake of output C";
}

// Feeds one parser in chunks of the given size and collects what it reports. The piece must not be
// 0, or the loop would not move on; the test passes the row's whole length as a piece, so a row
// needs at least one byte.
std::vector<Reply> FeedInPieces(const Bytes& bytes, std::size_t piece)
{
    Parser parser;
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < bytes.size(); i += piece)
        parser.Feed(std::span(bytes).subspan(i, std::min(piece, bytes.size() - i)), replies);
    return replies;
}

// A stream from the board and the replies it should give, in order. An empty list says that the
// bytes must be passed over.
struct ParseRow {
    std::string name;
    Bytes bytes;
    std::vector<Reply> expected;
};

// Shows the bytes in hex but the replies by kind only.
void PrintTo(const ParseRow& row, std::ostream* out)
{
    *out << row.name << ": " << testbytes::Hex(row.bytes) << ", expected";
    for (const Reply& reply : row.expected)
        *out << " " << std::visit(testbytes::ReplyName{}, reply);
    if (row.expected.empty())
        *out << " nothing";
}

class ParserTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParserTest, WholeAndSplitAtEveryByte)
{
    // The same bytes have to give the same replies however the serial line cuts them. Pieces of 1
    // break each message at every point, while 2 and 5 put the cuts in other places.
    for (std::size_t piece : {GetParam().bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}})
        EXPECT_EQ(FeedInPieces(GetParam().bytes, piece), GetParam().expected) << "in pieces of " << piece;
}

// Also put behind broken or foreign bytes in the rows below, to show that the parser finds its way
// back to the next message.
const VersionReport kVersion23{2, 3};
const FirmwareReport kStandard{2, 3, "StandardFirmata.ino"};

// A byte with its top bit set starts a new message, so the 0xF9 after a cut-off firmware reply
// drops that reply, and a second 0xF9 drops a half-read version. Noise before the first command
// gives nothing. Pin 11's state is 0x2D + 128 = 173. Failsafe replies must have complete pairs and
// the length they announce, or they give no reply at all, because a half-read echo could pass for
// a confirmed stop state.
INSTANTIATE_TEST_SUITE_P(Replies, ParserTest, ::testing::Values(
    ParseRow{"Version", {0xF9, 0x02, 0x03}, {kVersion23}},
    ParseRow{"FirmwareName", testbytes::FirmwareReply(2, 3, "StandardFirmata.ino"), {kStandard}},
    ParseRow{"UnoCapabilities", testbytes::CapabilityReply(testbytes::UnoCapabilities()), {testbytes::UnoCapabilities()}},
    ParseRow{"StartUpReports", testbytes::Join({{0xF9, 2, 3}, testbytes::FirmwareReply(2, 3, "StandardFirmata.ino")}), {kVersion23, kStandard}},
    ParseRow{"NoiseBefore", testbytes::Join({{0x00, 0x14, 0x7F, 0x10, 0xF7, 0x33}, {0xF9, 2, 3}}), {kVersion23}},
    ParseRow{"ReplyCutByAReset", testbytes::Join({{0xF0, 0x79, 0x02, 0x03, 0x53, 0x00}, {0xF9, 2, 3}}), {kVersion23}},
    ParseRow{"VersionCutShort", testbytes::Join({{0xF9, 0x02}, {0xF9, 2, 5}}), {VersionReport{2, 5}}},
    ParseRow{"InputReportsSkipped",
             testbytes::Join({{0x90, 0x7F, 0x01, 0xE0, 0x12, 0x03}, {0xF9, 2, 3}, {0xE5, 0x00, 0x00, 0x91, 0x01, 0x00}}), {kVersion23}},
    ParseRow{"OtherSysexSkipped", testbytes::Join({{0xF0, 0x71, 0x41, 0x00, 0xF7}, {0xF9, 2, 3}}), {kVersion23}},
    ParseRow{"PinStates", testbytes::Join({{0xF0, 0x6E, 0x03, 0x01, 0x00, 0xF7}, {0xF0, 0x6E, 0x0B, 0x03, 0x2D, 0x01, 0xF7}}),
             {PinState{3, 1, 0}, PinState{11, 3, 173}}},
    ParseRow{"EmptyCapabilities", {0xF0, 0x6C, 0xF7}, {Capabilities{}}},
    ParseRow{"FailsafeEcho", testbytes::FailsafeEchoReply(10000), {FailsafeEcho{10000, {}}}},
    ParseRow{"FailsafeEchoOfAStopState", testbytes::FailsafeEchoReply(500, std::vector<PinValue>{{3, 0}, {9, 1}, {10, 16383}}),
             {FailsafeEcho{500, {{3, 0}, {9, 1}, {10, 16383}}}}},
    ParseRow{"FailsafeRefused", testbytes::FailsafeEchoReply(0), {FailsafeEcho{0, {}}}},
    // A byte of a pair lost on the way: no echo of anything.
    ParseRow{"FailsafeEchoCutInAPair", {0xF0, 0x0A, 0x02, 0x74, 0x03, 0x03, 0x00, 0xF7}, {}},
    ParseRow{"FailsafeTripped", testbytes::Join({testbytes::kFailsafeTripped, {0xF9, 2, 3}}), {FailsafeTripped{}, kVersion23}},
    ParseRow{"StopWritesHeld", testbytes::StopWritesReply(std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}, {0x41, {0x00}}}),
             {StopWritesEcho{{{0x60, {0xFD, 0x10}}, {0x41, {0x00}}}}}},
    ParseRow{"NoStopWritesHeld", {0xF0, 0x0A, 0x04, 0xF7}, {StopWritesEcho{}}},
    ParseRow{"StopWritesCutInAByte", {0xF0, 0x0A, 0x04, 0x60, 0x02, 0x7D, 0x01, 0x10, 0xF7}, {}},
    ParseRow{"StopWritesOfTheHostAreNoEcho",
             testbytes::Join({SetStopWrites(std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}}), {0xF9, 2, 3}}), {kVersion23}},
    // An Arm of the host's own, echoed back by a bridge that loops, is no answer.
    ParseRow{"FailsafeArmIsNoEcho", testbytes::Join({ArmFailsafe(500, std::vector<PinValue>{{3, 0}}), {0xF9, 2, 3}}),
             {kVersion23}},
    // An older firmware's echo has the short Arm's form: the timeout, no stop state.
    ParseRow{"FailsafeEchoOfAnOlderFirmware", testbytes::Join({ArmFailsafe(500, {}), {0xF9, 2, 3}}),
             {FailsafeEcho{500, {}}, kVersion23}},
    ParseRow{"FailsafeOfAnotherKindSkipped", {0xF0, 0x0A, 0x05, 0x01, 0xF7}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(CapabilitiesTest, UnoPwmPins)
{
    // Also shows that a pin past the end of the list, 20, is answered with false and not read out
    // of bounds.
    const Capabilities uno = testbytes::UnoCapabilities();
    EXPECT_TRUE(uno.Supports(3, PinMode::Pwm));
    EXPECT_FALSE(uno.Supports(4, PinMode::Pwm));
    EXPECT_FALSE(uno.Supports(0, PinMode::Output)) << "serial pins report no modes";
    EXPECT_TRUE(uno.Supports(19, PinMode::Output));
    EXPECT_FALSE(uno.Supports(20, PinMode::Output));
}

TEST(BoardConfigTest, ReadsBothDriverStylesAndButtons)
{
    // The text mixes what people's editors leave behind: comments on their own and behind a value,
    // blank lines, Windows line ends, indentation, and no spaces around the equals sign.
    const BoardConfig config = ParseBoardConfig(
        "# my tank\n"
        "[A]\n"
        "driver = direction-pwm   # shield channel A\n"
        "pwm = 3\n"
        "direction = 12\n"
        "\n"
        "[C]\r\n"
        "  driver=two-inputs\r\n"
        "in1 = 7\nin2 = 8\nenable = 5\n"
        "[buttons]\n"
        "4 = 2\n",
        "tank.conf");
    EXPECT_EQ(config.source, "tank.conf");
    // The fields are driver, pwm, direction, brake, in1 and in2. The file names no brake, and that
    // stays empty and does not become pin 0.
    EXPECT_EQ(config.outputs[0], (OutputPins{Driver::DirectionPwm, 3, 12, std::nullopt, 0, 0}));
    // A section that is not in the file leaves its output at the defaults.
    EXPECT_EQ(config.outputs[1], OutputPins{});
    EXPECT_EQ(config.outputs[2], (OutputPins{Driver::TwoInputs, 5, 0, std::nullopt, 7, 8}));
    // Buttons count from 1 in the file and from 0 in the array, so key 4 lands at index 3.
    EXPECT_EQ(config.buttons[3], 2);
    EXPECT_FALSE(config.buttons[0]);
    // Two pins of A, three of C and one button. The assertion also guards the reads of uses[0]
    // below.
    ASSERT_EQ(config.uses.size(), 6U);
    EXPECT_EQ(config.uses[0].role, "output A pwm");
    EXPECT_EQ(config.uses[0].line, 4);
    EXPECT_EQ(config.uses[0].mode, PinMode::Pwm);
}

TEST(BoardConfigTest, ReadsTheNewDriversWithTheirDefaults)
{
    const BoardConfig servo = ServoWiring();
    EXPECT_EQ(servo.outputs[0].driver, Driver::Servo);
    EXPECT_EQ(servo.outputs[0].pwm, 9);
    // A's section gives just the pin, so 1500, 500 and not reversed are the defaults; C sets all
    // three.
    EXPECT_EQ(servo.outputs[0].stopUs, 1500);
    EXPECT_EQ(servo.outputs[0].rangeUs, 500);
    EXPECT_FALSE(servo.outputs[0].reversed);
    EXPECT_EQ(servo.outputs[2].stopUs, 1520);
    EXPECT_EQ(servo.outputs[2].rangeUs, 400);
    EXPECT_TRUE(servo.outputs[2].reversed);
    EXPECT_EQ(servo.uses[0].mode, PinMode::Servo);
    // Uses the Uno variant that reports servo mode.
    EXPECT_NO_THROW(CheckAgainstBoard(servo, testbytes::UnoServoCapabilities()));
    const BoardConfig tb6612 = StandbyWiring();
    EXPECT_EQ(tb6612.outputs[0].standby, 4);
    EXPECT_EQ(tb6612.outputs[2].standby, 4);
    // The shared standby is one entry in uses, so set-up sends its mode once, while PinRoles still
    // lists it for an output that depends on it.
    EXPECT_EQ(std::ranges::count(tb6612.uses, std::uint8_t{4}, &PinUse::pin), 1) << "one pin, set up once";
    EXPECT_EQ(PinRoles(tb6612.outputs[2]), (std::vector<PinRole>{{"in1", 12}, {"in2", 13}, {"enable", 6}, {"standby", 4}}));
    EXPECT_EQ(PinRoles(TwoPwmWiring().outputs[0]), (std::vector<PinRole>{{"in1", 5}, {"in2", 6}}));
    EXPECT_EQ(PinRoles(servo.outputs[2]), (std::vector<PinRole>{{"servo", 10}}));
    // B has no driver, hence no roles.
    EXPECT_TRUE(PinRoles(servo.outputs[1]).empty());
}

// What ships for users to start from: each example reads, fits an Uno, and drives both tracks.
TEST(BoardConfigTest, EveryExampleWiringFitsAnUno)
{
    int examples = 0;
    // EXAMPLES_DIR is a macro from the build. Each entry in the folder is read as a wiring, so
    // anything else put there would fail this test too.
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        std::ifstream file(entry.path());
        // Reads the file character by character, with line ends and spaces kept, so the parser
        // sees the text as it stands.
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        const std::string name = entry.path().filename().string();
        ++examples;
        const BoardConfig config = ParseBoardConfig(text, name);
        EXPECT_NO_THROW(CheckAgainstBoard(config, testbytes::UnoServoCapabilities())) << name;
        EXPECT_NE(config.outputs[0].driver, Driver::None) << name;
        EXPECT_NE(config.outputs[2].driver, Driver::None) << name;
    }
    // Without the count an empty folder would pass, since the loop would have checked nothing.
    EXPECT_GE(examples, 1) << "no example in " << EXAMPLES_DIR;
}

// What a watched board's pins say each new driver's motor does.
TEST(DriverMotionTest, TheNewDriversReadBackOffTheirPins)
{
    // Stands in for what a watched board shows: whether the pin is an output, its value and, for a
    // servo, its pulse in microseconds.
    std::map<std::uint8_t, InputSeen> pins;
    // Captures the map by reference, so later changes are seen without a new lookup. The index
    // operator makes an entry for a pin not set yet, which then reads as no output.
    const PinLookup seen = [&](std::uint8_t pin) { return pins[pin]; };
    const OutputPins twoPwm = TwoPwmWiring().outputs[0];  // in1 5, in2 6
    const DriverWords& pwm = *WordsOf(Driver::TwoPwm);
    EXPECT_EQ(pwm.Motion(twoPwm, seen), "not driven (an input pin is no output)");
    pins[5] = {true, 0};
    pins[6] = {true, 0};
    EXPECT_EQ(pwm.Motion(twoPwm, seen), "stopped, both inputs low");
    // in2 carries the duty, so the motor runs backward; 146 / 255 is 57%.
    pins[6] = {true, 146};
    EXPECT_EQ(pwm.Motion(twoPwm, seen), "backward at 57%");
    // With in2 still at 146 both inputs are on, which counts as braking even though the two duties
    // differ.
    pins[5] = {true, 255};
    EXPECT_EQ(pwm.Motion(twoPwm, seen), "stopped, braked by both inputs");

    const OutputPins mirrored = ServoWiring().outputs[2];  // pin 10, 1520 ± 400, reversed
    const DriverWords& servo = *WordsOf(Driver::Servo);
    // The pin is an output with pulse 0, meaning that no pulse has been measured yet.
    pins[10] = {true, 0, 0};
    EXPECT_EQ(servo.Motion(mirrored, seen), "servo pulses, not measured");
    // One microsecond off the stop pulse of 1520 still counts as stopped.
    pins[10].pulseUs = 1521;
    EXPECT_EQ(servo.Motion(mirrored, seen), "stopped (1521 \u00b5s)");
    // 1520 - 400 = 1120 is the short end. This servo is reversed, so that is full speed forward.
    pins[10].pulseUs = 1120;
    EXPECT_EQ(servo.Motion(mirrored, seen), "forward at 100% (1120 \u00b5s)");
    // 200 of the 400 µs range above the stop: half speed, and backward because of the reversal.
    pins[10].pulseUs = 1720;
    EXPECT_EQ(servo.Motion(mirrored, seen), "backward at 50% (1720 \u00b5s)");

    const OutputPins tb6612 = StandbyWiring().outputs[0];  // in1 7, in2 8, enable 5, standby 4
    pins[7] = {true, 255};
    pins[8] = {true, 0};
    pins[5] = {true, 200};
    // in1 is high and the enable pin has a duty, so the low standby alone is what stops the motor
    // here. Raised to 255 below, it lets the same pins read as forward at 200 / 255 = 78%.
    pins[4] = {true, 0};
    EXPECT_EQ(WordsOf(Driver::TwoInputs)->Motion(tb6612, seen), "stopped, standby low");
    pins[4] = {true, 255};
    EXPECT_EQ(WordsOf(Driver::TwoInputs)->Motion(tb6612, seen), "forward at 78%");
}

// The mark is three bytes that some editors put at the start of a UTF-8 file. It must neither hide
// the first section's bracket nor shift the line numbers.
TEST(BoardConfigTest, ByteOrderMarkAtTheStartIsSkipped)
{
    const BoardConfig config = ParseBoardConfig("\xef\xbb\xbf[buttons]\n1 = 4\n", "bom.conf");
    EXPECT_EQ(config.buttons[0], 4);
    ASSERT_EQ(config.uses.size(), 1U);
    EXPECT_EQ(config.uses[0].line, 2);
}

// The file's name as the system gave it, shown printable.
TEST(BoardConfigTest, ErrorKeepsTheFileNameAndShowsItPrintable)
{
    // file() keeps the bytes exactly, so the name still opens the file, while what() escapes those
    // that are not printable and could upset a terminal.
    try {
        ParseBoardConfig("[D]\n", "w\xfc\x1b.conf");
        FAIL() << "accepted";
    } catch (const BoardConfigError& e) {
        EXPECT_EQ(e.file(), "w\xfc\x1b.conf");
        EXPECT_EQ(std::string(e.what()), "w\\xfc\\x1b.conf:1: unknown section '[D]' (expected [A], [B], [C], [buttons], [failsafe], [protection] or [battery])");
    }
}

// A file of comments is valid: it gives no pins and no drivers, and does not fall back to the
// built-in wiring.
TEST(BoardConfigTest, EmptyFileDrivesNothing)
{
    const BoardConfig config = ParseBoardConfig("# nothing wired yet\n", "empty.conf");
    EXPECT_TRUE(config.uses.empty());
    for (const OutputPins& pins : config.outputs)
        EXPECT_EQ(pins.driver, Driver::None);
}

TEST(BoardConfigTest, TheFailsafeTimeoutIsHalfASecondUnlessTheFileSetsIt)
{
    EXPECT_EQ(BoardConfig::BuiltIn().failsafeTimeout, std::chrono::milliseconds(500));
    EXPECT_EQ(ParseBoardConfig("[buttons]\n1 = 4\n", "plain.conf").failsafeTimeout, std::chrono::milliseconds(500));
    // 200 and 10000 are the limits, both still accepted; the refused neighbours 199 and 10001 are
    // among the bad files below.
    for (int ms : {200, 1250, 10000}) {
        const std::string text = "[failsafe]\ntimeout = " + std::to_string(ms) + "   # ms\n";
        EXPECT_EQ(ParseBoardConfig(text, "f.conf").failsafeTimeout, std::chrono::milliseconds(ms));
    }
    EXPECT_TRUE(ParseBoardConfig("[failsafe]\ntimeout = 300\n", "f.conf").uses.empty()) << "no pin of its own";
}

// Whole milliseconds are kept and trailing zeros dropped: 1250 gives 1.25 and 10000 gives 10, with
// no decimal point left behind.
TEST(BoardConfigTest, SecondsAsTheUserReadsThem)
{
    EXPECT_EQ(SecondsText(std::chrono::milliseconds(500)), "0.5 s");
    EXPECT_EQ(SecondsText(std::chrono::milliseconds(200)), "0.2 s");
    EXPECT_EQ(SecondsText(std::chrono::milliseconds(1250)), "1.25 s");
    EXPECT_EQ(SecondsText(std::chrono::milliseconds(10000)), "10 s");
    EXPECT_EQ(SecondsText(std::chrono::milliseconds(1001)), "1.001 s");
}

// What a board's failsafe applies: PWMs at 0 before anything else, then brakes on, bridge
// inputs and button pins low; direction pins are left as they stand.
TEST(StopStateTest, EveryPinOfTheWiringAsAStopLeavesIt)
{
    // PinState holds the mode as a plain byte, the way the board reports it, so the enum values
    // are converted once here.
    constexpr auto kPwm = static_cast<std::uint8_t>(PinMode::Pwm);
    constexpr auto kOut = static_cast<std::uint8_t>(PinMode::Output);
    // The PWMs of both outputs come before the first brake, so no motor is still powered when the
    // brakes go on. Directions 12 and 13 do not appear.
    EXPECT_EQ(StopState(ShieldWiring()), (std::vector<PinState>{{3, kPwm, 0}, {11, kPwm, 0}, {9, kOut, 1}, {8, kOut, 1}}));
    EXPECT_EQ(StopState(BoardConfig::BuiltIn()), StopState(ShieldWiring()));
    // The same rule with a bridge: both enable pins first, then the inputs output by output, then
    // the button's pin.
    EXPECT_EQ(StopState(TwoInputsWiring()), (std::vector<PinState>{{5, kPwm, 0}, {6, kPwm, 0}, {7, kOut, 0}, {8, kOut, 0},
                                                                   {2, kOut, 0}, {4, kOut, 0}, {16, kOut, 0}}));
    // The form an Arm carries: same pins, same order, without the modes.
    EXPECT_EQ(StopPairs(TwoInputsWiring()),
              (std::vector<PinValue>{{5, 0}, {6, 0}, {7, 0}, {8, 0}, {2, 0}, {4, 0}, {16, 0}}));
    // An output without a brake has just its PWM to stop, and nothing is made up for the missing
    // pin.
    const BoardConfig brakeless = ParseBoardConfig("[B]\ndriver = direction-pwm\ndirection = 12\npwm = 3\n", "b.conf");
    EXPECT_EQ(StopState(brakeless), (std::vector<PinState>{{3, kPwm, 0}}));
    EXPECT_TRUE(StopState(ParseBoardConfig("", "empty.conf")).empty());
    constexpr auto kServo = static_cast<std::uint8_t>(PinMode::Servo);
    // A servo is stopped by its stop pulse, not by 0, and C's is the trimmed 1520.
    EXPECT_EQ(StopState(ServoWiring()), (std::vector<PinState>{{9, kServo, 1500}, {10, kServo, 1520}}));
    EXPECT_EQ(StopState(TwoPwmWiring()), (std::vector<PinState>{{5, kPwm, 0}, {6, kPwm, 0}, {9, kPwm, 0}, {10, kPwm, 0}}));
    EXPECT_EQ(StopState(StandbyWiring()), (std::vector<PinState>{{5, kPwm, 0}, {6, kPwm, 0}, {7, kOut, 0}, {8, kOut, 0},
                                                                 {4, kOut, 0}, {12, kOut, 0}, {13, kOut, 0}}))
        << "the shared standby once";
}

// The stop state agrees with the program's own stop on every pin it names.
TEST(StopStateTest, AgreesWithStopAllOnEveryPinItSharesWithIt)
{
    MotorBoard board(ShieldWiring());
    board.Setup();
    // Both outputs run backward first, so the levels that StopAll leaves come from the stop and
    // not from the set-up.
    board.Backward(Outputs(u"02"));
    board.On(Outputs(u"02"));
    board.StopAll();
    const auto after = board.Expected();
    // Goes through the stop state and not through the board's pins, since the direction pins are
    // in the second but not in the first.
    for (const PinState& stop : StopState(ShieldWiring())) {
        const auto found = std::ranges::find(after, stop.pin, &PinState::pin);
        // Guards the dereference below: a pin that the board does not list would otherwise read
        // past the end.
        ASSERT_NE(found, after.end());
        EXPECT_EQ(*found, stop) << "pin " << int(stop.pin);
    }
}

// Every pin of the other drivers as the program's own stop leaves them: a bridge's inputs and
// its standby low, as the failsafe leaves them, whichever way its outputs ran.
TEST(StopStateTest, TheOtherDriversPinsAgreeWithStopAll)
{
    // The shield wiring has its own test above. The I2C shield is left out because its stop is a
    // chip write and its stop state has no pins.
    for (const Wiring wiring : {Wiring::TwoInputs, Wiring::TwoPwm, Wiring::Servo, Wiring::Standby}) {
        MotorBoard board(WiringOf(wiring));
        board.Setup();
        // A alone is turned, so the two outputs run in opposite directions and both inputs of a
        // bridge type have been in use when the stop comes.
        board.Backward(Outputs(u"0"));
        board.On(Outputs(u"02"));
        board.StopAll();
        const auto after = board.Expected();
        for (const PinState& stop : StopState(WiringOf(wiring))) {
            const auto found = std::ranges::find(after, stop.pin, &PinState::pin);
            ASSERT_NE(found, after.end());
            EXPECT_EQ(*found, stop) << WiringOf(wiring).source << " pin " << int(stop.pin);
        }
    }
}

// A wiring file that must be refused, with the line and reason the user is shown.
struct BadFileRow {
    std::string name;
    // A std::string and not a C string, because one row has a NUL inside its text.
    std::string text;
    // Counted from 1. For something missing it is the section's header; for a clash it is the line
    // of the second use.
    int line;
    // Without file name and line, which what() puts in front.
    std::string reason;
};

void PrintTo(const BadFileRow& row, std::ostream* out)
{
    *out << row.name << ": line " << row.line << ", \"" << row.reason << "\"";
}

class BadBoardConfigTest : public ::testing::TestWithParam<BadFileRow> {};

TEST_P(BadBoardConfigTest, RefusedWithLineAndReason)
{
    const auto error = Caught<BoardConfigError>([this] { ParseBoardConfig(GetParam().text, "bad.conf"); });
    // Stops here when the file was accepted, since the checks below dereference the error.
    ASSERT_TRUE(error) << "accepted";
    EXPECT_EQ(error->file(), "bad.conf");
    EXPECT_EQ(error->line(), GetParam().line);
    EXPECT_EQ(error->reason(), GetParam().reason);
    // The "file:line: reason" form lets an editor or terminal jump to the place.
    EXPECT_EQ(std::string(error->what()), "bad.conf:" + std::to_string(GetParam().line) + ": " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Files, BadBoardConfigTest, ::testing::Values(
    BadFileRow{"UnknownKey", "[A]\ndriver = direction-pwm\nspeed = 3\n", 3, "unknown key 'speed'"},
    BadFileRow{"KeyOfTheOtherDriver", "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nin1 = 4\n", 5,
               "key 'in1' does not belong to driver direction-pwm"},
    BadFileRow{"PinUsedTwice", "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\n[buttons]\n1 = 12\n", 6,
               "pin 12 is already used for output A direction (line 3)"},
    BadFileRow{"PinUsedTwiceInOneOutput", "[A]\ndriver = two-inputs\nin1 = 4\nin2 = 4\nenable = 5\n", 4,
               "pin 4 is already used for output A in1 (line 3)"},
    BadFileRow{"MissingPin", "[B]\ndriver = two-inputs\nin1 = 4\nenable = 5\n", 1, "output B: driver two-inputs needs 'in2'"},
    BadFileRow{"PinsWithoutDriver", "\n[C]\npwm = 3\n", 2, "output C names pins but no 'driver'"},
    BadFileRow{"UnknownDriver", "[A]\ndriver = h-bridge\n", 2,
               "unknown driver 'h-bridge' (expected direction-pwm, two-inputs, two-pwm, servo, l293d-shield, pca9685-shield or none)"},
    BadFileRow{"I2cShieldNeedsItsMotor", "[A]\ndriver = pca9685-shield\naddress = 0x60\n", 1,
               "output A: driver pca9685-shield needs 'motor'"},
    BadFileRow{"I2cShieldMotorPastM4", "[A]\ndriver = pca9685-shield\nmotor = M5\n", 3, "motor 'M5' is not M1, M2, M3 or M4"},
    BadFileRow{"I2cShieldMotorAsANumber", "[A]\ndriver = pca9685-shield\nmotor = 1\n", 3, "motor '1' is not M1, M2, M3 or M4"},
    BadFileRow{"I2cShieldAddressReserved", "[A]\ndriver = pca9685-shield\nmotor = M1\naddress = 0x78\n", 4,
               "address '0x78' is not an I2C address from 0x08 to 0x77"},
    BadFileRow{"I2cShieldAddressNotHex", "[A]\ndriver = pca9685-shield\nmotor = M1\naddress = 0x6g\n", 4,
               "address '0x6g' is not an I2C address from 0x08 to 0x77"},
    BadFileRow{"I2cShieldMotorTwice", "[A]\ndriver = pca9685-shield\nmotor = M2\n[C]\naddress = 96\nmotor = m2\ndriver = pca9685-shield\n", 6,
               "motor M2 is already driven by output A (line 3)"},
    BadFileRow{"ButtonOnTheI2cPins", "[A]\ndriver = pca9685-shield\nmotor = M1\n[buttons]\n1 = 18\n", 5,
               "pin 18 is already used for output A sda (line 1)"},
    BadFileRow{"I2cPinsTakenBefore", "[buttons]\n2 = 19\n[B]\ndriver = pca9685-shield\nmotor = M3\n", 3,
               "pin 19 is already used for button 2 (line 2)"},
    BadFileRow{"I2cShieldOnAnotherOutputsPin", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n[C]\ndriver = pca9685-shield\nmotor = M1\nscl = 6\n", 8,
               "pin 6 is already used for output A in2 (line 4)"},
    BadFileRow{"TwoPwmNeedsBothInputs", "[A]\ndriver = two-pwm\nin1 = 5\n", 1, "output A: driver two-pwm needs 'in2'"},
    BadFileRow{"TwoPwmHasNoEnable", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\nenable = 3\n", 5,
               "key 'enable' does not belong to driver two-pwm"},
    BadFileRow{"StandbySharedOnlyAsStandby",
               "[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\nstandby = 4\n[C]\ndriver = two-inputs\nin1 = 4\nin2 = 13\nenable = 6\n",
               9, "pin 4 is already used for output A standby (line 6)"},
    BadFileRow{"StandbyOnAnotherOutputsInput",
               "[A]\ndriver = two-inputs\nin1 = 4\nin2 = 8\nenable = 5\n[C]\ndriver = two-inputs\nin1 = 12\nin2 = 13\nenable = 6\nstandby = 4\n",
               11, "pin 4 is already used for output A in1 (line 3)"},
    BadFileRow{"ServoNeedsItsPin", "[B]\ndriver = servo\nstop = 1500\n", 1, "output B: driver servo needs 'pin'"},
    BadFileRow{"ServoStopInMilliseconds", "[A]\ndriver = servo\npin = 9\nstop = 1.5\n", 4,
               "stop '1.5' is not a number of microseconds from 544 to 2400"},
    BadFileRow{"ServoRangeZero", "[A]\ndriver = servo\npin = 9\nrange = 0\n", 4,
               "range '0' is not a number of microseconds from 1 to 928"},
    BadFileRow{"ServoPulsesPastTheLongest", "[A]\ndriver = servo\npin = 9\nstop = 2000\nrange = 401\n", 1,
               "output A: stop 2000 \u00b1 range 401 \u00b5s leaves a servo's 544 to 2400 \u00b5s"},
    BadFileRow{"ServoReversedNeitherYesNorNo", "[A]\ndriver = servo\npin = 9\nreversed = maybe\n", 4,
               "reversed 'maybe' is not yes or no"},
    BadFileRow{"ShieldNeedsItsMotor", "[A]\ndriver = l293d-shield\n", 1, "output A: driver l293d-shield needs 'motor'"},
    BadFileRow{"ShieldMotorByNumberAlone", "[A]\ndriver = l293d-shield\nmotor = 1\n", 3, "motor '1' is not M1, M2, M3 or M4"},
    BadFileRow{"ShieldMotorFive", "[A]\nmotor = M5\ndriver = l293d-shield\n", 2, "motor 'M5' is not M1, M2, M3 or M4"},
    BadFileRow{"ShieldMotorNamedTwice", "[A]\ndriver = l293d-shield\nmotor = M2\n[C]\ndriver = l293d-shield\nmotor = m2\n", 6,
               "motor M2 is already driven by output A (line 3)"},
    BadFileRow{"ButtonOnTheShieldsClock", "[A]\ndriver = l293d-shield\nmotor = M1\n[buttons]\n1 = 4\n", 5,
               "pin 4 is already used for output A shield clock (line 2)"},
    BadFileRow{"ShieldOverAnotherDriversPin", "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\n[C]\ndriver = l293d-shield\nmotor = M4\n",
               6, "pin 12 is already used for output A direction (line 3)"},
    BadFileRow{"ShieldMotorOnAnotherDriversPwm", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n[C]\ndriver = l293d-shield\nmotor = M4\n",
               7, "pin 5 is already used for output A in1 (line 3)"},
    BadFileRow{"MotorOfAnotherDriver", "[A]\ndriver = servo\npin = 9\nmotor = M1\n", 4, "key 'motor' does not belong to driver servo"},
    BadFileRow{"UnknownSection", "[D]\n", 1, "unknown section '[D]' (expected [A], [B], [C], [buttons], [failsafe], [protection] or [battery])"},
    BadFileRow{"SectionTwice", "[A]\n[buttons]\n[A]\n", 3, "section '[A]' appears twice"},
    BadFileRow{"KeyBeforeSection", "pwm = 3\n", 1, "key 'pwm' comes before any section ([A], [B], [C], [buttons], [failsafe], [protection] or [battery])"},
    BadFileRow{"NotANumber", "[buttons]\n1 = D4\n", 2, "pin 'D4' is not a pin number from 0 to 127"},
    BadFileRow{"PinTooHigh", "[buttons]\n1 = 128\n", 2, "pin '128' is not a pin number from 0 to 127"},
    BadFileRow{"UnknownButton", "[buttons]\n5 = 4\n", 2, "unknown key '5' in [buttons] (expected 1, 2, 3 or 4)"},
    BadFileRow{"FailsafeTooShort", "[failsafe]\ntimeout = 199\n", 2,
               "timeout '199' is not a number of milliseconds from 200 to 10000"},
    BadFileRow{"FailsafeTooLong", "\n[failsafe]\ntimeout = 10001\n", 3,
               "timeout '10001' is not a number of milliseconds from 200 to 10000"},
    BadFileRow{"FailsafeInSeconds", "[failsafe]\ntimeout = 0.5\n", 2,
               "timeout '0.5' is not a number of milliseconds from 200 to 10000"},
    BadFileRow{"FailsafeNegative", "[failsafe]\ntimeout = -500\n", 2,
               "timeout '-500' is not a number of milliseconds from 200 to 10000"},
    BadFileRow{"FailsafeUnknownKey", "[failsafe]\ndelay = 500\n", 2, "unknown key 'delay' in [failsafe] (expected timeout)"},
    BadFileRow{"FailsafeTimeoutTwice", "[failsafe]\ntimeout = 500\ntimeout = 800\n", 3, "'timeout' is named twice"},
    BadFileRow{"ProtectionUnknownKey", "[protection]\npause = 300\n", 2,
               "unknown key 'pause' in [protection] (expected reversal-pause or ramp)"},
    BadFileRow{"ProtectionInSeconds", "[protection]\nramp = 0.5\n", 2, "ramp '0.5' is not a number of milliseconds from 0 to 5000"},
    BadFileRow{"ProtectionTooLong", "[protection]\nreversal-pause = 5001\n", 2,
               "reversal-pause '5001' is not a number of milliseconds from 0 to 5000"},
    BadFileRow{"ProtectionKeyTwice", "[protection]\nramp = 100\nramp = 200\n", 3, "'ramp' is named twice"},
    BadFileRow{"FailsafeSectionTwice", "[failsafe]\n[A]\n[failsafe]\n", 3, "section '[failsafe]' appears twice"},
    BadFileRow{"NoEquals", "[A]\ndriver direction-pwm\n", 2, "expected 'key = value'"},
    BadFileRow{"KeyTwice", "[A]\ndriver = direction-pwm\npwm = 3\npwm = 5\n", 4, "'pwm' is named twice"},
    BadFileRow{"AnalogPinName", "[buttons]\n1 = A0\n", 2, "pin 'A0': give the digital pin number (A0 is 14 on an Uno)"},
    BadFileRow{"LastAnalogPinName", "[A]\ndriver = direction-pwm\ndirection = 12\npwm = A5\n", 4,
               "pin 'A5': give the digital pin number (A5 is 19 on an Uno)"},
    BadFileRow{"ByteOrderMarkPastTheStart", "[A]\n\xef\xbb\xbf" "driver = none\n", 2, "unknown key '\\ufeffdriver'"},
    // What the file holds is quoted escaped and cut short, so the reason is
    // always whole and on one line.
    BadFileRow{"NulInAKey", "[buttons]\n1\0 = 4\n"s, 2,
               "unknown key '1\\0' in [buttons] (expected 1, 2, 3 or 4)"},
    BadFileRow{"ControlAndBinaryBytes", "\x1b[2J\x7f\xfc\xc3\x28\xc2\x9b\t! = 1\n", 1,
               "key '\\x1b[2J\\x7f\\xfc\\xc3(\\u009b\\t!' comes before any section ([A], [B], [C], [buttons], [failsafe], [protection] or [battery])"},
    BadFileRow{"VeryLongKey", "[A]\n" + std::string(100000, 'k') + " = 3\n", 2,
               "unknown key '" + std::string(32, 'k') + "...'"},
    BadFileRow{"VeryLongSection", "[" + std::string(100000, 'D') + "]\n", 1,
               "unknown section '[" + std::string(31, 'D') + "...' (expected [A], [B], [C], [buttons], [failsafe], [protection] or [battery])"}),
    [](const auto& info) { return info.param.name; });

// A wiring that parses well but asks something of a pin that the board cannot do.
struct BoardMismatchRow {
    std::string name;
    std::string text;
    // The whole message, file and line included, as what() gives it.
    std::string what;
};

void PrintTo(const BoardMismatchRow& row, std::ostream* out)
{
    *out << row.name << ": \"" << row.what << "\"";
}

class BoardMismatchTest : public ::testing::TestWithParam<BoardMismatchRow> {};

TEST_P(BoardMismatchTest, NamesFileLineAndReason)
{
    // Parsed outside the check, so an error from the parser would fail the test and not pass for
    // the board's refusal.
    const BoardConfig config = ParseBoardConfig(GetParam().text, "w.conf");
    EXPECT_EQ(ErrorOf<BoardConfigError>([&] { CheckAgainstBoard(config, testbytes::UnoServoCapabilities()); }),
              GetParam().what);
}

// The line is that of the key that named the pin, not of its section. Pin 1 exists but reports no
// modes, while pin 40 is past the end of the board's list, and the two get different reasons.
INSTANTIATE_TEST_SUITE_P(Uno, BoardMismatchTest, ::testing::Values(
    BoardMismatchRow{"PwmOnAPlainPin", "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 4\n",
                     "w.conf:4: pin 4 cannot do PWM on this board (output A pwm)"},
    BoardMismatchRow{"SerialPin", "[buttons]\n2 = 1\n", "w.conf:2: pin 1 cannot be a digital output on this board (button 2)"},
    BoardMismatchRow{"ServoWhereNoneCanBe", "[A]\ndriver = servo\npin = 14\n",
                     "w.conf:3: pin 14 cannot drive a servo on this board (output A pin)"},
    BoardMismatchRow{"TwoPwmOnAPlainPin", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 7\n",
                     "w.conf:4: pin 7 cannot do PWM on this board (output A in2)"},
    BoardMismatchRow{"NoSuchPin", "[C]\ndriver = two-inputs\nin1 = 2\nin2 = 40\nenable = 5\n",
                     "w.conf:4: the board has no pin 40 (output C in2)"}),
    [](const auto& info) { return info.param.name; });

// Two motors of one shield share its chip and the I2C pins; a second shield is a chip of its own.
TEST(BoardConfigTest, ReadsTheI2cShieldsOutputs)
{
    const BoardConfig one = ParseBoardConfig("[A]\ndriver = pca9685-shield\nmotor = M3\n[C]\ndriver = pca9685-shield\nmotor = M4\n", "s.conf");
    EXPECT_EQ(one.outputs[0].motor, 3);
    EXPECT_EQ(one.outputs[2].address, kPca9685AddressDefault);
    // The first output on a chip carries its set-up. Were C to do it again, the chip would go to
    // sleep and switch its channels off a second time.
    EXPECT_TRUE(one.outputs[0].setsUpChip);
    EXPECT_FALSE(one.outputs[2].setsUpChip) << "the chip is set up once";
    ASSERT_EQ(one.uses.size(), 2U) << "SDA and SCL, once for both";
    EXPECT_EQ(one.uses[0].pin, 18);
    EXPECT_EQ(one.uses[0].mode, PinMode::I2c);
    EXPECT_EQ(one.uses[1].pin, 19);
    EXPECT_EQ(PinRoles(one.outputs[2]), (std::vector<PinRole>{{"sda", 18}, {"scl", 19}}));
    // Register 0xFD with 0x10 sets the full-off bit of all channels, so one write per chip stops
    // both motors.
    EXPECT_EQ(StopWrites(one), (std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}})) << "each chip's channels off, once";
    // The motors hang on the chip and not on pins of the board, so the stop is in StopWrites
    // alone.
    EXPECT_TRUE(StopState(one).empty());

    // Another address takes the same motor number; a board with its I2C elsewhere names its pins.
    const BoardConfig two = ParseBoardConfig("[A]\ndriver = pca9685-shield\nmotor = M1\nsda = 20\nscl = 21\n"
                                             "[B]\ndriver = pca9685-shield\nmotor = M1\naddress = 0x61\nsda = 20\nscl = 21\n",
                                             "mega.conf");
    // A new address means a new chip, so B sets up its own, although it shares sda and scl with A
    // and adds no pin to uses.
    EXPECT_TRUE(two.outputs[1].setsUpChip);
    EXPECT_EQ(two.outputs[1].address, 0x61);
    EXPECT_EQ(two.uses.size(), 2U);
    EXPECT_EQ(StopWrites(two), (std::vector<I2cWrite>{{0x60, {0xFD, 0x10}}, {0x61, {0xFD, 0x10}}}));
}

// A board whose capabilities offer no I2C mode on the pins is refused when it answers.
TEST(BoardConfigTest, AnI2cShieldNeedsI2cOnTheBoard)
{
    const BoardConfig shield = Pca9685Wiring();
    Capabilities uno = testbytes::UnoServoCapabilities();
    EXPECT_NO_THROW(CheckAgainstBoard(shield, uno));
    // Takes the last mode off pin 18's list, which is I2C on this board, as the message below
    // shows. The line in it is 1 because the file does not name sda itself.
    uno.pins[18].pop_back();
    EXPECT_EQ(ErrorOf<BoardConfigError>([&] { CheckAgainstBoard(shield, uno); }),
              "pca9685.conf:1: pin 18 cannot do I2C on this board (output A sda)");
}

TEST(BoardConfigTest, BuiltInWiringFitsAnUno)
{
    const BoardConfig builtIn = BoardConfig::BuiltIn();
    EXPECT_NO_THROW(CheckAgainstBoard(builtIn, testbytes::UnoCapabilities()));
    // Read from the wiring and not written as a number, so the test still holds if the built-in
    // pins change.
    const std::uint8_t pwmC = builtIn.outputs[2].pwm;
    Capabilities noPwm = testbytes::UnoCapabilities();
    // PWM is the last mode in the pin's list, so this leaves a pin that is a plain digital one.
    noPwm.pins[pwmC].pop_back();
    // There is no file to point at, so the message starts with "built-in wiring" and has no line
    // number.
    EXPECT_EQ(ErrorOf<BoardConfigError>([&] { CheckAgainstBoard(builtIn, noPwm); }),
              "built-in wiring: pin " + std::to_string(pwmC) + " cannot do PWM on this board (output C pwm)");
}

TEST(MotorBoardRestoreTest, ARestartedBoardGetsItsModesAndTheStateTheCommandsLeft)
{
    MotorBoard board(ShieldWiring());
    board.Setup();
    board.Backward(Outputs(u"0"));
    // Set while the output is still off, so the level has to come from the remembered state when
    // the output is switched on again.
    board.Power(Outputs(u"0"), 2);
    board.On(Outputs(u"02"));
    const Bytes restored = board.Restore();
    // A second board that got no commands supplies the plain set-up to compare with.
    MotorBoard fresh(ShieldWiring());
    const Bytes setup = fresh.Setup();
    // Guards the slicing below, which would run past the end of a shorter answer.
    ASSERT_GE(restored.size(), setup.size());
    EXPECT_BYTES_EQ(Bytes(restored.begin(), restored.begin() + static_cast<std::ptrdiff_t>(setup.size())), setup)
        << "pin modes and levels first";
    const Bytes rest(restored.begin() + static_cast<std::ptrdiff_t>(setup.size()), restored.end());
    // A turned backward, then on (brake off) at level 2's duty; C on at full duty.
    EXPECT_BYTES_EQ(rest, (Bytes{0x91, 0x23, 0x00, 0x91, 0x21, 0x00, 0xE3, 0x77, 0x00, 0x91, 0x20, 0x00, 0xEB, 0x7F, 0x01}));
    // Restoring brings the board back to this state and must not change what the program
    // remembers.
    EXPECT_EQ(board.output(0), (OutputState{Turning::Backward, true, 2}));
    EXPECT_EQ(board.output(2), (OutputState{Turning::Forward, true, kMaxPowerLevel}));
}

// A board that comes back is believed to hold what it was sent since, and nothing before.
TEST(MotorBoardRestoreTest, SetUpStoppedStopsTheBoardAndKeepsOnlyThePowerLevels)
{
    // The output is left running backward at level 5, so that direction, on state and power each
    // differ from a fresh board.
    MotorBoard board(ShieldWiring());
    board.Setup();
    board.Power(Outputs(u"0"), 5);
    board.Backward(Outputs(u"0"));
    board.On(Outputs(u"0"));
    board.Button(2);
    MotorBoard fresh(BoardConfig::BuiltIn());
    // Returns the same bytes as a first set-up, so the motors come up stopped, unlike after
    // Restore, which starts them again.
    EXPECT_EQ(board.SetUpStopped(), fresh.Setup());
    // Forward and off as on a fresh board; the power level 5 is the one thing carried over.
    EXPECT_EQ(board.output(0), (OutputState{Turning::Forward, false, 5}));
    EXPECT_EQ(board.Expected(), fresh.Expected()) << "every pin as set up";
    const Bytes started = board.On(Outputs(u"0"));
    const Bytes duty = AnalogWrite(3, PowerDuty(5));
    // The comparison below reads as many bytes as the duty message has, so the answer must be at
    // least that long.
    ASSERT_GE(started.size(), duty.size());
    // Compares from the back: the duty message has to be the last thing sent, after the brake was
    // released.
    EXPECT_TRUE(std::equal(duty.rbegin(), duty.rend(), started.rbegin())) << "the next start at the level kept";
}

// What the board holds for each pin once it read what was sent: the check after a set-up.
TEST(MotorBoardRestoreTest, ExpectedPinStatesFollowWhatWasSent)
{
    BoardConfig wiring = BoardConfig::BuiltIn();
    wiring.buttons[0] = 4;
    // The wiring is changed in code and not parsed, so the pin has to be entered in uses by hand
    // as well; the parser does this for a file.
    wiring.uses.push_back({4, PinMode::Output, "button 1", 0});
    MotorBoard board(wiring);
    board.Setup();
    board.Backward(Outputs(u"0"));
    // The level is set before On, so the duty expected below is level 4's and not the full one.
    board.Power(Outputs(u"0"), 4);
    board.On(Outputs(u"0"));
    // Toggles the button's pin from the low that set-up gave it to high, hence the 1 at the end.
    board.Button(1);
    // Keyed by pin, so the checks do not depend on the order in which the board lists its pins.
    std::map<int, PinState> byPin;
    for (const PinState& pin : board.Expected())
        byPin[pin.pin] = pin;
    // One state for each pin in use, and no pin listed twice, since a duplicate would fall
    // together in the map.
    ASSERT_EQ(byPin.size(), wiring.uses.size());
    const OutputPins& a = wiring.outputs[0];
    EXPECT_EQ(byPin[a.pwm], (PinState{a.pwm, static_cast<std::uint8_t>(PinMode::Pwm), PowerDuty(4)}));
    EXPECT_EQ(byPin[a.direction], (PinState{a.direction, static_cast<std::uint8_t>(PinMode::Output), 0})) << "backward";
    const OutputPins& c = wiring.outputs[2];
    // C was set up and not switched on, so its duty is still 0.
    EXPECT_EQ(byPin[c.pwm].value, 0U) << "C is off";
    const std::uint8_t button = *wiring.buttons[0];
    EXPECT_EQ(byPin[button].value, 1U);
}

}  // namespace
}  // namespace dorvane::firmata
