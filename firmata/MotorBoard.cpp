/*
 * Turns motor commands into the bytes a Firmata board is sent, while keeping a model of what the
 * board then holds. Drivers write through a PinWrites object: analog values and messages join the
 * output bytes at once, while levels only change the model until SendChangedPorts compares it with
 * what was last sent. Commands therefore work in passes over the outputs, with a send between them
 * where one group of pins must change before the next. Setup starts the model afresh, and Restore
 * and SetUpStopped build on it. Tick carries the clock forward and finishes the pauses and ramps
 * that Turn and On began. Stops are worked out on a copy in StopBytes, which StopAll then repeats
 * on the model itself.
 */
#include "firmata/MotorBoard.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "firmata/Driver.h"

namespace dorvane::firmata {

namespace {

void Append(Bytes& out, const Bytes& message) { out.insert(out.end(), message.begin(), message.end()); }

// The duty ignores any pause or ramp, so this suits only an output that is off or runs at its
// plain level; SentDuty covers the others.
Drive DriveOf(const OutputState& state) { return {state.direction, state.on ? PowerDuty(state.power) : std::uint8_t{0}}; }

}  // namespace

// A driver's writes as the board sends them: analog values and messages into
// the bytes at once, levels into the ports' state until they are sent.
class MotorBoard::Writes final : public PinWrites {
public:
    Writes(MotorBoard& board, Bytes& out) : board_(board), out_(out) {}

