#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "board/BoardBrick.h"

// How the Board window words what the board brick knows, in UTF-8: the same
// words as the Linux Brick window's in English, which Qt translates there.
namespace dorvane::board_text {

inline constexpr char kNone[] = "\u2014";
inline constexpr char kNoBoard[] = "No board answered on ports 1 to 4";
inline constexpr char kSearching[] = "searching ports 1 to 4\u2026";
inline constexpr char kClosed[] = "closed";

// "18:42:07", in local time.
std::string ClockTime(std::chrono::system_clock::time_point when);

// "no device", "/dev/ttyACM0", or "/dev/ttyACM0 — Arduino Uno".
std::string DeviceLine(const SerialDevice& device);
// "direction 12, PWM 3, brake 9", "in1 7, in2 8, enable 5", "no pins".
std::string PinsText(const firmata::OutputPins& pins);
// "1, toggles pin 4", "1, no pin".
std::string ButtonText(const BoardBrick& brick, std::int16_t button);
// "1 toggles pin 4, 2 toggles pin 5", "none has a pin".
std::string ButtonPinsText(const BoardBrick& brick);
// The wiring file, or "built-in (Arduino motor shield)".
std::string WiringText(const firmata::BoardConfig& wiring);
// "StandardFirmata.ino 2.3", "unnamed, Firmata 2.3".
std::string FirmwareText(const BoardBrick::Firmware& firmware);
// What the last try found on a port: "link open", "failed: ...".
std::string FindingText(const BoardBrick::PortStatus& status);
// "reconnecting on port 1 since 18:42:07, 3 attempts"; "lost on port 1" before any is under way.
std::string LostText(std::int32_t port, const std::optional<BoardBrick::Reconnecting>& reconnecting);
// "open on port 1", or "open on port 1, silent since 18:42:07" for a board
// that boots after a restart, or is out of range.
std::string OpenText(std::int32_t port, const std::optional<std::chrono::system_clock::time_point>& silentSince);
// "2, last 14:03:21", and ": motors stopped" while the board is held stopped.
std::string RestartsText(int count, const std::string& last, bool held);
// The failsafe's line for an open link: "failsafe: stops 0.5 s after the link
// goes quiet", "failsafe: asking the board…", "no failsafe: StandardFirmata.ino",
// or "failsafe stopped the motors at 18:42:07" while that holds the board
// stopped; the dash while no link is open or it is lost.
std::string FailsafeText(const BoardBrick& brick);

}  // namespace dorvane::board_text
