/*
 * Builds the host's messages as byte vectors and turns the board's byte stream back into typed
 * replies. The builders hold no state and send nothing: they frame their arguments and split wider
 * values into 7-bit pieces with Low7. On the way in, Parser::Feed gathers one message at a time in
 * command_ and data_, which survive between calls, and Finish decodes it once complete into the
 * caller's vectors. Those vectors are appended to and not cleared here. A message Finish does not
 * recognise is dropped without a sign, so the caller notices only that no reply came.
 */
#include "firmata/Messages.h"

#include <algorithm>

namespace dorvane::firmata {

namespace {

constexpr std::uint8_t kDigitalMessage = 0x90;
constexpr std::uint8_t kAnalogMessage = 0xE0;
constexpr std::uint8_t kSetPinMode = 0xF4;
constexpr std::uint8_t kVersion = 0xF9;
constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
constexpr std::uint8_t kExtendedAnalog = 0x6F;
constexpr std::uint8_t kServoConfig = 0x70;
constexpr std::uint8_t kReportAnalog = 0xC0;
constexpr std::uint8_t kSamplingInterval = 0x7A;
constexpr std::uint8_t kI2cRequest = 0x76;
constexpr std::uint8_t kI2cConfig = 0x78;
constexpr std::uint8_t kCapabilityQuery = 0x6B;
constexpr std::uint8_t kCapabilityResponse = 0x6C;
constexpr std::uint8_t kFirmwareReport = 0x79;
constexpr std::uint8_t kPinStateQuery = 0x6D;
constexpr std::uint8_t kPinStateResponse = 0x6E;
constexpr std::uint8_t kEndOfPin = 0x7F;
constexpr std::uint8_t kFailsafe = 0x0A;
constexpr std::uint8_t kFailsafeArm = 0x00;
constexpr std::uint8_t kFailsafeTripped = 0x01;
constexpr std::uint8_t kFailsafeHolds = 0x02;
constexpr std::uint8_t kFailsafeStopWrites = 0x03;
constexpr std::uint8_t kFailsafeHoldsWrites = 0x04;
constexpr std::uint8_t kShiftOut = 0x0B;
// Longer than any reply we read; a sysex past it is noise that never ends.
constexpr std::size_t kMaxSysex = 4096;

// Data bytes must keep the top bit clear, since a set one marks a command. A 14-bit value goes low
// part first: 300 becomes 44, then 2 (2 * 128 + 44).
std::uint8_t Low7(unsigned value) { return static_cast<std::uint8_t>(value & 0x7F); }

// How many data bytes follow a command byte outside sysex; the channel
// messages carry their channel in the low nibble.
std::size_t DataLength(std::uint8_t command)
{
    // Masking the channel off lets 0x93 match 0x90. Bytes from 0xF0 up have no channel, so they
    // fall through to the exact match below.
    switch (command & 0xF0) {
    case 0x90:  // digital port
    case 0xE0:  // analog pin
    case 0xA0:
    case 0xB0:
        return 2;
    case 0xC0:  // report analog / digital toggles
    case 0xD0:
        return 1;
    default:
        break;
    }
    switch (command) {
    case kVersion:
    case kSetPinMode:
        return 2;
    default:
        // Zero makes Feed drop the command and skip the data after it. The sysex start gets zero
        // too, so Feed tests for it first.
        return 0;
    }
}

}  // namespace

Bytes AskVersion() { return {kVersion}; }
Bytes AskFirmware() { return {kSysexStart, kFirmwareReport, kSysexEnd}; }

bool IsOurFirmware(const FirmwareReport& firmware, int major, int minor)
{
    // The minor version counts only when the majors are equal: 2.0 satisfies a request for 1.2,
    // while 1.1 does not.
    return firmware.name == "DorvaneFirmata" && (firmware.major > major || (firmware.major == major && firmware.minor >= minor));
}
Bytes AskCapabilities() { return {kSysexStart, kCapabilityQuery, kSysexEnd}; }

Bytes AskPinState(std::uint8_t pin) { return {kSysexStart, kPinStateQuery, Low7(pin), kSysexEnd}; }

Bytes SetPinMode(std::uint8_t pin, PinMode mode)
{
    return {kSetPinMode, Low7(pin), static_cast<std::uint8_t>(mode)};
}

Bytes DigitalPort(std::uint8_t port, std::uint8_t levels)
{
    // Seven levels fit the first data byte and pin 7 of the port travels alone in the second: port
    // 2 with levels 0x81 gives 0x92, 0x01, 0x01.
    return {static_cast<std::uint8_t>(kDigitalMessage | (port & 0x0F)), Low7(levels),
            static_cast<std::uint8_t>(levels >> 7)};
}

Bytes AnalogWrite(std::uint8_t pin, std::uint16_t value)
{
    // The short form has only the command's low nibble for the pin. Either form carries 14 bits of
    // value; higher bits are cut off.
    if (pin <= 15)
        return {static_cast<std::uint8_t>(kAnalogMessage | pin), Low7(value), Low7(value >> 7)};
    return {kSysexStart, kExtendedAnalog, Low7(pin), Low7(value), Low7(value >> 7), kSysexEnd};
}

Bytes ReportAnalog(std::uint8_t channel, bool on)
{
    return {static_cast<std::uint8_t>(kReportAnalog | (channel & 0x0F)), static_cast<std::uint8_t>(on ? 1 : 0)};
}

Bytes SamplingInterval(std::uint16_t ms)
{
    return {kSysexStart, kSamplingInterval, Low7(ms), Low7(ms >> 7), kSysexEnd};
}

Bytes ServoConfig(std::uint8_t pin, std::uint16_t minUs, std::uint16_t maxUs)
{
    return {kSysexStart, kServoConfig, Low7(pin), Low7(minUs), Low7(minUs >> 7), Low7(maxUs), Low7(maxUs >> 7), kSysexEnd};
}

Bytes I2cConfig(std::uint16_t readDelayUs)
{
    return {kSysexStart, kI2cConfig, Low7(readDelayUs), Low7(readDelayUs >> 7), kSysexEnd};
}

Bytes I2cRequestWrite(const I2cWrite& write)
{
    // Mode bits 3-4 clear: a write, with a 7-bit address.
    Bytes out{kSysexStart, kI2cRequest, Low7(write.address), 0x00};
    for (const std::uint8_t byte : write.data)
        out.insert(out.end(), {Low7(byte), Low7(byte >> 7)});
    out.push_back(kSysexEnd);
    return out;
}

Bytes SetStopWrites(std::span<const I2cWrite> writes)
{
    // The count sent for each write is of its real bytes, not of the 7-bit halves: address 0x40
    // with {0x00, 0x80} goes out as 40 02 00 00 00 01. An empty list still makes a complete
    // message, with no writes in it.
    Bytes out{kSysexStart, kFailsafe, kFailsafeStopWrites};
    for (const I2cWrite& write : writes) {
        out.insert(out.end(), {Low7(write.address), Low7(write.data.size())});
        for (const std::uint8_t byte : write.data)
            out.insert(out.end(), {Low7(byte), Low7(byte >> 7)});
    }
    out.push_back(kSysexEnd);
    return out;
}

Bytes ArmFailsafe(std::uint16_t timeoutMs, std::span<const PinValue> stop)
{
    // With an empty `stop` this is the short Arm: a timeout of 500 gives F0 0A 00 74 03 F7. Each
    // pair adds three bytes. The limit on pairs is not checked here, so the caller must keep to
    // it.
    Bytes out{kSysexStart, kFailsafe, kFailsafeArm, Low7(timeoutMs), Low7(timeoutMs >> 7)};
    for (const PinValue& pair : stop)
        out.insert(out.end(), {Low7(pair.pin), Low7(pair.value), Low7(pair.value >> 7)});
    out.push_back(kSysexEnd);
    return out;
}

Bytes ShiftOut(std::uint8_t latch, std::uint8_t clock, std::uint8_t data, std::uint8_t value)
{
    return {kSysexStart, kShiftOut, Low7(latch), Low7(clock), Low7(data), Low7(value), Low7(value >> 7), kSysexEnd};
}

bool Capabilities::Supports(std::uint8_t pin, PinMode mode) const
{
    // Pins past the end of the board's answer support nothing, and so does every pin of a
    // Capabilities still empty.
    if (pin >= pins.size())
        return false;
    return std::ranges::any_of(pins[pin], [mode](const Mode& m) { return m.mode == static_cast<std::uint8_t>(mode); });
}

void Parser::Feed(std::span<const std::uint8_t> bytes, std::vector<Reply>& replies)
{
    // The readings are parsed and thrown away. Parser state advances as in the other overload, so
    // calls to the two can be mixed on one stream.
    std::vector<AnalogReading> readings;
    Feed(bytes, replies, readings);
}

void Parser::Feed(std::span<const std::uint8_t> bytes, std::vector<Reply>& replies, std::vector<AnalogReading>& readings)
{
    const auto reading = [](std::optional<std::uint8_t> command) { return command && (*command & 0xF0) == kAnalogMessage; };
    readingsOnly_ = !bytes.empty();
    for (std::uint8_t byte : bytes) {
        // This must come before command_ changes below: the last data byte of a reading makes
        // Finish clear it, and would then look like stray data. A reading begun in an earlier Feed
        // still counts through command_.
        readingsOnly_ = readingsOnly_ && (byte & 0x80 ? reading(byte) : reading(command_));
        if (byte & 0x80) {
            // A command byte ends whatever was unfinished: that was noise.
            if (command_ == kSysexStart && byte == kSysexEnd) {
                Finish(replies, readings);
                continue;
            }
            // Whatever was being read is abandoned, even a sysex, so the parser finds its place
            // again at the next command byte. A stray sysex end also lands here and is skipped.
            command_ = byte;
            data_.clear();
            if (command_ != kSysexStart && DataLength(byte) == 0)
                command_.reset();  // a command we never read: skip it
            continue;
        }
        if (!command_)
            continue;  // data with no command before it
        data_.push_back(byte);
        if (*command_ == kSysexStart) {
            // Once over the limit, the rest of the sysex is skipped as data without a command,
            // until the next command byte.
            if (data_.size() > kMaxSysex)
                command_.reset();
        } else if (data_.size() == DataLength(*command_)) {
            // Channel messages have no end byte; their length alone completes them. Finish clears
            // command_, so data bytes after that need a new command byte to count.
            Finish(replies, readings);
        }
    }
}

void Parser::Finish(std::vector<Reply>& replies, std::vector<AnalogReading>& readings)
{
    const std::uint8_t command = *command_;
    // Cleared before decoding, so that each early return below leaves the parser outside a
    // message. data_ stays readable until the next command byte.
    command_.reset();
    if ((command & 0xF0) == kAnalogMessage) {
        readings.push_back({static_cast<std::uint8_t>(command & 0x0F), static_cast<std::uint16_t>(data_[0] | (data_[1] << 7))});
        return;
    }
    if (command == kVersion) {
        replies.emplace_back(std::in_place_type<VersionReport>, data_[0], data_[1]);
        return;
    }
    if (command != kSysexStart || data_.empty())
        return;  // input reports and other traffic: nothing a motor host needs
    const std::uint8_t id = data_[0];
    if (id == kFirmwareReport && data_.size() >= 3) {
        auto& report = std::get<FirmwareReport>(replies.emplace_back(std::in_place_type<FirmwareReport>, data_[1], data_[2]));
        // Each character comes as two 7-bit halves, low first; an odd byte at the end is ignored.
        for (std::size_t i = 3; i + 1 < data_.size(); i += 2)
            report.name.push_back(static_cast<char>(data_[i] | (data_[i + 1] << 7)));
    } else if (id == kPinStateResponse && data_.size() >= 3) {
        PinState state{data_[1], data_[2], 0};
        // The value comes 7 bits at a time, low first, in as many bytes as it needs.
        for (std::size_t i = 3; i < data_.size() && i < 3 + 4; ++i)
            state.value |= static_cast<std::uint32_t>(data_[i]) << (7 * (i - 3));
        replies.emplace_back(state);
    } else if (id == kFailsafe && data_.size() >= 4 && (data_.size() - 4) % 3 == 0 && data_[1] == kFailsafeHolds) {
        // The length test above asks for whole triples after the timeout, so two pairs need
        // exactly 10 bytes. An echo that lost a byte or two is thus dropped, not read with its
        // pairs out of step.
        FailsafeEcho echo{static_cast<std::uint16_t>(data_[2] | (data_[3] << 7)), {}};
        for (std::size_t i = 4; i + 2 < data_.size(); i += 3)
            echo.stop.push_back({data_[i], static_cast<std::uint16_t>(data_[i + 1] | (data_[i + 2] << 7))});
        replies.emplace_back(std::move(echo));
    } else if (id == kFailsafe && data_.size() == 4 && data_[1] == kFailsafeArm) {
        // An older firmware's answer: the timeout alone, in the short Arm's own form. It tells
        // no stop state, so it answers a short Arm at most.
        replies.emplace_back(FailsafeEcho{static_cast<std::uint16_t>(data_[2] | (data_[3] << 7)), {}});
    } else if (id == kFailsafe && data_.size() >= 2 && data_[1] == kFailsafeHoldsWrites) {
        StopWritesEcho echo;
        std::size_t i = 2;
        // Each round takes an address, a count and then twice that many bytes: after the two
        // leading bytes, 40 02 00 00 00 01 is one write of {0x00, 0x80}. No rounds at all is a
        // valid echo of no writes.
        while (i + 1 < data_.size()) {
            I2cWrite write{data_[i], {}};
            const std::size_t count = data_[i + 1];
            i += 2;
            for (std::size_t n = 0; n < count && i + 1 < data_.size(); ++n, i += 2)
                write.data.push_back(static_cast<std::uint8_t>(data_[i] | (data_[i + 1] << 7)));
            if (write.data.size() != count)
                return;  // cut short: no answer anyone sent
            echo.writes.push_back(std::move(write));
        }
        // A lone byte left over is an address without its count. The echo reaches `replies` only
        // after this test, so a damaged one is dropped whole.
        if (i != data_.size())
            return;
        replies.emplace_back(std::move(echo));
    } else if (id == kFailsafe && data_.size() == 2 && data_[1] == kFailsafeTripped) {
        replies.emplace_back(FailsafeTripped{});
    } else if (id == kCapabilityResponse) {
        auto& caps = std::get<Capabilities>(replies.emplace_back(std::in_place_type<Capabilities>));
        std::vector<Capabilities::Mode> pin;
        for (std::size_t i = 1; i < data_.size(); ++i) {
            if (data_[i] == kEndOfPin) {
                // A pin without modes is stored as an empty list, which keeps the index equal to
                // the pin number. Modes not closed by an end mark are dropped.
                caps.pins.push_back(std::move(pin));
                pin.clear();
            } else if (i + 1 < data_.size()) {
                pin.push_back({data_[i], data_[i + 1]});
                // Steps over the resolution, so the end mark is looked for only where a mode would
                // stand.
                ++i;
            }
        }
    }
}

}  // namespace dorvane::firmata
