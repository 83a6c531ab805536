#pragma once

#include <stdint.h>

namespace dorvane {
namespace firmware {

// The stop state the host armed, and the countdown that applies it once the host goes quiet.
class Failsafe {
public:
    static const uint8_t kMaxPairs = 32;
    static const uint16_t kMaxTimeout = 16383;

    struct Pair {
        uint8_t pin;
        uint16_t value;
    };

    // Takes an Arm's data after its sub-command: the timeout's two bytes, then (pin, v0, v1) for
    // each pin. Replaces what was armed before, whole. Returns the timeout now in force: 0 when
    // the message disarms, and when it is malformed (odd pairs, too many, a pin the board lacks).
    uint16_t Arm(const uint8_t* data, uint8_t length, uint8_t pinCount, uint32_t now);
    void Disarm();
    // Any byte from the host restarts the countdown.
    void Feed(uint32_t now);
    // True once per silence, when the host has been quiet for the timeout; the stop state is
    // then the caller's to apply. It stays armed: the next byte starts the countdown again.
    bool Trip(uint32_t now);

    uint16_t Timeout() const { return timeout_; }
    uint8_t PairCount() const { return count_; }
    const Pair& PairAt(uint8_t index) const { return pairs_[index]; }

private:
    uint16_t timeout_ = 0;
    uint32_t fedAt_ = 0;
    bool tripped_ = false;
    uint8_t count_ = 0;
    Pair pairs_[kMaxPairs];
};

}  // namespace firmware
}  // namespace dorvane
