#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "firmata/Messages.h"
#include "firmata/RestartLoop.h"

namespace dorvane::firmata {

// Every timing rule of a link to a board, from its set-up to its loss and
// its return: what to ask and when, when silence loses it, when a board
// restarted behind it, when restarts are a loop that keeps the motors
// stopped, when to try a lost link again, and what a board that answers
// again is sent. Bytes and events in, what to send and what happened out;
// no I/O and no clock: the time is the caller's, passed in.
//
// StandardFirmata announces its version and firmware unasked when it starts;
// a host asks only for the version while the link is open, so a firmware
// report means the board restarted behind the link (a brown-out, the reset
// button, a shaken plug) and lost its pin modes and levels. Answers to the
// handshake's questions may still arrive after the link opened, though: after
// every set-up, once the link has gone quiet, the board is asked for the
// state of every pin it drives, and firmware reports heard before those
// answers are late answers. The board is asked so again every few seconds.
// What it answers is checked against what it was sent: a pin whose mode is
// gone means a restart unseen; a level that differs, bytes the board lost
// (its receive buffer overflows while it answers a burst of questions). Either
// way the board is set up again and brought to what it was sent, never believed.
//
// Every set-up is followed by an Arm of the board's failsafe (our own
// firmware's; StandardFirmata ignores it). A board not known to have one is
// first asked with an Arm that carries no stop state, short enough for any
// Firmata's buffer; its echo brings the Arm with the stop state. The board
// echoes what it armed, the timeout and the stop state, so an echo is matched
// by its content to the last Arm sent: radios lose and repeat bytes, and a
// count of echoes due would take a later echo for an earlier Arm's. A board
// that echoed the whole Arm has a failsafe. Until one is known to have none,
// it may be armed, and hears a question at least every quarter of the
// timeout. A doubt (the last Arm's echo missing past kFailsafeEchoWait, an
// echo of something not asked, a trip while not known armed) sends the Arm
// again, whole once the board is known to speak of its failsafe, up to
// kArmTries times; then the failsafe is taken for None. A board that never
// echoed has none and hears what a StandardFirmata board always heard; one
// that echoed but never as asked is disarmed rather than left armed with a
// stop state nobody asked for. A board whose failsafe stopped it says so
// unasked: it is set up stopped, and held so until a command changes an
// output, as after a loss. Its report may be lost too: care steps held up past
// the timeout check the board at once, and a check that then finds the stop
// state where other levels were sent is taken for such a stop, never for lost
// bytes to send again. A restart starts the exchange afresh.
class LinkMachine {
public:
    using Time = std::chrono::milliseconds;

    // A serial device stays there while its board boots; a network peer that
    // falls silent is out of range or its bridge is down.
    enum class Kind { Device, Network };

    // How often the board is asked for its version.
    static constexpr Time kAskEvery{1000};
    // Nothing heard for this long, the board is shown silent, and a network board is lost.
    static constexpr Time kSilent{2000};
    // A board behind a device that stays open may be booting: a reset, or a
    // slow bootloader (a Leonardo's waits 8 s), keeps it silent up to 10 s.
    static constexpr Time kBootLongest{10000};
    static constexpr Time kDeviceSilenceLoses = kBootLongest + kSilent;
    // A check goes out once nothing has come for this long: a board busy
    // answering is not given more to answer.
    static constexpr Time kQuietBeforeCheck{100};
    // How often an open link's board is checked.
    static constexpr Time kCheckEvery{5000};
    // A check whose answers have not all come by then is asked again: its
    // questions were lost to a restart.
    static constexpr Time kCheckAgain{2000};
    // A lost link is tried again at once, then an attempt at most this often.
    static constexpr Time kReconnectEvery{1000};
    // An Arm not echoed by then is in doubt: sent again, up to kArmTries Arms in all.
    static constexpr Time kFailsafeEchoWait{1000};
    static constexpr int kArmTries = 3;
    static constexpr Time kDefaultFailsafeTimeout{500};

