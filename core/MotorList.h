#pragma once

#include <cstdint>
#include <string>

namespace dorvane {

// The text that names outputs in a motor command: one decimal digit per output,
// left side first where both sides are named ("0", "2", "02", "00").
std::u16string MotorList(std::int32_t motor);
std::u16string MotorList(std::int32_t leftMotor, std::int32_t rightMotor);

}  // namespace dorvane
