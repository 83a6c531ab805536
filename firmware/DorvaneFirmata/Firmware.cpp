#include "Firmware.h"

namespace dorvane {
namespace firmware {

namespace {

const uint8_t kDigitalMessage = 0x90;
const uint8_t kAnalogMessage = 0xE0;
const uint8_t kReportAnalog = 0xC0;
const uint8_t kReportDigital = 0xD0;
const uint8_t kSysexStart = 0xF0;
const uint8_t kSetPinMode = 0xF4;
const uint8_t kSetPinValue = 0xF5;
const uint8_t kSysexEnd = 0xF7;
const uint8_t kVersion = 0xF9;
const uint8_t kSystemReset = 0xFF;

const uint8_t kFailsafe = 0x0A;
const uint8_t kShiftOut = 0x0B;
const uint8_t kAnalogMappingQuery = 0x69;
const uint8_t kAnalogMappingResponse = 0x6A;
const uint8_t kCapabilityQuery = 0x6B;
const uint8_t kCapabilityResponse = 0x6C;
const uint8_t kPinStateQuery = 0x6D;
const uint8_t kPinStateResponse = 0x6E;
const uint8_t kExtendedAnalog = 0x6F;
const uint8_t kServoConfig = 0x70;
const uint8_t kSamplingInterval = 0x7A;
const uint8_t kI2cRequest = 0x76;
const uint8_t kI2cConfig = 0x78;
const uint8_t kFirmwareReport = 0x79;

const uint8_t kArm = 0x00;
const uint8_t kTripped = 0x01;
const uint8_t kHolds = 0x02;
const uint8_t kStopWrites = 0x03;
const uint8_t kHoldsWrites = 0x04;
// I2C_REQUEST's mode bits 3-4 (00: write) and its 10-bit address bit.
const uint8_t kI2cModeMask = 0x18;
const uint8_t kI2cTenBitAddress = 0x20;
const uint8_t kI2cLongestWrite = 32;  // the Wire library's buffer
const uint8_t kEndOfPin = 0x7F;

// The protocol it speaks: 2.5 has everything here, the single-pin write F5 included.
const uint8_t kProtocolMajor = 2;
const uint8_t kProtocolMinor = 5;
const uint8_t kFirmwareMajor = 1;
const uint8_t kFirmwareMinor = 2;
const char kFirmwareName[] = "DorvaneFirmata";

uint8_t Low7(uint16_t value) { return value & 0x7F; }

}  // namespace

Firmware::Firmware(Board& board, PinRecord* pins, uint8_t pinCount) : board_(board), pins_(pins), pinCount_(pinCount)
{
    for (uint8_t pin = 0; pin < pinCount_; ++pin) {
        pins_[pin].mode = kModeInput;
        pins_[pin].value = 0;
    }
    for (uint8_t slot = 0; slot < kMaxServos; ++slot)
        servos_[slot].pin = kNoServo;
}

void Firmware::Start()
{
    SystemReset();
    SendVersion();
    SendFirmware();
}

void Firmware::Receive(uint8_t byte, uint32_t now)
{
    failsafe_.Feed(now);
    if (byte & 0x80) {
        // A command byte ends whatever was unfinished, a sysex too: that was noise.
        const bool sysexEnds = inSysex_ && byte == kSysexEnd;
        inSysex_ = false;
        command_ = 0;
        if (sysexEnds)
            HandleSysex(now);
        else
            Begin(byte);
        return;
    }
    if (inSysex_) {
        if (sysexLength_ < kSysexCapacity)
            sysex_[sysexLength_++] = byte;
        else
            sysexOverflow_ = true;
        return;
    }
    if (command_ == 0)
        return;  // data with no command before it
    data_[got_++] = byte;
    if (got_ == need_) {
        Handle();
        command_ = 0;
    }
}

void Firmware::Tick(uint32_t now)
{
    if (failsafe_.Trip(now)) {
        ApplyStop();
        SendTripped();
    }
    if (reportedChannels_ != 0 && uint32_t(now - lastSample_) >= samplingInterval_) {
        lastSample_ = now;
        ReportAnalogInputs();
    }
}

void Firmware::Begin(uint8_t command)
{
    switch (command) {
    case kSysexStart:
        inSysex_ = true;
        sysexOverflow_ = false;
        sysexLength_ = 0;
        return;
    case kVersion:
        SendVersion();
        return;
    case kSystemReset:
        SystemReset();
        return;
    case kSetPinMode:
    case kSetPinValue:
        Expect(command, 2);
        return;
    default:
        break;
    }
    switch (command & 0xF0) {
    case kDigitalMessage:
    case kAnalogMessage:
        Expect(command, 2);
        return;
    case kReportAnalog:
    case kReportDigital:
        Expect(command, 1);  // digital inputs are read, and ignored: a motor host asks none
        return;
    default:
        break;  // nothing this firmware reads
    }
}

void Firmware::Expect(uint8_t command, uint8_t length)
{
    command_ = command;
    need_ = length;
    got_ = 0;
}

void Firmware::Handle()
{
    switch (command_ & 0xF0) {
    case kDigitalMessage:
        WriteDigitalPort(command_ & 0x0F, data_[0] | (data_[1] << 7));
        return;
    case kAnalogMessage:
        WriteAnalog(command_ & 0x0F, data_[0] | (data_[1] << 7));
        return;
    case kReportAnalog:
        if (data_[0])
            reportedChannels_ |= uint16_t(1) << (command_ & 0x0F);
        else
            reportedChannels_ &= ~(uint16_t(1) << (command_ & 0x0F));
        return;
    default:
        break;
    }
    if (command_ == kSetPinMode)
        SetMode(data_[0], data_[1]);
    else if (command_ == kSetPinValue)
        WriteDigitalPin(data_[0], data_[1] != 0);
}

void Firmware::HandleSysex(uint32_t now)
{
    if (sysexLength_ == 0)
        return;
    const uint8_t id = sysex_[0];
    const uint8_t* args = sysex_ + 1;
    const uint8_t argc = sysexLength_ - 1;
    if (id == kFailsafe) {
        if (argc >= 1 && args[0] == kStopWrites) {
            if (sysexOverflow_)
                stopWriteCount_ = 0;
            else
                HoldStopWrites(args + 1, argc - 1);
            SendStopWrites();
            return;
        }
        if (argc == 0 || args[0] != kArm)
            return;
        // Longer than the buffer is more pairs than an Arm may carry.
        uint16_t timeout = 0;
        if (sysexOverflow_)
            failsafe_.Disarm();
        else
            timeout = failsafe_.Arm(args + 1, argc - 1, pinCount_, now);
        SendArmAnswer(timeout);
        return;
    }
    if (sysexOverflow_)
        return;
    switch (id) {
    case kFirmwareReport:
        SendFirmware();
        break;
    case kCapabilityQuery:
        SendCapabilities();
        break;
    case kAnalogMappingQuery:
        SendAnalogMapping();
        break;
    case kPinStateQuery:
        if (argc >= 1)
            SendPinState(args[0]);
        break;
    case kServoConfig:
        if (argc >= 5)
            ConfigureServo(args[0], args[1] | (args[2] << 7), args[3] | (args[4] << 7));
        break;
    case kSamplingInterval:
        if (argc >= 2) {
            const uint16_t ms = args[0] | (args[1] << 7);
            samplingInterval_ = ms < kShortestSamplingInterval ? kShortestSamplingInterval : ms;
        }
        break;
    case kI2cConfig:
        StartI2c();
        break;
    case kI2cRequest:
        WriteI2c(args, argc);
        break;
    case kShiftOut:
        if (argc >= 5 && ShiftOut(args[0], args[1], args[2], args[3] | (args[4] << 7))) {
            shiftKnown_ = true;
            shiftLatch_ = args[0];
            shiftClock_ = args[1];
            shiftData_ = args[2];
        }
        break;
    case kExtendedAnalog:
        if (argc >= 2) {
            uint32_t value = args[1];
            if (argc > 2)
                value |= uint32_t(args[2]) << 7;
            if (argc > 3)
                value |= uint32_t(args[3]) << 14;
            WriteAnalog(args[0], value);
        }
        break;
    default:
        break;  // an unknown sysex, as StandardFirmata does, is ignored
    }
}

void Firmware::SystemReset()
{
    command_ = 0;
    inSysex_ = false;
    failsafe_.Disarm();
    reportedChannels_ = 0;
    samplingInterval_ = kDefaultSamplingInterval;
    stopWriteCount_ = 0;
    i2cOn_ = false;
    shiftKnown_ = false;
    for (uint8_t pin = 0; pin < pinCount_; ++pin)
        ResetPin(pin);
}

// As StandardFirmata starts: an analog pin an analog input, any other pin an output driven low,
// no timer on any pin. The serial line's pins are the UART's and left alone.
void Firmware::ResetPin(uint8_t pin)
{
    const uint8_t abilities = board_.Abilities(pin);
    PinRecord& record = pins_[pin];
    LeaveServoMode(pin);
    record.value = 0;
    if (abilities & kCanAnalog) {
        board_.SetOutput(pin, false);
        record.mode = kModeAnalog;
    } else if (abilities & kCanDrive) {
        board_.WriteLevel(pin, false);
        board_.SetOutput(pin, true);
        record.mode = kModeOutput;
    } else {
        record.mode = kModeInput;
    }
}

void Firmware::SetMode(uint8_t pin, uint8_t mode)
{
    if (pin >= pinCount_)
        return;
    const uint8_t abilities = board_.Abilities(pin);
    PinRecord& record = pins_[pin];
    if (mode == kModeServo) {
        // As StandardFirmata: a servo already attached keeps its limits.
        if (record.mode != kModeServo)
            ConfigureServo(pin, kServoShortest, kServoLongest);
        return;
    }
    // A mode the pin cannot take leaves it as it was.
    const bool takes = mode == kModeInput || mode == kModeOutput ? (abilities & kCanDrive) != 0
                       : mode == kModeAnalog                     ? (abilities & kCanAnalog) != 0
                       : mode == kModePwm                        ? (abilities & kCanPwm) != 0
                       : mode == kModeI2c                        ? (abilities & kCanI2c) != 0
                                                                 : false;
    if (takes)
        LeaveServoMode(pin);
    switch (mode) {
    case kModeInput:
        if (!(abilities & kCanDrive))
            return;
        board_.SetOutput(pin, false);
        break;
    case kModeOutput:
        if (!(abilities & kCanDrive))
            return;
        // Low before the driver turns on, so the pin never shows what it held as an input.
        board_.WriteLevel(pin, false);
        board_.SetOutput(pin, true);
        break;
    case kModeAnalog:
        if (!(abilities & kCanAnalog))
            return;
        board_.SetOutput(pin, false);
        break;
    case kModePwm:
        if (!(abilities & kCanPwm))
            return;
        board_.WriteLevel(pin, false);
        board_.SetOutput(pin, true);
        board_.WritePwm(pin, 0);
        break;
    case kModeI2c:
        // As StandardFirmata: the pin is marked; I2C_CONFIG starts the bus.
        if (!(abilities & kCanI2c))
            return;
        break;
    default:
        return;
    }
    record.mode = mode;
    record.value = 0;
}

// Only the port's pins in output mode change, as with StandardFirmata: the host sends the
// whole port, PWM pins in it included.
void Firmware::WriteDigitalPort(uint8_t port, uint8_t levels)
{
    const unsigned first = port * 8u;
    for (unsigned bit = 0; bit < 8 && first + bit < pinCount_; ++bit) {
        PinRecord& record = pins_[first + bit];
        if (record.mode != kModeOutput)
            continue;
        const bool high = (levels >> bit) & 1;
        board_.WriteLevel(first + bit, high);
        record.value = high;
    }
}

void Firmware::WriteDigitalPin(uint8_t pin, bool high)
{
    if (pin >= pinCount_ || pins_[pin].mode != kModeOutput)
        return;
    board_.WriteLevel(pin, high);
    pins_[pin].value = high;
}

void Firmware::WriteAnalog(uint8_t pin, uint32_t value)
{
    if (pin < pinCount_ && pins_[pin].mode == kModeServo) {
        WriteServo(pin, value);
        return;
    }
    if (pin >= pinCount_ || pins_[pin].mode != kModePwm)
        return;
    board_.WritePwm(pin, value > 255 ? 255 : value);
    pins_[pin].value = value > 0xFFFF ? 0xFFFF : value;
}

uint8_t Firmware::ServoSlot(uint8_t pin) const
{
    uint8_t free = kMaxServos;
    for (uint8_t slot = 0; slot < kMaxServos; ++slot) {
        if (servos_[slot].pin == pin)
            return slot;
        if (servos_[slot].pin == kNoServo && free == kMaxServos)
            free = slot;
    }
    return free;
}

// SERVO_CONFIG, and servo mode without limits: (re)attached, at the Servo library's first pulse.
// A pin that cannot take a servo, or the thirteenth servo, leaves the pin as it was.
void Firmware::ConfigureServo(uint8_t pin, uint16_t minUs, uint16_t maxUs)
{
    if (pin >= pinCount_ || !(board_.Abilities(pin) & kCanServo) || minUs > maxUs)
        return;
    const uint8_t slot = ServoSlot(pin);
    if (slot == kMaxServos)
        return;
    PinRecord& record = pins_[pin];
    if (record.mode != kModeServo) {
        board_.WriteLevel(pin, false);
        board_.SetOutput(pin, true);
    }
    const uint16_t first = kServoFirstPulse < minUs ? minUs : kServoFirstPulse > maxUs ? maxUs : kServoFirstPulse;
    if (servos_[slot].pin == pin)
        board_.WriteServo(pin, first);
    else if (!board_.AttachServo(pin, first))
        return;
    servos_[slot].pin = pin;
    servos_[slot].minUs = minUs;
    servos_[slot].maxUs = maxUs;
    record.mode = kModeServo;
    record.value = 0;
}

// The Servo library's rule: below the shortest pulse an angle from 0 to 180 across the limits,
// else a width in µs held within them.
void Firmware::WriteServo(uint8_t pin, uint32_t value)
{
    const Servo& servo = servos_[ServoSlot(pin)];
    uint32_t us;
    if (value < kServoShortest) {
        const uint32_t angle = value > 180 ? 180 : value;
        us = servo.minUs + (uint32_t(servo.maxUs - servo.minUs) * angle) / 180;
    } else {
        us = value < servo.minUs ? servo.minUs : value > servo.maxUs ? servo.maxUs : value;
    }
    board_.WriteServo(pin, uint16_t(us));
    pins_[pin].value = value > 0xFFFF ? 0xFFFF : value;
}

void Firmware::LeaveServoMode(uint8_t pin)
{
    if (pins_[pin].mode != kModeServo)
        return;
    board_.DetachServo(pin);
    servos_[ServoSlot(pin)].pin = kNoServo;
}

bool Firmware::ShiftOut(uint8_t latch, uint8_t clock, uint8_t data, uint8_t value)
{
    const uint8_t pins[] = {latch, clock, data};
    for (uint8_t pin : pins) {
        if (pin >= pinCount_ || pins_[pin].mode != kModeOutput)
            return false;
    }
    for (int8_t bit = 7; bit >= 0; --bit) {
        WriteDigitalPin(clock, false);
        // The latch falls with the first bit: it latches only once the last is in.
        if (bit == 7)
            WriteDigitalPin(latch, false);
        WriteDigitalPin(data, (value >> bit) & 1);
        WriteDigitalPin(clock, true);
    }
    WriteDigitalPin(latch, true);
    return true;
}

// The shift register the host last shifted a byte into cleared, all bits off; then, in the
// host's order, each pin as its mode stands now, a pin in none of these modes skipped, so that
// the stop state has the last word on every pin it names.
void Firmware::ApplyStop()
{
    if (shiftKnown_)
        ShiftOut(shiftLatch_, shiftClock_, shiftData_, 0);
    for (uint8_t i = 0; i < failsafe_.PairCount(); ++i) {
        const Failsafe::Pair& pair = failsafe_.PairAt(i);
        PinRecord& record = pins_[pair.pin];
        if (record.mode == kModeServo) {
            WriteServo(pair.pin, pair.value);
        } else if (record.mode == kModePwm) {
            board_.WritePwm(pair.pin, pair.value > 255 ? 255 : pair.value);
            record.value = pair.value;
        } else if (record.mode == kModeOutput) {
            board_.WriteLevel(pair.pin, pair.value != 0);
            record.value = pair.value != 0;
        }
    }
    for (uint8_t w = 0; i2cOn_ && w < stopWriteCount_; ++w)
        board_.WriteI2c(stopWrites_[w].address, stopWrites_[w].data, stopWrites_[w].length);
}

// I2C_CONFIG: the bus on, its pins in I2C mode, as StandardFirmata has them. The read delay
// it carries is for reads, which this firmware does not make.
void Firmware::StartI2c()
{
    for (uint8_t pin = 0; pin < pinCount_; ++pin) {
        if (board_.Abilities(pin) & kCanI2c) {
            LeaveServoMode(pin);
            pins_[pin].mode = kModeI2c;
            pins_[pin].value = 0;
        }
    }
    if (!i2cOn_)
        board_.StartI2c();
    i2cOn_ = true;
}

// I2C_REQUEST in write mode: the 7-bit address, the mode, then each byte as two 7-bit bytes,
// written in one transaction. Reads, 10-bit addresses and a bus not yet on are left alone.
void Firmware::WriteI2c(const uint8_t* args, uint8_t argc)
{
    if (!i2cOn_ || argc < 2 || (args[1] & (kI2cModeMask | kI2cTenBitAddress)) != 0)
        return;
    uint8_t data[kI2cLongestWrite];
    uint8_t length = 0;
    for (uint8_t i = 2; i + 1 < argc && length < kI2cLongestWrite; i += 2)
        data[length++] = uint8_t(args[i] | (args[i + 1] << 7));
    board_.WriteI2c(args[0], data, length);
}

// The stop writes, {address, count, count bytes as two 7-bit bytes each}*; they replace what
// was held. A malformed list (cut short, too many, too long) holds none.
void Firmware::HoldStopWrites(const uint8_t* data, uint8_t length)
{
    stopWriteCount_ = 0;
    uint8_t i = 0;
    uint8_t count = 0;
    while (i < length) {
        if (count == kMaxStopWrites || i + 2 > length)
            return;
        StopWrite& write = stopWrites_[count];
        write.address = data[i];
        write.length = data[i + 1];
        i += 2;
        if (write.length > kMaxStopWriteBytes || i + 2 * write.length > length)
            return;
        for (uint8_t n = 0; n < write.length; ++n, i += 2)
            write.data[n] = uint8_t(data[i] | (data[i + 1] << 7));
        ++count;
    }
    stopWriteCount_ = count;
}

void Firmware::SendStopWrites()
{
    board_.Send(kSysexStart);
    board_.Send(kFailsafe);
    board_.Send(kHoldsWrites);
    for (uint8_t w = 0; w < stopWriteCount_; ++w) {
        const StopWrite& write = stopWrites_[w];
        board_.Send(write.address);
        board_.Send(write.length);
        for (uint8_t n = 0; n < write.length; ++n) {
            board_.Send(Low7(write.data[n]));
            board_.Send(write.data[n] >> 7);
        }
    }
    board_.Send(kSysexEnd);
}

// In pin order, as StandardFirmata: each input asked for whose pin is in analog mode.
void Firmware::ReportAnalogInputs()
{
    for (uint8_t pin = 0; pin < pinCount_; ++pin) {
        if (pins_[pin].mode != kModeAnalog)
            continue;
        const uint8_t channel = board_.AnalogChannel(pin);
        if (channel >= kReportedChannels || !(reportedChannels_ & (uint16_t(1) << channel)))
            continue;
        const uint16_t reading = board_.ReadAnalog(channel);
        board_.Send(kAnalogMessage | channel);
        board_.Send(Low7(reading));
        board_.Send(Low7(reading >> 7));
    }
}

void Firmware::SendVersion()
{
    board_.Send(kVersion);
    board_.Send(kProtocolMajor);
    board_.Send(kProtocolMinor);
}

void Firmware::SendFirmware()
{
    board_.Send(kSysexStart);
    board_.Send(kFirmwareReport);
    board_.Send(kFirmwareMajor);
    board_.Send(kFirmwareMinor);
    for (const char* c = kFirmwareName; *c; ++c) {
        board_.Send(Low7(uint8_t(*c)));
        board_.Send(uint8_t(*c) >> 7);
    }
    board_.Send(kSysexEnd);
}

void Firmware::SendCapabilities()
{
    board_.Send(kSysexStart);
    board_.Send(kCapabilityResponse);
    for (uint8_t pin = 0; pin < pinCount_; ++pin) {
        const uint8_t abilities = board_.Abilities(pin);
        if (abilities & kCanDrive) {
            board_.Send(kModeInput);
            board_.Send(1);
            board_.Send(kModeOutput);
            board_.Send(1);
        }
        if (abilities & kCanAnalog) {
            board_.Send(kModeAnalog);
            board_.Send(10);
        }
        if (abilities & kCanPwm) {
            board_.Send(kModePwm);
            board_.Send(8);
        }
        if (abilities & kCanServo) {
            board_.Send(kModeServo);
            board_.Send(14);
        }
        if (abilities & kCanI2c) {
            board_.Send(kModeI2c);
            board_.Send(1);
        }
        board_.Send(kEndOfPin);
    }
    board_.Send(kSysexEnd);
}

void Firmware::SendAnalogMapping()
{
    board_.Send(kSysexStart);
    board_.Send(kAnalogMappingResponse);
    for (uint8_t pin = 0; pin < pinCount_; ++pin)
        board_.Send(board_.AnalogChannel(pin));
    board_.Send(kSysexEnd);
}

// StandardFirmata's form: the value 7 bits at a time, in as few bytes as it needs; a pin the
// board lacks gets its number alone.
void Firmware::SendPinState(uint8_t pin)
{
    board_.Send(kSysexStart);
    board_.Send(kPinStateResponse);
    board_.Send(pin);
    if (pin < pinCount_) {
        const uint16_t value = pins_[pin].value;
        board_.Send(pins_[pin].mode);
        board_.Send(Low7(value));
        if (value & 0xFF80)
            board_.Send(Low7(value >> 7));
        if (value & 0xC000)
            board_.Send(Low7(value >> 14));
    }
    board_.Send(kSysexEnd);
}

// What the Arm as it was read left armed, stop state included: the host matches it to what it
// sent, as a link that loses or repeats bytes may have made of it something else.
void Firmware::SendArmAnswer(uint16_t timeout)
{
    board_.Send(kSysexStart);
    board_.Send(kFailsafe);
    board_.Send(kHolds);
    board_.Send(Low7(timeout));
    board_.Send(Low7(timeout >> 7));
    for (uint8_t i = 0; timeout != 0 && i < failsafe_.PairCount(); ++i) {
        const Failsafe::Pair& pair = failsafe_.PairAt(i);
        board_.Send(pair.pin);
        board_.Send(Low7(pair.value));
        board_.Send(Low7(pair.value >> 7));
    }
    board_.Send(kSysexEnd);
}

void Firmware::SendTripped()
{
    board_.Send(kSysexStart);
    board_.Send(kFailsafe);
    board_.Send(kTripped);
    board_.Send(kSysexEnd);
}

}  // namespace firmware
}  // namespace dorvane