    // Nothing reaches the bytes here, so an analog write made after a level still goes out ahead
    // of it unless SendChangedPorts is called in between.
    void Level(std::uint8_t pin, bool high) override { board_.SetLevel(pin, high); }
    void Analog(std::uint8_t pin, std::uint16_t value) override
    {
        Append(out_, AnalogWrite(pin, value));
        board_.analog_[pin] = value;
    }
    void Message(const Bytes& message) override { Append(out_, message); }
    void Shift(std::uint8_t bit, bool high) override { board_.SetShiftBit(bit, high); }

private:
    MotorBoard& board_;
    Bytes& out_;
};

std::uint8_t PowerDuty(std::int16_t level)
{
    // The steps are 191/7 apart, rounded: level 2 is 64 + 54.6, so 119.
    static constexpr std::array<std::uint8_t, kMaxPowerLevel + 1> kDuty{64, 91, 119, 146, 173, 200, 228, 255};
    // A negative level becomes a huge index in the cast, so at() throws for it just as for one
    // above the table.
    return kDuty.at(static_cast<std::size_t>(level));
}

std::vector<PinState> StopState(const BoardConfig& wiring)
{
    std::vector<PinState> power;
    std::vector<PinState> hold;
    for (const OutputPins& pins : wiring.outputs) {
        if (const OutputDriver* driver = DriverOf(pins.driver))
            driver->StopState(pins, power, hold);
    }
    for (const auto& pin : wiring.buttons) {
        if (pin)
            hold.push_back({*pin, static_cast<std::uint8_t>(PinMode::Output), 0});
    }
    // A pin that several outputs share is stopped once.
    std::vector<PinState> stop;
    // Going through the power group first means that a pin found in both groups keeps its power
    // entry, and the later one is dropped.
    for (const auto* group : {&power, &hold}) {
        for (const PinState& state : *group) {
            if (std::ranges::find(stop, state.pin, &PinState::pin) == stop.end())
                stop.push_back(state);
        }
    }
    return stop;
}

std::vector<PinValue> StopPairs(const BoardConfig& wiring)
{
    std::vector<PinValue> pairs;
    for (const PinState& pin : StopState(wiring))
        pairs.push_back({pin.pin, static_cast<std::uint16_t>(pin.value)});
    return pairs;
}

std::vector<I2cWrite> StopWrites(const BoardConfig& wiring)
{
    std::vector<I2cWrite> writes;
    for (const OutputPins& pins : wiring.outputs) {
        std::vector<I2cWrite> its;
        if (const OutputDriver* driver = DriverOf(pins.driver))
            driver->StopWrites(pins, its);
        // Two outputs on one chip may ask for the same write; only an identical one is dropped, so
        // differing writes to a chip all stay, in order.
        for (I2cWrite& write : its) {
            if (std::ranges::find(writes, write) == writes.end())
                writes.push_back(std::move(write));
        }
    }
    return writes;
}

MotorBoard::MotorBoard(BoardConfig config) : config_(std::move(config)), shiftPins_(ShiftRegisterOf(config_))
{
    for (std::size_t i = 0; i < kOutputCount; ++i)
        drivers_[i] = DriverOf(config_.outputs[i].driver);
}

void MotorBoard::Identified(const FirmwareReport& firmware)
{
    shiftMessage_ = IsOurFirmware(firmware, 1, 2);
}

// Pins are packed eight to a port, lowest pin in the lowest bit: pin 13 is bit 5 of port 1.
bool MotorBoard::Level(std::uint8_t pin) const { return (levels_[pin / 8] >> (pin % 8)) & 1; }

void MotorBoard::SetLevel(std::uint8_t pin, bool high)
{
    const auto bit = static_cast<std::uint8_t>(1U << (pin % 8));
    levels_[pin / 8] = high ? levels_[pin / 8] | bit : levels_[pin / 8] & ~bit;
}

void MotorBoard::SetShiftBit(std::uint8_t bit, bool high)
{
    const auto mask = static_cast<std::uint8_t>(1U << bit);
    shift_ = high ? shift_ | mask : shift_ & ~mask;
}

// Brings the board up to the model. Call it after a group of level changes that must arrive before
// the next group; changes made between two calls are merged, so a pin raised and lowered again in
// that time sends nothing.
void MotorBoard::SendChangedPorts(Bytes& out)
{
    for (std::size_t port = 0; port < kPorts; ++port) {
        if (levels_[port] != sent_[port])
            Append(out, DigitalPort(static_cast<std::uint8_t>(port), levels_[port]));
        sent_[port] = levels_[port];
    }
    // An empty shifted_ compares unequal to any byte, so the first call after a set-up shifts even
    // a 0.
    if (shiftPins_ && shifted_ != shift_) {
        ShiftOut(shift_, levels_, out);
        // ShiftOut has already sent the levels it changed in levels_; without this copy the next
        // call would send those ports again.
        sent_ = levels_;
        shifted_ = shift_;
    }
}

void MotorBoard::ShiftOut(std::uint8_t value, Levels& levels, Bytes& out) const
{
    const ShiftRegisterPins& pins = *shiftPins_;
    const auto set = [&levels](std::uint8_t pin, bool high) {
        const auto bit = static_cast<std::uint8_t>(1U << (pin % 8));
        levels[pin / 8] = high ? levels[pin / 8] | bit : levels[pin / 8] & ~bit;
    };
    // The single message leaves the three pins as the port messages below would: clock and latch
    // high, data at bit 0, the last bit shifted. The model has to follow, since a later port
    // message carries these pins too.
    if (shiftMessage_) {
        Append(out, firmata::ShiftOut(pins.latch, pins.clock, pins.data, value));
        set(pins.clock, true);
        set(pins.data, value & 1U);
        set(pins.latch, true);
        return;
    }
    // A port message sets all eight pins, so the neighbours' levels from `levels` go along
    // unchanged.
    const auto send = [&](std::uint8_t pin) { Append(out, DigitalPort(pin / 8, levels[pin / 8])); };
    bool data = false;
    // The highest bit goes first, and data is set while the clock is low, before the rising edge.
    // For 0xA0 that is 16 clock messages, 2 for the latch and 3 for data changes, plus one more if
    // data and latch are on different ports.
    for (int bit = 7; bit >= 0; --bit) {
        const bool high = (value >> bit) & 1U;
        set(pins.clock, false);
        send(pins.clock);
        set(pins.data, high);
        if (bit == 7) {
            // The latch falls with the first bit: it latches only once the last is in.
            set(pins.latch, false);
            send(pins.latch);
            // On a shared port the latch's message has already carried the data level.
            if (pins.data / 8 != pins.latch / 8)
                send(pins.data);
        } else if (high != data) {
            send(pins.data);
        }
        // Remembering the last bit saves a message when the next one is equal; the first bit is
        // sent whatever this held.
        data = high;
        set(pins.clock, true);
        send(pins.clock);
    }
    set(pins.latch, true);
    send(pins.latch);
}

// Clears the model before any driver writes to it, because the drivers' SetUp calls fill it again.
// The clock, the battery input and what Identified learned are kept.
Bytes MotorBoard::Setup()
{
    outputs_ = {};
    levels_ = {};
    analog_ = {};
    gentle_ = {};
    shift_ = 0;
    shifted_.reset();
    Bytes out;
    // Modes precede the drivers' writes in the bytes, so a pin is already in its mode when its
    // first value arrives.
    for (const PinUse& use : config_.uses)
        Append(out, SetPinMode(use.pin, use.mode));
    Writes writes(*this, out);
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (drivers_[i])
            drivers_[i]->SetUp(config_.outputs[i], writes);
    }
    // Every port that holds one of our pins goes out, so that button pins and
    // low levels are set too, whatever the board held before.
    sent_ = levels_;
    for (const PinUse& use : config_.uses) {
        // An inverted byte can't equal the original, so SendChangedPorts must send this port. It
        // is computed from levels_, so several pins on one port give the same result rather than
        // flipping it back.
        if (use.mode == PinMode::Output)
            sent_[use.pin / 8] = static_cast<std::uint8_t>(~levels_[use.pin / 8]);
    }
    SendChangedPorts(out);
    if (battery_) {
        Append(out, SetPinMode(battery_->pin, PinMode::Analog));
        Append(out, SamplingInterval(static_cast<std::uint16_t>(kBatterySampleEvery.count())));
        Append(out, ReportAnalog(battery_->channel, true));
    }
    return out;
}