    // What is known of the board's failsafe.
    enum class Failsafe {
        Unknown,  // asked; no echo of the whole Arm yet
        Armed,  // it echoed the whole Arm: it stops itself after that much silence
        None,  // no echo as asked within the tries: no failsafe
    };

    // The failsafe's timeout and the stop state it is armed with, as the wiring gives them,
    // with the I2C writes that stop what no pin holds. Those go out before each whole Arm, and
    // the board counts as armed once it answered them as sent before it echoed the Arm: a
    // board that does not hold them is tried as one that misread its Arm.
    explicit LinkMachine(Time failsafeTimeout = kDefaultFailsafeTimeout, std::vector<PinValue> stop = {},
                         std::vector<I2cWrite> stopWrites = {});

    // What the board is to be sent before anything else.
    enum class SetUp {
        None,
        Restore,  // set up again and brought to every output and button pin as the program sent them
        Stopped,  // set up again, every output stopped and every button pin low
    };

    struct Step {
        SetUp setUp = SetUp::None;
        bool restarted = false;  // a restart behind the open link
        bool bytesLost = false;  // the board holds levels other than it was sent
        bool restartLoop = false;  // the restart closed a loop: tell the user once
        bool lost = false;  // the board fell silent: release the port, tell the user once
        bool tripped = false;  // the board's failsafe stopped it: tell the user once
    };

    // A link opened on a board that was just set up: found by a search
    // (fresh: nothing of an earlier link counts) or come back after a loss.
    // Returns the Arm that follows the set-up.
    Bytes Opened(Time now, Kind kind, bool fresh);
    // The board was just sent a set-up: it is checked once the link is quiet.
    // Returns the Arm that follows it.
    Bytes SetUpSent(Time now);
    // The board's bytes as they come, in pieces of any size, heard at `now`.
    // Analog readings come unasked, every sampling interval: bytes that hold
    // nothing else answer no question, keep no link alive and make no board busy.
    Step Heard(Time now, std::span<const std::uint8_t> bytes);
    // The analog readings the last Heard completed, in order.
    const std::vector<AnalogReading>& readings() const { return readings_; }
    // What time alone brings: the questions due, appended to `send`, and a
    // silence that loses the link. `expectedNow` is what the board holds once
    // it read everything sent so far, for a check that goes out now.
    Step Tick(Time now, std::span<const PinState> expectedNow, Bytes& send);
    // Whether a check is waiting for its answers.
    bool checking() const { return !expected_.empty(); }
    // The link failed (a write, a vanished device) or was found silent: it is
    // tried again at once.
    void Lost(Time now);
    // Whether a reconnect attempt is due at `now`. An attempt that ended
    // without a board is followed by the next kReconnectEvery after it
    // started, or at once after one that waited longer: a board that returns
    // while none is under way waits no more than that.
    bool AttemptDue(Time now) const { return state_ == State::Lost && now >= nextAttempt_; }
    void AttemptStarted(Time now) { attemptStarted_ = now; }
    void AttemptEnded(Time now) { nextAttempt_ = std::max(now, attemptStarted_ + kReconnectEvery); }
    // A lost board answered again: it comes back stopped, and stays so until a
    // command changes an output.
    SetUp Comeback();
    void Closed();

