#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmata/LinkMachine.h"

// The host's link machine and motor board against the firmware's own logic, in simulated
// time, joined by a serial line that does only what one can: lose a byte, deliver a run of
// bytes again (a bridge that retries), hold bytes up (in order: a line never reorders), and
// carry a board that restarts. The rules a user relies on are checked at every millisecond.
namespace dorvane::cosim {

enum class Direction : std::uint8_t { ToBoard, ToHost };

// What a byte on the line is part of.
enum class Message : std::uint8_t {
    Arm,  // the host's Arm of the failsafe
    Echo,  // the board's answer to it
    Trip,  // the board's report that its failsafe stopped it
    Any,  // any byte: `byte` counts every byte in that direction
};

struct Fault {
    enum class Kind : std::uint8_t {
        Lose,
        Repeat,  // the byte and the rest of its message again, right after it
        Delay,  // the byte and all after it held up by `delayMs`
    };
    Kind kind = Kind::Lose;
    Message message = Message::Any;
    Direction direction = Direction::ToHost;  // for Any; the others go one way
    int occurrence = 0;  // the n-th such message on the line, from 0
    int byte = 0;
    int delayMs = 0;
};

struct Event {
    enum class Kind : std::uint8_t {
        Restart,  // the board resets; it boots for `lastingMs`, deaf, and announces itself
        Freeze,  // the host does nothing for `lastingMs`
    };
    Kind kind = Kind::Restart;
    int atMs = 0;
    int lastingMs = 0;
    // At or after `atMs`, when the host puts that Arm (from 0) on the line; -1: at `atMs`.
    int onArm = -1;
};

struct Script {
    bool standardFirmata = false;  // the board ignores the failsafe's messages, as StandardFirmata does
    int failsafeMs = 500;
    std::vector<Fault> faults;
    std::vector<Event> events;
    // How long after the last fault or event the failsafe must be armed (known absent on
    // StandardFirmata), the board hold what the host sent, and the host not hold it.
    int settleMs = 1500;
    int untilMs = 6000;  // at least; the run goes on until it can judge the settling
    bool trace = false;  // keep a log of what crossed the line and what the host made of it
};

struct Outcome {
    std::vector<std::string> violations;  // each with the time it was seen
    int faultsApplied = 0;  // faults whose byte came by
    int trips = 0;
    firmata::LinkMachine::Failsafe failsafe = firmata::LinkMachine::Failsafe::Unknown;
    std::vector<std::string> log;  // with `trace`
};

Outcome Simulate(const Script& script);

// Any bytes make some script, so that a fuzzer's input is always one.
Script ScriptFrom(std::span<const std::uint8_t> bytes);
// A few random faults and events, the same for the same seed.
Script RandomScript(std::uint32_t seed);
// The script in a line, for a failing row.
std::string Describe(const Script& script);

}  // namespace dorvane::cosim
