// The emulated PCA9685's registers as the chip keeps them, driven as a bus master would.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "emulator/Pca9685.h"

namespace {

using dorvane::emulator::Pca9685;

constexpr std::uint8_t kAddress = 0x60;

struct Bus {
    // One write transaction to `address`: whether every byte was acknowledged.
    bool Write(std::initializer_list<std::uint8_t> bytes, std::uint8_t address = kAddress)
    {
        bool acked = chip.Start(static_cast<std::uint8_t>(address << 1));
        for (const std::uint8_t byte : bytes)
            acked = acked && chip.Write(byte);
        chip.Stop();
        return acked;
    }

    std::vector<std::pair<int, std::uint16_t>> told;
    Pca9685 chip{kAddress, [this](int channel, std::uint16_t share) { told.emplace_back(channel, share); }};
};

TEST(Pca9685Test, KeepsItsRegistersAsTheChipDoes)
{
    Bus bus;
    EXPECT_FALSE(bus.Write({0x06, 0x00}, 0x40)) << "another address is not answered";
    // Asleep from power-up: a count needs the oscillator, a full-on bit does not.
    EXPECT_TRUE(bus.Write({0x00, 0x30}));  // sleep, auto-increment
    EXPECT_TRUE(bus.Write({0x06, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x00, 0x00}));  // channels 0 and 1
    EXPECT_EQ(bus.chip.Share(0), 0);
    EXPECT_EQ(bus.chip.Share(1), Pca9685::kFullOn);
    EXPECT_TRUE(bus.Write({0x00, 0x20}));  // awake
    EXPECT_EQ(bus.chip.Share(0), 0x800);
    EXPECT_EQ(bus.told, (std::vector<std::pair<int, std::uint16_t>>{{1, 4096}, {0, 2048}})) << "told at each stop";

    // Full off wins over full on; ON later than OFF wraps around the period.
    bus.Write({0x0A, 0x00, 0x10, 0x00, 0x10});
    EXPECT_EQ(bus.chip.Share(1), 0);
    bus.Write({0x0E, 0x00, 0x0F, 0x00, 0x01});  // channel 2 on at 3840, off at 256
    EXPECT_EQ(bus.chip.Share(2), 512);

    // ALL_LED_OFF_H sets every channel's full-off bit at once.
    bus.Write({0xFD, 0x10});
    for (int channel = 0; channel < Pca9685::kChannels; ++channel)
        EXPECT_EQ(bus.chip.Share(channel), 0) << "channel " << channel;
}

TEST(Pca9685Test, ThePrescaleTakesOnlyWhileAsleepAndBytesStayPutWithoutAutoIncrement)
{
    Bus bus;
    bus.Write({0x00, 0x00});  // awake, no auto-increment
    bus.chip.Start(kAddress << 1);
    bus.chip.Write(0xFE);
    EXPECT_EQ(bus.chip.Read(), 0x1E) << "200 Hz from power-up";
    bus.chip.Stop();
    bus.Write({0xFE, 0x03});
    bus.Write({0x06, 0x00, 0x00, 0x00, 0x10});  // each byte on ON_L alone
    EXPECT_EQ(bus.chip.Share(0), 0) << "channel 0 as at power-up: full off";
    bus.Write({0x00, 0x10});
    bus.Write({0xFE, 0x03});
    bus.chip.Start(kAddress << 1);
    bus.chip.Write(0xFE);
    EXPECT_EQ(bus.chip.Read(), 0x03);
    bus.chip.Stop();
}

}  // namespace
