#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvane {

// A call the brick control failed; what() is the control's own text (UTF-8).
class BrickError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The brick's outputs A, B and C, numbered 0 to 2 in every MotorList.
inline constexpr std::int32_t kOutputCount = 3;

// The COM ports the brick is looked for on at start-up, in this order.
inline constexpr std::int32_t kFirstComPort = 1;
inline constexpr std::int32_t kLastComPort = 4;
inline constexpr std::size_t kComPortCount = kLastComPort - kFirstComPort + 1;

// Joystick buttons 1 to 4 are forwarded to the brick as ButtonAction 1 to 4.
inline constexpr std::int16_t kButtonCount = 4;

// MotorsPower's level: the speed slider's position, 0 to 7.
inline constexpr std::int16_t kMaxPowerLevel = 7;

// MotorsPower's second argument; the program always sends this value.
inline constexpr std::int16_t kMotorsPowerMode = 2;

// What the program calls on the brick. Every member may throw BrickError; the
// boolean results mirror the control's own and only OpenLink's is looked at.
class TBrickControl {
public:
    virtual ~TBrickControl() = default;

    virtual void put_ComPortNo(std::int32_t port) = 0;
    virtual bool ButtonAction(std::int16_t button) = 0;
    virtual bool MotorsOn(std::u16string_view motorList) = 0;
    virtual bool MotorsOff(std::u16string_view motorList) = 0;
    virtual bool MotorsForward(std::u16string_view motorList) = 0;
    virtual bool MotorsBackward(std::u16string_view motorList) = 0;
    virtual bool MotorsPower(std::u16string_view motorList, std::int16_t mode, std::int16_t level) = 0;
    virtual bool OpenLink() = 0;
    virtual bool CloseLink() = 0;
};

}  // namespace dorvane
