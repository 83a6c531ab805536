#pragma once

#include <stdint.h>

#include "Board.h"
#include "Failsafe.h"

namespace dorvane {
namespace firmware {

// The Firmata pin modes this firmware drives.
const uint8_t kModeInput = 0;
const uint8_t kModeOutput = 1;
const uint8_t kModeAnalog = 2;
const uint8_t kModePwm = 3;
const uint8_t kModeServo = 4;
const uint8_t kModeI2c = 6;

// As the Servo library's: a value below the shortest pulse is an angle, and a pin attached
// without limits pulses within these.
const uint16_t kServoShortest = 544;
const uint16_t kServoLongest = 2400;
const uint16_t kServoFirstPulse = 1500;
const uint8_t kMaxServos = 12;

// As StandardFirmata's: analog inputs are read every 19 ms until the host asks otherwise; never
// more often than every 10 ms, which would fill the link with readings.
const uint16_t kDefaultSamplingInterval = 19;
const uint16_t kShortestSamplingInterval = 10;
// The short analog message names channels 0 to 15.
const uint8_t kReportedChannels = 16;

// What the firmware holds for one pin: its Firmata mode, and the level or duty last written,
// as a pin-state question is answered.
struct PinRecord {
    uint8_t mode;
    uint16_t value;
};

// The Firmata subset a motor-driving host uses, answered as StandardFirmata answers it, the
// failsafe, and a shift register's byte shifted out in one message (a motor shield's 74HC595,
// whose byte the failsafe also clears): bytes from the host in, calls on the board out. The pin records are the caller's,
// one per pin of the board, so that nothing here needs a heap.
class Firmware {
public:
    template <unsigned N>
    Firmware(Board& board, PinRecord (&pins)[N]) : Firmware(board, pins, N)
    {
    }
    Firmware(Board& board, PinRecord* pins, uint8_t pinCount);

    // Power-up: every pin in its start-up mode, then the version and the firmware report, unasked.
    void Start();
    void Receive(uint8_t byte, uint32_t now);
    // Called as often as the loop runs: applies the stop state once the host is quiet too long,
    // and reports the analog inputs the host asked for every sampling interval.
    void Tick(uint32_t now);
    // What the failsafe holds now.
    const Failsafe& failsafe() const { return failsafe_; }

    // The I2C writes a trip makes after the stop state's pins: a chip's outputs off, which no
    // pin of the board holds. The host sends them whole before its Arm.
    static const uint8_t kMaxStopWrites = 4;
    static const uint8_t kMaxStopWriteBytes = 4;
    struct StopWrite {
        uint8_t address;
        uint8_t length;
        uint8_t data[kMaxStopWriteBytes];
    };
    uint8_t StopWriteCount() const { return stopWriteCount_; }
    const StopWrite& StopWriteAt(uint8_t index) const { return stopWrites_[index]; }

private:
    // Long enough for an Arm with every pair it may carry; nothing else read is longer.
    static const uint8_t kSysexCapacity = 4 + 3 * Failsafe::kMaxPairs;

    void Begin(uint8_t command);
    void Expect(uint8_t command, uint8_t length);
    void Handle();
    void HandleSysex(uint32_t now);
    void SystemReset();
    void ResetPin(uint8_t pin);
    void SetMode(uint8_t pin, uint8_t mode);
    void WriteDigitalPort(uint8_t port, uint8_t levels);
    void WriteDigitalPin(uint8_t pin, bool high);
    void WriteAnalog(uint8_t pin, uint32_t value);
    void ConfigureServo(uint8_t pin, uint16_t minUs, uint16_t maxUs);
    void WriteServo(uint8_t pin, uint32_t value);
    // The servo's slot for the pin, a free one if it has none; kMaxServos when all are taken.
    uint8_t ServoSlot(uint8_t pin) const;
    void LeaveServoMode(uint8_t pin);
    // Most significant bit first, as digital writes: clock low, data, clock high; then the latch.
    // False, with nothing written, unless all three pins are outputs.
    bool ShiftOut(uint8_t latch, uint8_t clock, uint8_t data, uint8_t value);
    void ApplyStop();
    void ReportAnalogInputs();
    void StartI2c();
    void WriteI2c(const uint8_t* args, uint8_t argc);
    void HoldStopWrites(const uint8_t* data, uint8_t length);

    void SendVersion();
    void SendFirmware();
    void SendCapabilities();
    void SendAnalogMapping();
    void SendPinState(uint8_t pin);
    void SendArmAnswer(uint16_t timeout);
    void SendTripped();
    void SendStopWrites();

    Board& board_;
    PinRecord* pins_;
    uint8_t pinCount_;
    Failsafe failsafe_;

    struct Servo {
        uint8_t pin;  // kNoServo: a free slot
        uint16_t minUs;
        uint16_t maxUs;
    };
    static const uint8_t kNoServo = 0xFF;
    Servo servos_[kMaxServos];

    uint16_t reportedChannels_ = 0;  // bit n: analog input n reports
    uint16_t samplingInterval_ = kDefaultSamplingInterval;
    uint32_t lastSample_ = 0;
    bool i2cOn_ = false;
    uint8_t stopWriteCount_ = 0;
    StopWrite stopWrites_[kMaxStopWrites];
    // The shift register the host last shifted a byte into, for the failsafe's stop.
    bool shiftKnown_ = false;
    uint8_t shiftLatch_ = 0;
    uint8_t shiftClock_ = 0;
    uint8_t shiftData_ = 0;

    uint8_t command_ = 0;
    uint8_t need_ = 0;
    uint8_t got_ = 0;
    uint8_t data_[2];

    bool inSysex_ = false;
    bool sysexOverflow_ = false;
    uint8_t sysexLength_ = 0;
    uint8_t sysex_[kSysexCapacity];
};

}  // namespace firmware
}  // namespace dorvane