Bytes MotorBoard::Restore()
{
    // Both copies must be taken before Setup, which wipes the originals.
    const auto wanted = outputs_;
    const auto levels = levels_;
    Bytes out = Setup();
    // Replays the state through the normal commands, one output at a time. Power and direction
    // come before On, so an output starts at its level and the right way round; being off while
    // turned, it gets no reversal pause, though a configured ramp runs again from 0.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Named one{};
        one[i] = true;
        Append(out, Power(one, wanted[i].power));
        if (wanted[i].direction == Turning::Backward)
            Append(out, Turn(one, Turning::Backward));
        if (wanted[i].on)
            Append(out, On(one));
    }
    // Only the button pins are taken from the old levels; the outputs' pins were rebuilt by the
    // commands above.
    for (const auto& pin : config_.buttons) {
        if (pin && (levels[*pin / 8] >> (*pin % 8) & 1U))
            SetLevel(*pin, true);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::SetUpStopped()
{
    // Setup resets the power levels along with the rest, so they are saved first.
    const auto before = outputs_;
    Bytes out = Setup();
    for (std::size_t i = 0; i < outputs_.size(); ++i)
        outputs_[i].power = before[i].power;
    return out;
}

std::vector<PinState> MotorBoard::Expected() const
{
    std::vector<PinState> expected;
    // Output pins report their level as 0 or 1; pins in other modes report the last analog value,
    // 0 if none was written since the set-up.
    for (const PinUse& use : config_.uses)
        expected.push_back({use.pin, static_cast<std::uint8_t>(use.mode),
                            use.mode == PinMode::Output ? std::uint32_t{Level(use.pin)} : std::uint32_t{analog_[use.pin]}});
    return expected;
}

// Reverses in passes: running outputs that need a pause are turned off, the others let go of their
// old direction, the ports go out, and only then is the new direction engaged. Outputs already
// turning that way are skipped throughout.
Bytes MotorBoard::Turn(const Named& outputs, Turning direction)
{
    Bytes out;
    Writes writes(*this, out);
    // A running output to reverse stops first; one that stands paused already only changes its mind.
    Named pausing{};
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || outputs_[i].direction == direction || !drivers_[i])
            continue;
        // The deadline stays as it was. With a 300 ms pause begun at 1000, another reversal at
        // 1100 only flips the stored direction, and the first Tick at 1300 or later resumes that
        // way.
        if (gentle_[i].pausedUntil) {
            pausing[i] = true;
        } else if (outputs_[i].on && config_.protection.reversalPause > Time{0}) {
            pausing[i] = true;
            // The driver gets the old direction and the duty now on the pins, so this must come
            // before gentle_ is set to paused, after which SentDuty gives 0.
            drivers_[i]->Off(config_.outputs[i], {outputs_[i].direction, SentDuty(i)}, writes);
            // Replacing the whole record also drops a ramp under way; a new one starts when the
            // pause ends.
            gentle_[i] = {now_ + config_.protection.reversalPause, std::nullopt, 0};
        }
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs[i] && outputs_[i].direction != direction && drivers_[i] && !pausing[i])
            drivers_[i]->LetGo(config_.outputs[i], {direction, SentDuty(i)}, writes);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i] || outputs_[i].direction == direction)
            continue;
        // The state changes even for a paused output or one without a driver. Resume later reads
        // the direction from here.
        outputs_[i].direction = direction;
        if (drivers_[i] && !pausing[i])
            drivers_[i]->Engage(config_.outputs[i], {direction, SentDuty(i)}, writes);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Forward(const Named& outputs) { return Turn(outputs, Turning::Forward); }

