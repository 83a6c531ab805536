#pragma once

#include <stdint.h>

// Plain C++11 with no library beyond <stdint.h>: these files build in the Arduino IDE for any
// board, and on Linux for the tests.
namespace dorvane {
namespace firmware {

// What a pin can do, as bits of Board::Abilities.
const uint8_t kCanDrive = 1;   // digital input and output
const uint8_t kCanPwm = 2;     // analogWrite drives a timer
const uint8_t kCanAnalog = 4;  // an analog input channel
const uint8_t kCanServo = 8;   // servo pulses, from a timer the board gives them
const uint8_t kCanI2c = 16;    // a line of the board's I2C bus

const uint8_t kNoAnalogChannel = 127;

// The hardware under the firmware: the sketch implements it over the Arduino core, the tests
// over a fake that records every call. No clock here: the caller passes the time in.
class Board {
public:
    virtual uint8_t Abilities(uint8_t pin) const = 0;
    virtual uint8_t AnalogChannel(uint8_t pin) const = 0;
    // An output, or an input without its pull-up; neither leaves a timer driving the pin.
    virtual void SetOutput(uint8_t pin, bool output) = 0;
    virtual void WriteLevel(uint8_t pin, bool high) = 0;
    virtual void WritePwm(uint8_t pin, uint8_t duty) = 0;
    // Servo pulses on a pin with kCanServo: attached with the first pulse width, in µs; false
    // when every channel is taken. A board without servos keeps these.
    virtual bool AttachServo(uint8_t, uint16_t) { return false; }
    virtual void WriteServo(uint8_t, uint16_t) {}
    virtual void DetachServo(uint8_t) {}
    // The reading of analog input `channel` (kCanAnalog's), 10 bits. A board without analog
    // inputs keeps this: no pin of it reports.
    virtual uint16_t ReadAnalog(uint8_t) { return 0; }
    // The I2C bus as its master, on the pins with kCanI2c; then one write to the device at a
    // 7-bit address, in one transaction. A board without I2C keeps these.
    virtual void StartI2c() {}
    virtual void WriteI2c(uint8_t, const uint8_t*, uint8_t) {}
    virtual void Send(uint8_t byte) = 0;

protected:
    ~Board() {}
};

}  // namespace firmware
}  // namespace dorvane
