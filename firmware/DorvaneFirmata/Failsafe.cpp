/*
 * Keeps a stop state and its countdown: Arm takes both or neither, Feed restarts the countdown,
 * and Trip reports its end once per silence.
 */
#include "Failsafe.h"

namespace dorvane {
namespace firmware {

uint16_t Failsafe::Arm(const uint8_t* data, uint8_t length, uint8_t pinCount, uint32_t now)
{
    Disarm();
    if (length < 2 || (length - 2) % 3 != 0 || (length - 2) / 3 > kMaxPairs)
        return 0;
    // Seven bits a byte, low first: 104 and 7 give 104 + 896 = 1000 ms.
    const uint16_t timeout = data[0] | (data[1] << 7);
    const uint8_t count = (length - 2) / 3;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t* pair = data + 2 + 3 * i;
        if (pair[0] >= pinCount) {
            count_ = 0;
            return 0;
        }
        pairs_[i].pin = pair[0];
        pairs_[i].value = pair[1] | (pair[2] << 7);
    }
    if (timeout == 0)
        return 0;
    // Set only after every pair has passed, so a refused message leaves nothing armed, whatever it
    // wrote into pairs_.
    count_ = count;
    timeout_ = timeout;
    fedAt_ = now;
    return timeout_;
}

void Failsafe::Disarm()
{
    timeout_ = 0;
    count_ = 0;
    tripped_ = false;
}

void Failsafe::Feed(uint32_t now)
{
    fedAt_ = now;
    tripped_ = false;
}

bool Failsafe::Trip(uint32_t now)
{
    // Unsigned difference: right across millis() wrapping after 49 days.
    if (timeout_ == 0 || tripped_ || now - fedAt_ < timeout_)
        return false;
    // Held until Feed or Disarm, or each later call would report the same silence again.
    tripped_ = true;
    return true;
}

}  // namespace firmware
}  // namespace dorvane
