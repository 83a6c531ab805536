#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/BrickOutputs.h"
#include "firmata/BoardConfig.h"
#include "firmata/Driver.h"
#include "firmata/Messages.h"

namespace dorvane::firmata {

// The PWM duty (0-255) of a power level 0-7: a straight line from 64, about
// where a small geared motor behind an L298 starts to turn, so level 0 still
// creeps, up to full duty at 7.
std::uint8_t PowerDuty(std::int16_t level);

// Every pin of the wiring as a stop leaves it, with its mode, in the order to
// apply them: what stops each output's power first (its driver's stop state),
// then what holds each bridge stopped, then every button pin low; a pin shared
// by outputs once. What a board's failsafe is armed with, and what any stop
// that must stand for the program (its guardian, a suspend) may send.
std::vector<PinState> StopState(const BoardConfig& wiring);
// The same as the failsafe's pin and value pairs.
std::vector<PinValue> StopPairs(const BoardConfig& wiring);
// The I2C writes a failsafe makes beside those pins, each chip's once.
std::vector<I2cWrite> StopWrites(const BoardConfig& wiring);

// What each brick command means on the board's pins, as the bytes to send; it
// keeps the outputs' state and every port's 8 levels, since the port message
// is the only digital write the oldest sketches know. That state is exactly
// what was sent since the last set-up, never a belief carried over from before.
//
// Each output's pins are its driver's (firmata/Driver.h): what its direction,
// on and power mean there. An output with no pins changes its state and sends nothing.
// A shift register the outputs share (a motor shield's) is kept as its byte,
// shifted out where the changed ports go out: by port messages on its pins,
// or in one message to a firmware that takes it.
//
// The wiring's protection runs on the link's clock, which Tick moves: an
// output reversed while running is turned off for the reversal pause and
// turns the other way when a Tick finds it over; a start raises the duty from
// 0 to its level over the ramp, a step each Tick. The state says what the
// commands asked at once; only the pins wait. No stop ever does: Off, StopAll
// and a set-up end any pause or ramp of what they stop.
class MotorBoard {
public:
    using Named = std::array<bool, kOutputCount>;
    using Time = std::chrono::milliseconds;

    explicit MotorBoard(BoardConfig config);

    // What the board said it runs, for what its firmware offers beyond
    // StandardFirmata: our own from 1.2 takes a shift register's byte in one
    // message. Until told, and for any other, only what StandardFirmata does.
    void Identified(const FirmwareReport& firmware);

    // Pin modes, then every output stopped and set forward, every button pin
    // low, and the battery's reports on; the state starts over as a brick's
    // does at power-up.
    Bytes Setup();
    Bytes Forward(const Named& outputs);
    Bytes Backward(const Named& outputs);
    Bytes On(const Named& outputs);
    Bytes Off(const Named& outputs);
    // `level` is 0 to kMaxPowerLevel: the brick checks the program's level before it
    // comes here; any other is std::out_of_range and changes nothing.
    Bytes Power(const Named& outputs, std::int16_t level);
    // The board's clock moved to `now`: the bytes of what the protection made
    // due by then. The commands that follow happen at `now`.
    Bytes Tick(Time now);
    // Toggles the button's pin; nothing for a button without one.
    Bytes Button(std::int16_t button);
    // For a board that restarted: its pin modes set again, and every output and
    // button pin brought back to the state the commands so far left it in.
    Bytes Restore();
    // For a board that comes back after a lost link or keeps restarting: its
    // pin modes set again, every output stopped and set forward, every button
    // pin low. Only the outputs' power levels are kept, as settings the next
    // On uses: no output runs again before a command starts it.
    Bytes SetUpStopped();
    // Every output with pins to PWM 0 and brake on, every button pin low,
    // whatever the state says.
    Bytes StopAll();
    // What StopAll would send now, the state left as it is: the stop a guardian
    // keeps, whose port messages carry the other pins' levels as they stand.
    Bytes StopBytes() const;

    // Sets an output's power level without sending it: the level the next
    // On uses, for a board that cannot be reached now.
    void KeepPower(std::size_t output, std::int16_t level) { outputs_.at(output).power = level; }
    // Every pin the wiring uses, with the mode and value the board holds for
    // it once it has read what this board sent so far.
    std::vector<PinState> Expected() const;

    // The input the wiring's battery is on, once a board said which: each
    // set-up then turns on its reports.
    void SetBatteryInput(std::optional<AnalogInput> input) { battery_ = input; }
    const std::optional<AnalogInput>& batteryInput() const { return battery_; }

    const BoardConfig& config() const { return config_; }
    const OutputState& output(std::size_t index) const { return outputs_.at(index); }
    // The level this board last sent to a digital pin.
    bool Level(std::uint8_t pin) const;

private:
    class Writes;

    // An output's protection under way.
    struct Gentle {
        std::optional<Time> pausedUntil;  // turned off to reverse, until then
        std::optional<Time> rampFrom;  // its start's ramp began then
        std::uint8_t rampDuty = 0;  // the duty the ramp last sent
    };
    // The duty an output on its ramp has at `now`.
    std::uint8_t RampDuty(std::size_t output, Time now) const;
    // The duty to send an output now: 0 while off or paused, its ramp's, else its level's.
    // A ramp that reached the level ends.
    std::uint8_t SentDuty(std::size_t output);
    // Brings a running output's pins to its state at `now`, from off: the end of a pause.
    void Resume(std::size_t output, Writes& writes, Bytes& out);

    static constexpr std::size_t kPorts = (kMaxPin + 1) / 8;
    using Levels = std::array<std::uint8_t, kPorts>;

    Bytes Turn(const Named& outputs, Turning direction);
    void SetLevel(std::uint8_t pin, bool high);
    void SetShiftBit(std::uint8_t bit, bool high);
    // Port messages for every port whose levels differ from what was last sent,
    // then the shift register's byte if it differs from what was last shifted.
    void SendChangedPorts(Bytes& out);
    // The messages that shift `value` out on the board whose levels are
    // `levels`, which they leave as the board then holds them. Every step of
    // it is sent, whatever the levels were believed to be before.
    void ShiftOut(std::uint8_t value, Levels& levels, Bytes& out) const;

    BoardConfig config_;
    std::array<const OutputDriver*, kOutputCount> drivers_{};  // nullptr: no pins
    std::array<OutputState, kOutputCount> outputs_{};
    Levels levels_{};
    Levels sent_{};
    std::optional<ShiftRegisterPins> shiftPins_;
    std::uint8_t shift_ = 0;
    std::optional<std::uint8_t> shifted_;  // the byte last shifted out; none: not since the set-up
    bool shiftMessage_ = false;
    // The analog value (a PWM duty, a servo's pulse) last sent to each pin.
    std::array<std::uint16_t, kMaxPin + 1> analog_{};
    std::array<Gentle, kOutputCount> gentle_{};
    Time now_{0};
    std::optional<AnalogInput> battery_;
};

}  // namespace dorvane::firmata
