#pragma once

#include <array>
#include <cstdint>

#include "core/JoystickReader.h"

// What the Arduino motor shield's pins show as the program drives the built-in
// wiring: the expectations every build's drive tests on the emulated Uno share.
namespace dorvane::testing::shield {

// The built-in wiring, the Arduino motor shield.
constexpr int kDirA = 12, kPwmA = 3, kBrakeA = 9;
constexpr int kDirC = 13, kPwmC = 11, kBrakeC = 8;
// A horn and a light on the buttons, on pins of the same port as each other.
constexpr int kButton1Pin = 4, kButton2Pin = 7;

// The stick on the 0..65535 scale; a small Y is pushed forward.
constexpr JoyReading kCentre{32768, 32768, 0, 0};
constexpr JoyReading kForward{32768, 0, 0, 0};
constexpr JoyReading kForwardLeft{0, 0, 0, 0};
constexpr JoyReading kForwardRight{65535, 0, 0, 0};
constexpr JoyReading kBack{32768, 65535, 0, 0};
constexpr JoyReading kSpinLeft{0, 32768, 0, 0};
constexpr JoyReading kSpinRight{65535, 32768, 0, 0};

// What one output's three pins show: direction (1 forward), brake (1 on), PWM duty.
struct Channel {
    int dir;
    int brake;
    int pwm;
    bool operator==(const Channel&) const = default;
};

struct Pins {
    Channel a;
    Channel c;
    bool operator==(const Pins&) const = default;
};

// Every watched pin, with the output and the field of Pins it shows.
struct PinRole {
    int pin;
    Channel Pins::*output;
    int Channel::*field;
};
constexpr std::array<PinRole, 6> kPins{{
    {kDirA, &Pins::a, &Channel::dir},
    {kBrakeA, &Pins::a, &Channel::brake},
    {kPwmA, &Pins::a, &Channel::pwm},
    {kDirC, &Pins::c, &Channel::dir},
    {kBrakeC, &Pins::c, &Channel::brake},
    {kPwmC, &Pins::c, &Channel::pwm},
}};

constexpr Channel Forward(int duty) { return {1, 0, duty}; }
constexpr Channel Backward(int duty) { return {0, 0, duty}; }
constexpr Channel Braked(int dir) { return {dir, 1, 0}; }

// Both outputs forward at level 4, and both stopped with their directions forward.
constexpr Pins kDriving{Forward(173), Forward(173)};
constexpr Pins kStopped{Braked(1), Braked(1)};

// What the user does in one step of the drive from show to close: moves the
// stick, moves the speed slider, or ticks the left Reversed box and holds the stick.
enum class Act { Stick, Speed, LeftReversed };

struct DriveStep {
    const char* what;
    Act act;
    JoyReading stick;  // Stick, LeftReversed
    std::int16_t speed;  // Speed
    Pins pins;
};

// From the stick at rest after the first power command (level 4) to both
// sides running at level 0's duty, before the close.
constexpr std::array<DriveStep, 8> kDriveSteps{{
    {"stick at rest", Act::Stick, kCentre, 0, {Braked(1), Braked(1)}},
    {"stick forward: both run at level 4's duty", Act::Stick, kForward, 0, {Forward(173), Forward(173)}},
    {"forward and right: the right side stops", Act::Stick, kForwardRight, 0, {Forward(173), Braked(1)}},
    {"speed 7 while the right side stands", Act::Speed, {}, 7, {Forward(255), Braked(1)}},
    {"spin right: the right side starts backward at the new duty", Act::Stick, kSpinRight, 0,
     {Forward(255), Backward(255)}},
    {"straight back: the left side reverses while it runs", Act::Stick, kBack, 0, {Backward(255), Backward(255)}},
    {"left Reversed: the left side turns forward at the next tick", Act::LeftReversed, kBack, 0,
     {Forward(255), Backward(255)}},
    {"speed 0: both running sides slow to level 0's duty", Act::Speed, {}, 0, {Forward(64), Backward(64)}},
}};
// Closing while both run: PWM off, brakes on, directions kept.
constexpr Pins kClosedAfterDrive{Braked(1), Braked(0)};

}  // namespace dorvane::testing::shield