    // Set from a restart loop or a comeback until a command changes an output.
    bool held() const { return held_; }
    void CommandChanged() { held_ = false; }
    // The outputs were stopped on the host's side (the computer is about to
    // sleep): they stay so until a command changes an output.
    void Hold() { held_ = true; }
    // Nothing heard since this long before `now`, on an open link.
    std::optional<Time> SilentSince(Time now) const;
    // When the board was last heard, and since when a question waits for its answer, if one does.
    Time lastHeard() const { return lastHeard_; }
    std::optional<Time> unansweredSince() const { return unansweredSince_; }
    // The version questions the care sent whose answers have not come: a
    // question sent after them is answered only after theirs.
    int versionsAwaited() const { return versionsAwaited_; }
    // The board named itself as firmware with a failsafe (ours, 1.1 and later):
    // its Arm is never given up on, since only lost bytes can have failed a
    // round of tries; the next round follows at once. Kept until set again.
    void NamedWithFailsafe(bool named) { namedWithFailsafe_ = named; }
    // Their answers were read past the machine (a stop waited for its own).
    void VersionsTaken() { versionsAwaited_ = 0; }
    bool open() const { return state_ == State::Open; }
    Kind kind() const { return kind_; }
    bool lost() const { return state_ == State::Lost; }
    Failsafe failsafe() const { return failsafe_; }
    // An Arm was sent and the board is not known to hold none: it may stop itself.
    bool mayBeArmed() const { return mayBeArmed_; }
    Time failsafeTimeout() const { return failsafeTimeout_; }
    // How often an armed board is asked its version: a quarter of the
    // timeout, less a care step's period, so that a step that comes a little
    // late still feeds it in time.
    Time keepAliveEvery() const;

private:
    enum class State { Closed, Open, Lost };

    void HearCheck(Time now, const PinState& answer, Step& step);
    Bytes Check(Time now, std::span<const PinState> expected);
    Step Restart(Time now);
    Bytes Arm(Time now, bool withStopState);
    Bytes Disarm(Time now);
    void HearEcho(const FailsafeEcho& echo);
    // Whether a whole Arm carries anything beyond the short one's timeout.
    bool HasStop() const { return !stop_.empty() || !stopWrites_.empty(); }
    void Tripped(Step& step);
    void Doubt();
    void ForgetFailsafe();

    State state_ = State::Closed;
    Kind kind_ = Kind::Device;
    Parser parser_;
    std::vector<Reply> replies_;
    std::vector<AnalogReading> readings_;
    Time lastHeard_{0};
    Time lastAsked_{0};
    std::optional<Time> unansweredSince_;
    int versionsAwaited_ = 0;
    bool namedWithFailsafe_ = false;
    // The pin states the last check expects, and which of them are still to be answered.
    std::vector<PinState> expected_;
    std::vector<bool> answered_;
    bool levelsDiffer_ = false;
    bool stopHeld_ = true;  // every pin answered so far holds its value of the failsafe's stop state
    Time checkSent_{0};
    bool checkDue_ = false;
    Time lastChecked_{0};
    // Until the first check after the link opened is answered, firmware
    // reports are late answers to the handshake.
    bool lateAnswers_ = false;
    RestartLoop restarts_;
    bool held_ = false;
    Time nextAttempt_{0};
    Time attemptStarted_{0};
    // When something other than the answer to a version question came last: a
    // check waits for that to be quiet, not for the keepalive's answers.
    Time lastBusy_{0};
    // A trip while a check waits for its answers changed the levels it asked about.
    bool judgeLevels_ = true;
    Time lastTick_{0};
    // A step came later than the failsafe's timeout since the last check was answered: the board may have stopped itself.
    bool heldUp_ = false;

    Time failsafeTimeout_;
    std::vector<PinValue> stop_;
    std::vector<I2cWrite> stopWrites_;
    bool writesHeld_ = false;  // answered as sent since the last whole Arm went out
    Failsafe failsafe_ = Failsafe::Unknown;
    // What an Arm asked the board to hold, as its echo says what it holds.
    struct Armed {
        std::uint16_t timeoutMs = 0;
        bool whole = false;  // with the stop state; the short Arm has none
        friend bool operator==(const Armed&, const Armed&) = default;
    };
    // The last Arm sent, until its echo comes; earlier Arms are read before it.
    std::optional<Armed> asked_;
    Time armSent_{0};
    // What the board last echoed as asked: an echo of anything else is a doubt.
    std::optional<Armed> holds_;
    int tries_ = 0;  // Arms sent since one was echoed as asked
    bool speaks_ = false;  // it echoed or tripped: the whole Arm is safe to send it
    bool wholeDue_ = false;  // the short Arm was echoed: the whole one goes out next
    bool armAgain_ = false;  // a doubt: the Arm goes out again with the next step
    bool mayBeArmed_ = false;
};

}  // namespace dorvane::firmata