Bytes MotorBoard::Backward(const Named& outputs) { return Turn(outputs, Turning::Backward); }

// Starts outputs in stages: let go, engage, release, run, with the ports sent between them so the
// stages reach the board in that order. Outputs already on, paused ones included, are left alone.
Bytes MotorBoard::On(const Named& outputs)
{
    Bytes out;
    Writes writes(*this, out);
    // A turn asked for while a reversal paused, and stopped before it ended,
    // is made now: the pins were left as the pause found them.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs[i] && !outputs_[i].on && drivers_[i])
            drivers_[i]->LetGo(config_.outputs[i], {outputs_[i].direction, 0}, writes);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs[i] && !outputs_[i].on && drivers_[i])
            drivers_[i]->Engage(config_.outputs[i], {outputs_[i].direction, 0}, writes);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs[i] && !outputs_[i].on && drivers_[i])
            drivers_[i]->Release(config_.outputs[i], writes);
    }
    SendChangedPorts(out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        // `on` is set only in this last pass, since the passes above pick their outputs by its
        // still being false.
        if (!outputs[i] || std::exchange(outputs_[i].on, true))
            continue;
        // The ramp starts at now_, so SentDuty below gives 0 and the following Ticks raise it.
        if (config_.protection.ramp > Time{0})
            gentle_[i] = {std::nullopt, now_, 0};
        if (drivers_[i])
            drivers_[i]->Run(config_.outputs[i], {outputs_[i].direction, SentDuty(i)}, writes);
    }
    return out;
}

