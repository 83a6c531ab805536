#include "ServoTimer.h"

#if defined(DORVANE_SERVO_TIMER)

namespace dorvane {
namespace firmware {
namespace servo_timer {

Channel channels[kChannels];
volatile int8_t current = -1;

}  // namespace servo_timer
}  // namespace firmware
}  // namespace dorvane

using namespace dorvane::firmware::servo_timer;

// Ends the pulse under way and starts the next attached one; after the last, waits out the frame.
ISR(TIMER1_COMPA_vect)
{
    if (current < 0)
        TCNT1 = 0;
    else if (channels[current].port)
        *channels[current].port &= ~channels[current].mask;
    do
        ++current;
    while (current < int8_t(kChannels) && !channels[current].port);
    if (current < int8_t(kChannels)) {
        *channels[current].port |= channels[current].mask;
        OCR1A = TCNT1 + channels[current].ticks;
    } else {
        const uint16_t soon = TCNT1 + 8;
        OCR1A = soon < kFrameTicks ? kFrameTicks : soon;
        current = -1;
    }
}

#endif
