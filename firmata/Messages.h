#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The Firmata messages a motor-driving host sends and the replies it reads,
// as bytes: no port, no clock.
namespace dorvane::firmata {

using Bytes = std::vector<std::uint8_t>;

enum class PinMode : std::uint8_t { Input = 0, Output = 1, Analog = 2, Pwm = 3, Servo = 4, I2c = 6 };

inline constexpr std::uint8_t kMaxPin = 127;  // a pin number travels as one data byte

Bytes AskVersion();
Bytes AskFirmware();
Bytes AskCapabilities();
// Asks for one pin's mode and the value the board holds for it.
Bytes AskPinState(std::uint8_t pin);
Bytes SetPinMode(std::uint8_t pin, PinMode mode);
// The 8 levels of port `port` (pins 8*port .. 8*port+7), bit i for pin 8*port+i.
Bytes DigitalPort(std::uint8_t port, std::uint8_t levels);
// A PWM duty; the short analog message reaches pins 0-15, the extended one the rest.
Bytes AnalogWrite(std::uint8_t pin, std::uint16_t value);

// REPORT_ANALOG: the board sends analog input `channel`'s reading (A0 is
// channel 0) every sampling interval while on; the input's pin must be in
// analog mode.
Bytes ReportAnalog(std::uint8_t channel, bool on);
// SAMPLING_INTERVAL: how often the board reads its reported inputs.
Bytes SamplingInterval(std::uint16_t ms);

// SERVO_CONFIG: attaches a servo on `pin` with its pulse limits in µs; a
// later AnalogWrite of 544 or more is then the pulse width in µs.
Bytes ServoConfig(std::uint8_t pin, std::uint16_t minUs, std::uint16_t maxUs);

// I2C_CONFIG: turns the board's I2C on, with the delay in µs a read waits after its register
// is written (no read here needs one).
Bytes I2cConfig(std::uint16_t readDelayUs = 0);
// One write to the device at the 7-bit `address`, in one transaction: the register first,
// then its values. I2C_REQUEST in write mode, each byte as two 7-bit bytes.
struct I2cWrite {
    std::uint8_t address = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const I2cWrite&, const I2cWrite&) = default;
};
Bytes I2cRequestWrite(const I2cWrite& write);

// Our own firmware's failsafe, on a sysex id Firmata leaves to applications:
// once armed, a board that hears nothing from the host for `timeoutMs` applies
// the stop state, each pin's value as its mode then stands, in the order
// given. A timeout of 0 disarms it. The board takes at most kMaxFailsafePins
// pairs and refuses more. It answers each Arm with what it then holds, in a
// message of its own kind, so that an Arm a looping bridge sends back is taken
// for no more than an older firmware's answer, the timeout alone, which never
// arms the whole. StandardFirmata ignores the message.
inline constexpr std::size_t kMaxFailsafePins = 32;
inline constexpr std::uint16_t kMaxFailsafeTimeoutMs = 0x3FFF;  // 14 bits
struct PinValue {
    std::uint8_t pin = 0;
    std::uint16_t value = 0;  // 14 bits: a PWM duty, or a level 0/1
    friend bool operator==(const PinValue&, const PinValue&) = default;
};
Bytes ArmFailsafe(std::uint16_t timeoutMs, std::span<const PinValue> stop);
// The failsafe's I2C writes, made on a trip after the stop state's pins: a chip's outputs
// off, which no pin of the board holds. They replace what the board held, whole; the board
// answers with what it then holds, and keeps them until it restarts. Our firmware 1.2 and later.
inline constexpr std::size_t kMaxStopWrites = 4;
inline constexpr std::size_t kMaxStopWriteBytes = 4;
Bytes SetStopWrites(std::span<const I2cWrite> writes);

// Our own firmware's shift register message, from its version 1.2: the byte
// shifted out on the pins as digital writes would (most significant bit
// first: clock low, data, clock high; then the latch raised), the pins left
// as those writes leave them. The board remembers the pins, so that its
// failsafe also shifts out a byte of all bits off when it stops.
// StandardFirmata ignores the message.
Bytes ShiftOut(std::uint8_t latch, std::uint8_t clock, std::uint8_t data, std::uint8_t value);

struct VersionReport {
    int major = 0;
    int minor = 0;
    friend bool operator==(const VersionReport&, const VersionReport&) = default;
};

struct FirmwareReport {
    int major = 0;
    int minor = 0;
    std::string name;
    friend bool operator==(const FirmwareReport&, const FirmwareReport&) = default;
};

// Whether the firmware is our own at `major`.`minor` or later.
bool IsOurFirmware(const FirmwareReport& firmware, int major, int minor);

// For each pin, the modes it supports with their resolution in bits.
struct Capabilities {
    struct Mode {
        std::uint8_t mode = 0;
        std::uint8_t resolution = 0;
        friend bool operator==(const Mode&, const Mode&) = default;
    };
    std::vector<std::vector<Mode>> pins;

    bool Supports(std::uint8_t pin, PinMode mode) const;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// One pin's mode and value as the board holds them: for an output pin the
// level last written, for a PWM pin the duty last written.
struct PinState {
    std::uint8_t pin = 0;
    std::uint8_t mode = 0;
    std::uint32_t value = 0;
    friend bool operator==(const PinState&, const PinState&) = default;
};

// The board's answer to an Arm: what it now holds, the timeout (0 when it
// refused the Arm) and the stop state as it read them.
struct FailsafeEcho {
    std::uint16_t timeoutMs = 0;
    std::vector<PinValue> stop;
    friend bool operator==(const FailsafeEcho&, const FailsafeEcho&) = default;
};

// The board's answer to SetStopWrites: the writes it now holds (none after a malformed one).
struct StopWritesEcho {
    std::vector<I2cWrite> writes;
    friend bool operator==(const StopWritesEcho&, const StopWritesEcho&) = default;
};

// Sent unasked when the failsafe applied the stop state.
struct FailsafeTripped {
    friend bool operator==(const FailsafeTripped&, const FailsafeTripped&) = default;
};

// An analog input's reading, as the board reports it unasked: no answer to
// anything the host asked.
struct AnalogReading {
    std::uint8_t channel = 0;
    std::uint16_t value = 0;
    friend bool operator==(const AnalogReading&, const AnalogReading&) = default;
};

using Reply = std::variant<VersionReport, FirmwareReport, Capabilities, PinState, FailsafeEcho, FailsafeTripped, StopWritesEcho>;

// Reads the board's bytes as they come, in pieces of any size: replies may be
// split across reads, preceded by noise (a bootloader's chatter, a reply cut
// by a reset), or mixed with input reports, which it skips but for the
// analog readings a caller asks for.
class Parser {
public:
    // Appends each reply completed by `bytes` to `replies`.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<Reply>& replies);
    // The same, and each analog reading completed by `bytes` to `readings`.
    void Feed(std::span<const std::uint8_t> bytes, std::vector<Reply>& replies, std::vector<AnalogReading>& readings);
    // Whether the bytes so far end inside a message.
    bool inMessage() const { return command_.has_value(); }
    // Whether every byte of the last Feed belonged to analog readings: the
    // board spoke, but answered nothing.
    bool readingsOnly() const { return readingsOnly_; }

private:
    void Finish(std::vector<Reply>& replies, std::vector<AnalogReading>& readings);

    bool readingsOnly_ = false;
    std::optional<std::uint8_t> command_;  // the command byte being read, if any
    Bytes data_;
};

}  // namespace dorvane::firmata