Bytes MotorBoard::Off(const Named& outputs)
{
    Bytes out;
    Writes writes(*this, out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        // An output already off is skipped, so repeating Off sends nothing for it.
        if (!outputs[i] || !std::exchange(outputs_[i].on, false))
            continue;
        // Ending the pause here keeps a later Tick from restarting the output.
        gentle_[i] = {};
        if (drivers_[i])
            drivers_[i]->Off(config_.outputs[i], DriveOf(outputs_[i]), writes);
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Power(const Named& outputs, std::int16_t level)
{
    // Checked before anything is touched, so a bad level leaves all outputs as they were.
    if (level < 0 || level > kMaxPowerLevel)
        throw std::out_of_range("power level " + std::to_string(level) + " is not 0 to " + std::to_string(kMaxPowerLevel));
    Bytes out;
    Writes writes(*this, out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        // The level is stored even when nothing is sent. An output halfway up its ramp at level 3
        // has duty 73; set to level 7, the next Tick at that point gives 127.
        if (!outputs[i] || std::exchange(outputs_[i].power, level) == level)
            continue;
        // A paused output takes the level when it turns, a ramping one on its way up.
        if (outputs_[i].on && drivers_[i] && !gentle_[i].pausedUntil && !gentle_[i].rampFrom)
            drivers_[i]->Run(config_.outputs[i], DriveOf(outputs_[i]), writes);
    }
    return out;
}

// Needs rampFrom to be set, as it is dereferenced unchecked. The duty grows linearly and is
// rounded down: 100 ms into a 400 ms ramp to 255 gives 63.
std::uint8_t MotorBoard::RampDuty(std::size_t output, Time now) const
{
    const std::uint8_t full = PowerDuty(outputs_[output].power);
    const Time ramp = config_.protection.ramp;
    const Time since = now - *gentle_[output].rampFrom;
    if (since >= ramp)
        return full;
    // A clock reading before the ramp's start counts as 0, which keeps the duty from going
    // negative.
    return static_cast<std::uint8_t>(full * std::max<Time::rep>(since.count(), 0) / ramp.count());
}

// Not a plain query: on a ramp it records the duty as sent, which Tick compares against to skip
// equal steps. Call it only for a duty that goes to the driver.
std::uint8_t MotorBoard::SentDuty(std::size_t output)
{
    const Gentle& gentle = gentle_[output];
    if (!outputs_[output].on || gentle.pausedUntil)
        return 0;
    if (!gentle.rampFrom)
        return PowerDuty(outputs_[output].power);
    gentle_[output].rampDuty = RampDuty(output, now_);
    // Rounding down keeps the duty below full until the ramp's time is up, so the ramp can't end
    // early. Once it is cleared, Power sends new levels directly again.
    if (gentle_[output].rampDuty == PowerDuty(outputs_[output].power))
        gentle_[output].rampFrom.reset();
    return gentle_[output].rampDuty;
}

// The same stages as On, for one output whose `on` is already true. It needs a driver, and the
// pause must be cleared beforehand or SentDuty would give 0.
void MotorBoard::Resume(std::size_t output, Writes& writes, Bytes& out)
{
    const OutputPins& pins = config_.outputs[output];
    const Turning direction = outputs_[output].direction;
    drivers_[output]->LetGo(pins, {direction, 0}, writes);
    SendChangedPorts(out);
    drivers_[output]->Engage(pins, {direction, 0}, writes);
    SendChangedPorts(out);
    drivers_[output]->Release(pins, writes);
    SendChangedPorts(out);
    drivers_[output]->Run(pins, {direction, SentDuty(output)}, writes);
}

Bytes MotorBoard::Tick(Time now)
{
    // Set before the loop, because SentDuty reads now_ rather than the argument.
    now_ = now;
    Bytes out;
    Writes writes(*this, out);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Gentle& gentle = gentle_[i];
        if (!drivers_[i] || !outputs_[i].on)
            continue;
        if (gentle.pausedUntil && now >= *gentle.pausedUntil) {
            // A turn is a start from standing: it ramps from where the pause ended.
            const Time ended = *gentle.pausedUntil;
            // Clearing the record erases pausedUntil, hence the copy above. Ramping from the
            // pause's end makes up for a late Tick: ended at 1300 and noticed at 1350, a 500 ms
            // ramp to 255 starts at 25.
            gentle = {};
            if (config_.protection.ramp > Time{0})
                gentle.rampFrom = ended;
            Resume(i, writes, out);
        } else if (gentle.rampFrom && RampDuty(i, now) != gentle.rampDuty) {
            // Reached only when the rounded duty has moved since the last send, so frequent Ticks
            // don't repeat the same value.
            drivers_[i]->Run(config_.outputs[i], {outputs_[i].direction, SentDuty(i)}, writes);
        }
    }
    SendChangedPorts(out);
    return out;
}

Bytes MotorBoard::Button(std::int16_t button)
{
    Bytes out;
    // Buttons count from 1, so button 1 is entry 0 of the table; a number outside the range yields
    // no bytes.
    if (button < 1 || button > kButtonCount)
        return out;
    if (const auto pin = config_.buttons[button - 1]) {
        SetLevel(*pin, !Level(*pin));
        SendChangedPorts(out);
    }
    return out;
}

Bytes MotorBoard::StopBytes() const
{
    // The stop's writes on a copy of the levels: every port with a level the
    // stop sets goes out, whatever was sent before.
    class StopWrites final : public PinWrites {
    public:
        // Levels and shift byte are taken by value, so the drivers' stop writes leave the board's
        // own state alone and StopBytes can be const.
        StopWrites(Levels levels, std::uint8_t shift, Bytes& out) : levels_(levels), shift_(shift), out_(out) {}

        void Level(std::uint8_t pin, bool high) override
        {
            const auto bit = static_cast<std::uint8_t>(1U << (pin % 8));
            levels_[pin / 8] = high ? levels_[pin / 8] | bit : levels_[pin / 8] & ~bit;
            // Marks the port even if the level didn't change, since the real pin may differ from
            // the model.
            resend_[pin / 8] = true;
        }
        void Analog(std::uint8_t pin, std::uint16_t value) override { Append(out_, AnalogWrite(pin, value)); }
        void Message(const Bytes& message) override { Append(out_, message); }
        void Shift(std::uint8_t bit, bool high) override
        {
            const auto mask = static_cast<std::uint8_t>(1U << bit);
            shift_ = high ? shift_ | mask : shift_ & ~mask;
        }

        Levels levels_;
        std::uint8_t shift_;
        std::array<bool, kPorts> resend_{};
        Bytes& out_;
    };
    Bytes out;
    StopWrites writes(levels_, shift_, out);
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (drivers_[i])
            drivers_[i]->Stop(config_.outputs[i], writes);
    }
    // A horn or a relay on a button's pin is stopped too.
    for (const auto& pin : config_.buttons) {
        if (pin)
            writes.Level(*pin, false);
    }
    // Analog values and messages are already in the bytes by now, so the port levels follow them.
    // Ports with changes not yet sent go out as well.
    for (std::size_t port = 0; port < kPorts; ++port) {
        if (writes.resend_[port] || writes.levels_[port] != sent_[port])
            Append(out, DigitalPort(static_cast<std::uint8_t>(port), writes.levels_[port]));
    }
    // The register's byte goes out whole, whatever was shifted before.
    if (shiftPins_)
        ShiftOut(writes.shift_, writes.levels_, out);
    return out;
}

Bytes MotorBoard::StopAll()
{
    // Must come first: it compares with sent_ and starts from the levels as they were before the
    // stop.
    Bytes out = StopBytes();
    // What those bytes leave on the board, kept as sent.
    Bytes ignored;
    Writes writes(*this, ignored);
    gentle_ = {};
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        // Direction and power stay, so a later On starts the output with both as they were.
        outputs_[i].on = false;
        if (drivers_[i])
            drivers_[i]->Stop(config_.outputs[i], writes);
    }
    for (const auto& pin : config_.buttons) {
        if (pin)
            SetLevel(*pin, false);
    }
    if (shiftPins_) {
        // Run only for its effect on levels_, which must end with the clock, data and latch pins
        // where the shifting left them.
        ShiftOut(shift_, levels_, ignored);
        shifted_ = shift_;
    }
    // StopBytes sent each port that was set or differed, so model and board agree and the next
    // command sends only its own changes.
    sent_ = levels_;
    return out;
}

}  // namespace dorvane::firmata
