#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "board/BoardStatus.h"

// How the Board window words the board status, in UTF-8: the same words as the
// Linux Brick window's in English, which Qt translates there.
namespace dorvane::board_text {

inline constexpr char kNone[] = "\u2014";

// "18:42:07", in local time.
std::string ClockTime(std::chrono::system_clock::time_point when);

// "no device", "/dev/ttyACM0", or "/dev/ttyACM0 — Arduino Uno".
std::string DeviceLine(const SerialDevice& device);
// "direction 12, PWM 3, brake 9", "in1 7, in2 8, enable 5", "no pins".
std::string PinsText(const firmata::OutputPins& pins);
// "1, toggles pin 4", "1, no pin".
std::string ButtonText(const BoardStatus& status, std::int16_t button);
// "1 toggles pin 4, 2 toggles pin 5", "none has a pin".
std::string ButtonPinsText(const BoardStatus& status);
// The wiring file, or "built-in (Arduino motor shield)".
std::string WiringText(const firmata::BoardConfig& wiring);
// "StandardFirmata.ino 2.3, Firmata protocol 2.3", "unnamed, Firmata 2.3, Firmata protocol 2.3".
std::string FirmwareText(const BoardStatus::Firmware& firmware);
// What the last try found on a port: "link open", "failed: ...".
std::string FindingText(const BoardStatus::PortStatus& status);
// "open on COM5 (port 1)", "open on COM5 (port 1), silent since 18:42:07",
// "reconnecting on port 1 since 18:42:07, 3 attempts", "closed", ...
std::string LinkText(const BoardStatus::Link& link);
// "2, last 14:03:21: restored", "…: restoring…", "…: motors stopped".
std::string RestartsText(const BoardStatus::Restarts& restarts);
// "failsafe: stops 0.5 s after the link goes quiet", "failsafe: asking the
// board…", "no failsafe: StandardFirmata.ino", "failsafe stopped the motors at
// 18:42:07"; the dash with no board in reach.
std::string FailsafeText(const BoardStatus::Failsafe& failsafe);
// "held stopped since 18:42:07: the board is back after a lost link", "as commanded", ...
std::string MotorsText(const BoardStatus::Motors& motors);
// "7.42 V, 76%", "6.39 V, 0%: low", "no reading".
std::string BatteryText(const BoardStatus::Battery& battery);
// "running", "off", "held stopped", "restarting", "unknown".
std::string MotionText(BoardStatus::Motion motion);

}  // namespace dorvane::board_text
