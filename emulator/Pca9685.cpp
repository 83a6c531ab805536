#include "emulator/Pca9685.h"

#include <utility>

namespace dorvane::emulator {

namespace {

constexpr std::uint8_t kMode1 = 0x00;
constexpr std::uint8_t kMode2 = 0x01;
constexpr std::uint8_t kFirstChannel = 0x06;
constexpr std::uint8_t kLastChannelRegister = 0x45;
constexpr std::uint8_t kAllFirst = 0xFA;  // ALL_LED_ON_L; ON_H, OFF_L, OFF_H follow
constexpr std::uint8_t kAllLast = 0xFD;
constexpr std::uint8_t kPreScale = 0xFE;
constexpr std::uint8_t kRestart = 0x80;
constexpr std::uint8_t kAutoIncrement = 0x20;
constexpr std::uint8_t kSleep = 0x10;
constexpr std::uint8_t kAllCall = 0x01;
constexpr std::uint8_t kFullBit = 0x10;
constexpr std::uint8_t kOutputsOnAck = 0x08;  // MODE2's OCH

}  // namespace

Pca9685::Pca9685(std::uint8_t address, Changed changed) : address_(address), changed_(std::move(changed))
{
    // As at power-up: asleep, every channel full off, 200 Hz.
    registers_[kMode1] = kSleep | kAllCall;
    registers_[kMode2] = 0x04;
    for (int channel = 0; channel < kChannels; ++channel)
        registers_[kFirstChannel + 4 * channel + 3] = kFullBit;
    registers_[kPreScale] = 0x1E;
}

bool Pca9685::Start(std::uint8_t addressByte)
{
    selected_ = (addressByte >> 1) == address_;
    reading_ = (addressByte & 1) != 0;
    pointerDue_ = !reading_;
    return selected_;
}

bool Pca9685::Write(std::uint8_t byte)
{
    if (!selected_ || reading_)
        return false;
    if (std::exchange(pointerDue_, false)) {
        pointer_ = byte;
        return true;
    }
    Store(pointer_, byte);
    Advance();
    if (registers_[kMode2] & kOutputsOnAck)
        Tell();
    return true;
}

std::uint8_t Pca9685::Read()
{
    // The ALL_LED registers read as 0.
    const std::uint8_t value = pointer_ >= kAllFirst && pointer_ <= kAllLast ? 0 : registers_[pointer_];
    Advance();
    return value;
}

void Pca9685::Stop()
{
    // By default the outputs change on the stop, the transaction's writes all at once.
    if (std::exchange(selected_, false))
        Tell();
}

void Pca9685::Store(std::uint8_t reg, std::uint8_t value)
{
    if (reg == kMode1) {
        // RESTART clears when written with 1; the other bits are as written.
        registers_[kMode1] = static_cast<std::uint8_t>(value & ~kRestart);
    } else if (reg == kPreScale) {
        // Blocked while the oscillator runs.
        if (registers_[kMode1] & kSleep)
            registers_[kPreScale] = value;
    } else if (reg >= kAllFirst && reg <= kAllLast) {
        for (int channel = 0; channel < kChannels; ++channel)
            registers_[kFirstChannel + 4 * channel + (reg - kAllFirst)] = value;
    } else {
        registers_[reg] = value;
    }
}

void Pca9685::Advance()
{
    if (!(registers_[kMode1] & kAutoIncrement))
        return;
    pointer_ = pointer_ == kLastChannelRegister ? kMode1 : static_cast<std::uint8_t>(pointer_ + 1);
}

std::uint16_t Pca9685::Share(int channel) const
{
    const std::uint8_t* r = &registers_[kFirstChannel + 4 * channel];
    if (r[3] & kFullBit)
        return 0;  // full off wins over full on
    if (r[1] & kFullBit)
        return kFullOn;
    // A count needs the oscillator, which stops while the chip sleeps.
    if (registers_[kMode1] & kSleep)
        return 0;
    const int on = r[0] | (r[1] & 0x0F) << 8;
    const int off = r[2] | (r[3] & 0x0F) << 8;
    return static_cast<std::uint16_t>((off - on + kFullOn) % kFullOn);
}

void Pca9685::Tell()
{
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::uint16_t share = Share(channel);
        if (share != told_[channel]) {
            told_[channel] = share;
            changed_(channel, share);
        }
    }
}

}  // namespace dorvane::emulator
