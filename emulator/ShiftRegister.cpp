/*
 * Turns pin levels into edges: each method compares the new level with the last, so a repeated
 * level does nothing.
 */
#include "emulator/ShiftRegister.h"

namespace dorvane::emulator {

void ShiftRegister::Clock(bool high)
{
    if (high && !clock_)
        shifted_ = static_cast<std::uint8_t>(shifted_ << 1 | (data_ ? 1 : 0));
    clock_ = high;
}

void ShiftRegister::Latch(bool high)
{
    if (high && !latch_) {
        outputs_ = shifted_;
        latched_(shifted_);
    }
    latch_ = high;
}

}  // namespace dorvane::emulator
