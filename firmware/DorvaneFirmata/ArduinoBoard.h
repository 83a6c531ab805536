#pragma once

// The board under the firmware, over the Arduino core: the one file here that includes it.
#include <Arduino.h>

#include <Wire.h>

#include "Board.h"
#include "ServoTimer.h"

#if defined(__AVR__)
#include <avr/wdt.h>
#endif

namespace dorvane {
namespace firmware {

class ArduinoBoard : public Board {
public:
    uint8_t Abilities(uint8_t pin) const override
    {
        if (IsSerialPin(pin))
            return 0;
        uint8_t abilities = kCanDrive;
        if (HasPwm(pin))
            abilities |= kCanPwm;
        if (AnalogChannel(pin) != kNoAnalogChannel)
            abilities |= kCanAnalog;
#if defined(DORVANE_SERVO_TIMER)
        // As StandardFirmata offers them: the digital pins that are no analog inputs.
        else
            abilities |= kCanServo;
#endif
        if (pin == SDA || pin == SCL)
            abilities |= kCanI2c;
        return abilities;
    }

    uint8_t AnalogChannel(uint8_t pin) const override
    {
#if defined(analogInputToDigitalPin)
        for (uint8_t channel = 0; channel < NUM_ANALOG_INPUTS; ++channel)
            if (analogInputToDigitalPin(channel) == pin)
                return channel;
        return kNoAnalogChannel;
#else
        return pin >= A0 && pin < A0 + NUM_ANALOG_INPUTS ? pin - A0 : kNoAnalogChannel;
#endif
    }

    void SetOutput(uint8_t pin, bool output) override
    {
        if (!output)
            digitalWrite(pin, LOW);  // the timer off and, once an input, no pull-up
        pinMode(pin, output ? OUTPUT : INPUT);
    }

    void WriteLevel(uint8_t pin, bool high) override { digitalWrite(pin, high ? HIGH : LOW); }
    void WritePwm(uint8_t pin, uint8_t duty) override { analogWrite(pin, duty); }
#if defined(DORVANE_SERVO_TIMER)
    bool AttachServo(uint8_t pin, uint16_t us) override { return servo_timer::Attach(pin, us); }
    void WriteServo(uint8_t pin, uint16_t us) override { servo_timer::Write(pin, us); }
    void DetachServo(uint8_t pin) override { servo_timer::Detach(pin); }
#endif
    uint16_t ReadAnalog(uint8_t channel) override
    {
#if defined(analogInputToDigitalPin)
        return analogRead(analogInputToDigitalPin(channel));
#else
        return analogRead(A0 + channel);
#endif
    }
    void StartI2c() override
    {
        Wire.begin();
        // A bus held low (no pull-ups, a chip unpowered) gives up the write rather than the loop.
        Wire.setWireTimeout(3000, true);
    }
    void WriteI2c(uint8_t address, const uint8_t* data, uint8_t length) override
    {
        Wire.beginTransmission(address);
        Wire.write(data, length);
        Wire.endTransmission();
    }
    void Send(uint8_t byte) override { Serial.write(byte); }

private:
    // Where Serial is the UART on pins 0 and 1, those pins carry the host's link.
    static bool IsSerialPin(uint8_t pin)
    {
#if defined(USBCON)
        (void)pin;
        return false;
#else
        return pin <= 1;
#endif
    }

    static bool HasPwm(uint8_t pin)
    {
#if defined(digitalPinHasPWM)
        return digitalPinHasPWM(pin);
#else
        return digitalPinToTimer(pin) != NOT_ON_TIMER;
#endif
    }
};

// A hang (a fault in the firmware, a corrupted stack) resets the board, and a reset is a stop.
// Half a second is longer than any step of the loop: the longest, a capability report on a
// Mega, blocks under 100 ms.
inline void StartWatchdog()
{
#if defined(__AVR__)
    MCUSR = 0;
    wdt_enable(WDTO_500MS);
#endif
}

inline void FeedWatchdog()
{
#if defined(__AVR__)
    wdt_reset();
#endif
}

}  // namespace firmware
}  // namespace dorvane
