#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace dorvane::emulator {

// A PCA9685 PWM chip on an I2C bus, as the I2C motor shields carry it: its registers as the
// chip keeps them, from power-up, and each channel's share of the period it is on, told
// whenever a transaction changes it. The emulated Uno puts it on simavr's TWI.
class Pca9685 {
public:
    static constexpr int kChannels = 16;
    static constexpr std::uint16_t kFullOn = 4096;
    // Called with a channel and its share of each period in 4096ths (0: off, 4096: full on).
    using Changed = std::function<void(int channel, std::uint16_t share)>;

    Pca9685(std::uint8_t address, Changed changed);
    Pca9685(const Pca9685&) = delete;
    Pca9685& operator=(const Pca9685&) = delete;

    std::uint8_t address() const { return address_; }
    std::uint16_t Share(int channel) const;

    // The bus as the chip sees it: a start with the address byte (7-bit address and R/W), the
    // bytes written, a byte read, a stop. Whether the chip answers (acknowledges).
    bool Start(std::uint8_t addressByte);
    bool selected() const { return selected_; }
    bool Write(std::uint8_t byte);
    std::uint8_t Read();
    void Stop();

private:
    void Store(std::uint8_t reg, std::uint8_t value);
    void Advance();
    void Tell();

    std::uint8_t address_;
    Changed changed_;
    std::array<std::uint8_t, 256> registers_{};
    std::array<std::uint16_t, kChannels> told_{};
    bool selected_ = false;
    bool reading_ = false;
    bool pointerDue_ = false;  // the next byte written is the register pointer
    std::uint8_t pointer_ = 0;
};

}  // namespace dorvane::emulator
