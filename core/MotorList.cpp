/*
 * Turns output numbers into digit characters by their offset from '0', keeping a repeated output
 * twice.
 */
#include "core/MotorList.h"

#include <cassert>

namespace dorvane {

namespace {

char16_t OutputDigit(std::int32_t motor)
{
    assert(motor >= 0 && motor <= 9);
    return static_cast<char16_t>(u'0' + motor);
}

}  // namespace

std::u16string MotorList(std::int32_t motor)
{
    // Parentheses select the count constructor; braces would make a two-character string.
    return std::u16string(1, OutputDigit(motor));
}

std::u16string MotorList(std::int32_t leftMotor, std::int32_t rightMotor)
{
    return {OutputDigit(leftMotor), OutputDigit(rightMotor)};
}

}  // namespace dorvane
