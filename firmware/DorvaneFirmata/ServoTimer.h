#pragma once

// Servo pulses from Timer1, as the Servo library makes them, for the boards whose core has it:
// one pulse after the other on each attached pin, the frame started again every 20 ms. While
// any servo is attached the timer is theirs, so the PWM pins on it (9 and 10 on an Uno) lose
// their PWM, as with StandardFirmata; it is given back to the core's PWM when the last one goes.
#include <Arduino.h>

#include <stdint.h>

#if defined(__AVR__) && defined(TCCR1A) && defined(OCIE1A)
#define DORVANE_SERVO_TIMER 1

namespace dorvane {
namespace firmware {
namespace servo_timer {

const uint8_t kChannels = 12;
// Timer1 at F_CPU / 8: two ticks a µs at 16 MHz.
const uint16_t kTicksPerUs = F_CPU / 8000000UL;
const uint16_t kFrameTicks = 20000 * kTicksPerUs;
// The interrupt's own time from its compare to the pin's fall, taken off each pulse: 80
// cycles, as measured on the emulated Uno.
const uint16_t kTrimTicks = 80 / 8;

struct Channel {
    volatile uint8_t* port;  // null: free
    uint8_t mask;
    uint8_t pin;
    uint16_t ticks;
};

extern Channel channels[kChannels];
extern volatile int8_t current;

inline uint8_t Attached()
{
    uint8_t count = 0;
    for (uint8_t i = 0; i < kChannels; ++i)
        count += channels[i].port != 0;
    return count;
}

inline int8_t Find(uint8_t pin)
{
    for (uint8_t i = 0; i < kChannels; ++i)
        if (channels[i].port && channels[i].pin == pin)
            return i;
    return -1;
}

inline void Write(uint8_t pin, uint16_t us)
{
    const int8_t i = Find(pin);
    if (i < 0)
        return;
    const uint8_t sreg = SREG;
    cli();
    channels[i].ticks = us * kTicksPerUs - kTrimTicks;
    SREG = sreg;
}

inline bool Attach(uint8_t pin, uint16_t us)
{
    int8_t free = -1;
    for (uint8_t i = 0; i < kChannels && free < 0; ++i)
        if (!channels[i].port)
            free = i;
    if (free < 0)
        return false;
    const bool first = Attached() == 0;
    const uint8_t sreg = SREG;
    cli();
    channels[free].mask = digitalPinToBitMask(pin);
    channels[free].pin = pin;
    channels[free].ticks = us * kTicksPerUs - kTrimTicks;
    channels[free].port = portOutputRegister(digitalPinToPort(pin));
    if (first) {
        current = -1;
        TCCR1A = 0;
        TCCR1B = _BV(CS11);
        TCNT1 = 0;
        OCR1A = 100;
        TIFR1 = _BV(OCF1A);
        TIMSK1 |= _BV(OCIE1A);
    }
    SREG = sreg;
    return true;
}

inline void Detach(uint8_t pin)
{
    const int8_t i = Find(pin);
    if (i < 0)
        return;
    const uint8_t sreg = SREG;
    cli();
    *channels[i].port &= ~channels[i].mask;
    channels[i].port = 0;
    if (Attached() == 0) {
        TIMSK1 &= ~_BV(OCIE1A);
        // The core's set-up of Timer1 for analogWrite: 8-bit phase-correct PWM at F_CPU / 64.
        TCCR1A = _BV(WGM10);
        TCCR1B = _BV(CS11) | _BV(CS10);
    }
    SREG = sreg;
}

}  // namespace servo_timer
}  // namespace firmware
}  // namespace dorvane

#endif
