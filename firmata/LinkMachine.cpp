#include "firmata/LinkMachine.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/LinkCare.h"

namespace dorvane::firmata {

namespace {

void Merge(LinkMachine::Step& into, const LinkMachine::Step& step)
{
    if (step.setUp == LinkMachine::SetUp::Stopped || into.setUp == LinkMachine::SetUp::None)
        into.setUp = step.setUp == LinkMachine::SetUp::None ? into.setUp : step.setUp;
    into.restarted = into.restarted || step.restarted;
    into.restartLoop = into.restartLoop || step.restartLoop;
    into.lost = into.lost || step.lost;
    into.tripped = into.tripped || step.tripped;
}

}  // namespace

LinkMachine::LinkMachine(Time failsafeTimeout, std::vector<PinValue> stop, std::vector<I2cWrite> stopWrites)
    : failsafeTimeout_(failsafeTimeout), stop_(std::move(stop)), stopWrites_(std::move(stopWrites))
{
}

LinkMachine::Time LinkMachine::keepAliveEvery() const
{
    return std::max(Time{0}, failsafeTimeout_ / 4 - LinkCare::kCareEvery);
}

Bytes LinkMachine::Arm(Time now, bool withStopState)
{
    ++tries_;
    wholeDue_ = false;
    armAgain_ = false;
    mayBeArmed_ = true;
    armSent_ = now;
    const auto timeout = static_cast<std::uint16_t>(failsafeTimeout_.count());
    asked_ = Armed{timeout, withStopState && HasStop()};
    Bytes out;
    if (asked_->whole && !stopWrites_.empty()) {
        writesHeld_ = false;
        out = SetStopWrites(stopWrites_);
    }
    const Bytes arm = ArmFailsafe(timeout, asked_->whole ? std::span<const PinValue>(stop_) : std::span<const PinValue>());
    out.insert(out.end(), arm.begin(), arm.end());
    return out;
}

Bytes LinkMachine::Disarm(Time now)
{
    armSent_ = now;
    asked_ = Armed{};
    return ArmFailsafe(0, {});
}

void LinkMachine::HearEcho(const FailsafeEcho& echo)
{
    speaks_ = true;
    // The board answers in order: the handshake's late answers came before it.
    lateAnswers_ = false;
    // What it holds, as this link arms it; none: a stop state nobody asked for.
    std::optional<Armed> heard;
    if (echo.stop.empty() || echo.stop == stop_) {
        // Whole: every pin of the stop state, and the writes, answered just before.
        const bool pins = stop_.empty() || !echo.stop.empty();
        heard = Armed{echo.timeoutMs, HasStop() && pins && (stopWrites_.empty() || writesHeld_)};
    }
    if (heard && heard == asked_) {
        holds_ = std::exchange(asked_, std::nullopt);
        tries_ = 0;
        if (heard->timeoutMs == 0) {
            // Disarmed as asked.
            failsafe_ = Failsafe::None;
            mayBeArmed_ = false;
        } else if (!heard->whole && HasStop()) {
            wholeDue_ = true;
        } else {
            failsafe_ = Failsafe::Armed;
        }
        return;
    }
    // With an Arm still to be echoed, this answers an earlier one, maybe read
    // wrong: the last Arm's echo, or its absence, tells.
    if (asked_ || (heard && heard == holds_))
        return;
    // The board holds something other than it last said: an Arm read wrong
    // after the echo taken for its own, a refusal, or an echo come after the tries.
    Doubt();
}

void LinkMachine::Doubt()
{
    mayBeArmed_ = true;
    armAgain_ = true;
    // Known either way before, it is tried afresh; a doubt while asking uses up a try.
    if (failsafe_ != Failsafe::Unknown) {
        failsafe_ = Failsafe::Unknown;
        tries_ = 0;
    }
}

void LinkMachine::ForgetFailsafe()
{
    failsafe_ = Failsafe::Unknown;
    writesHeld_ = false;
    asked_.reset();
    holds_.reset();
    tries_ = 0;
    speaks_ = false;
    wholeDue_ = false;
    armAgain_ = false;
    mayBeArmed_ = false;
}

Bytes LinkMachine::Opened(Time now, Kind kind, bool fresh)
{
    state_ = State::Open;
    kind_ = kind;
    parser_ = {};
    lastHeard_ = now;
    lastAsked_ = now;
    lastTick_ = now;
    heldUp_ = false;
    unansweredSince_.reset();
    versionsAwaited_ = 0;
    expected_.clear();
    answered_.clear();
    lateAnswers_ = true;
    checkDue_ = true;
    lastChecked_ = now;
    lastBusy_ = now;
    if (fresh) {
        restarts_.Clear();
        held_ = false;
    }
    // Found or come back, it may be another board with another firmware.
    ForgetFailsafe();
    return Arm(now, false);
}

Bytes LinkMachine::SetUpSent(Time now)
{
    // Answers still to come for an earlier check come first, and are checked
    // against what that check expected; the new one follows once they are in.
    checkDue_ = true;
    // A board known to have none, or disarmed for good, hears no more of it.
    if (failsafe_ == Failsafe::None)
        return {};
    // A board that spoke of its failsafe is armed whole at once; any other is asked short again.
    return Arm(now, speaks_);
}

Bytes LinkMachine::Check(Time now, std::span<const PinState> expected)
{
    expected_.assign(expected.begin(), expected.end());
    answered_.assign(expected_.size(), false);
    levelsDiffer_ = false;
    stopHeld_ = true;
    judgeLevels_ = true;
    checkSent_ = now;
    checkDue_ = false;
    Bytes questions;
    for (const PinState& pin : expected_) {
        const Bytes ask = AskPinState(pin.pin);
        questions.insert(questions.end(), ask.begin(), ask.end());
    }
    // With no pin to ask about, nothing can close the late answers' window; a
    // board that drives no pin has nothing a restart could leave wrong either.
    if (expected_.empty()) {
        lateAnswers_ = false;
        lastChecked_ = now;
    }
    return questions;
}

LinkMachine::Step LinkMachine::Heard(Time now, std::span<const std::uint8_t> bytes)
{
    Step step;
    readings_.clear();
    if (state_ != State::Open || bytes.empty())
        return step;
    replies_.clear();
    parser_.Feed(bytes, replies_, readings_);
    // A board that reports but never answers may not hear the program at all.
    if (parser_.readingsOnly())
        return step;
    lastHeard_ = now;
    unansweredSince_.reset();
    bool versionsOnly = !parser_.inMessage();
    for (const Reply& reply : replies_) {
        versionsOnly = versionsOnly && std::holds_alternative<VersionReport>(reply);
        if (std::holds_alternative<VersionReport>(reply) && versionsAwaited_ > 0)
            --versionsAwaited_;
        if (std::holds_alternative<FirmwareReport>(reply) && !lateAnswers_) {
            Merge(step, Restart(now));
        } else if (const auto* pin = std::get_if<PinState>(&reply)) {
            HearCheck(now, *pin, step);
        } else if (const auto* echo = std::get_if<FailsafeEcho>(&reply)) {
            HearEcho(*echo);
        } else if (const auto* writes = std::get_if<StopWritesEcho>(&reply)) {
            writesHeld_ = !stopWrites_.empty() && writes->writes == stopWrites_;
        } else if (std::holds_alternative<FailsafeTripped>(reply)) {
            Tripped(step);
        }
    }
    if (!versionsOnly || replies_.empty())
        lastBusy_ = now;
    return step;
}

void LinkMachine::Tripped(Step& step)
{
    // The board stopped itself: whatever a check in flight still
    // finds, its levels are the stop state's, not what was sent.
    judgeLevels_ = false;
    // Armed, though not known so: the set-up that follows arms it whole, tried afresh.
    speaks_ = true;
    mayBeArmed_ = true;
    if (failsafe_ != Failsafe::Armed) {
        failsafe_ = Failsafe::Unknown;
        tries_ = 0;
    }
    held_ = true;
    Merge(step, Step{.setUp = SetUp::Stopped, .tripped = true});
}

void LinkMachine::HearCheck(Time now, const PinState& answer, Step& step)
{
    for (std::size_t i = 0; i < expected_.size(); ++i) {
        if (answered_[i] || expected_[i].pin != answer.pin)
            continue;
        if (expected_[i].mode != answer.mode) {
            // The board does not hold the modes it was set up with: it restarted.
            Merge(step, Restart(now));
            return;
        }
        // A level alone tells nothing yet: a later pin's mode may show a restart.
        levelsDiffer_ = levelsDiffer_ || (judgeLevels_ && expected_[i].value != answer.value);
        const auto stop = std::ranges::find(stop_, answer.pin, &PinValue::pin);
        stopHeld_ = stopHeld_ && (stop == stop_.end() || stop->value == answer.value);
        answered_[i] = true;
        if (std::ranges::all_of(answered_, [](bool done) { return done; })) {
            expected_.clear();
            answered_.clear();
            lateAnswers_ = false;
            lastChecked_ = now;
            const bool differ = std::exchange(levelsDiffer_, false);
            const bool heldUp = std::exchange(heldUp_, false);
            if (differ && heldUp && speaks_ && !stop_.empty() && stopHeld_) {
                // The failsafe's stop state where something else was sent, after the program
                // fell silent for the timeout: a stop whose report was lost. Sent again, the
                // old levels would start the motors.
                Tripped(step);
            } else if (differ) {
                // Bytes it never read: it is sent everything again.
                step.bytesLost = true;
                if (step.setUp == SetUp::None)
                    step.setUp = SetUp::Restore;
            }
        }
        return;
    }
}

LinkMachine::Step LinkMachine::Restart(Time now)
{
    Step step;
    step.restarted = true;
    // Whatever the last check still waited for was lost with the board's state,
    // and its failsafe with whatever Arm was in flight: asked afresh by the set-up that follows.
    ForgetFailsafe();
    expected_.clear();
    answered_.clear();
    lateAnswers_ = false;
    if (restarts_.Restarted(now)) {
        held_ = true;
        step.restartLoop = true;
        step.setUp = SetUp::Stopped;
    } else {
        // A board held stopped is brought back to its stopped state.
        step.setUp = SetUp::Restore;
    }
    return step;
}

LinkMachine::Step LinkMachine::Tick(Time now, std::span<const PinState> expectedNow, Bytes& send)
{
    Step step;
    if (state_ != State::Open)
        return step;
    // Held up past the failsafe's timeout, the program said nothing for that long: the board
    // may have stopped itself, its report lost. It is checked at once.
    if (mayBeArmed_ && now - lastTick_ >= failsafeTimeout_) {
        checkDue_ = true;
        heldUp_ = true;
    }
    lastTick_ = now;
    const Time silenceLoses = kind_ == Kind::Network ? kSilent : kDeviceSilenceLoses;
    // A caller that did not look for a while (its ticks held up) gives the
    // board a question's time first.
    if (unansweredSince_ && now - *unansweredSince_ >= kAskEvery && now - lastHeard_ >= silenceLoses) {
        Lost(now);
        step.lost = true;
        return step;
    }
    // A check still unanswered while the board answers other questions was
    // lost to a restart it announced among the late answers; a booting board
    // is left to announce itself.
    const bool lostCheck = !expected_.empty() && now - checkSent_ >= kCheckAgain && lastHeard_ > checkSent_ + kAskEvery;
    const bool due = expected_.empty() && (checkDue_ || now - lastChecked_ >= kCheckEvery) && now - lastBusy_ >= kQuietBeforeCheck;
    if (lostCheck || due) {
        const Bytes check = Check(now, expectedNow);
        send.insert(send.end(), check.begin(), check.end());
    }
    if (asked_ && now - armSent_ >= kFailsafeEchoWait) {
        if (asked_->timeoutMs == 0)
            asked_.reset();  // the disarm's echo lost: it may still be armed, and is fed so
        else
            Doubt();
    }
    if (wholeDue_ || armAgain_) {
        Bytes arm;
        if (tries_ >= kArmTries && namedWithFailsafe_)
            tries_ = 0;
        if (tries_ < kArmTries) {
            arm = Arm(now, wholeDue_ || speaks_);
        } else {
            failsafe_ = Failsafe::None;
            armAgain_ = false;
            tries_ = 0;
            asked_.reset();
            if (speaks_)
                arm = Disarm(now);
            else
                mayBeArmed_ = false;  // nothing ever answered: StandardFirmata
        }
        send.insert(send.end(), arm.begin(), arm.end());
    }
    const Time askEvery = mayBeArmed_ ? std::min(kAskEvery, keepAliveEvery()) : kAskEvery;
    if (now - lastAsked_ >= askEvery) {
        lastAsked_ = now;
        if (!unansweredSince_)
            unansweredSince_ = now;
        const Bytes ask = AskVersion();
        send.insert(send.end(), ask.begin(), ask.end());
        ++versionsAwaited_;
    }
    return step;
}

void LinkMachine::Lost(Time now)
{
    state_ = State::Lost;
    versionsAwaited_ = 0;
    nextAttempt_ = now;
    expected_.clear();
    answered_.clear();
    ForgetFailsafe();
}

LinkMachine::SetUp LinkMachine::Comeback()
{
    held_ = true;
    return SetUp::Stopped;
}

void LinkMachine::Closed()
{
    state_ = State::Closed;
    held_ = false;
    restarts_.Clear();
    expected_.clear();
    answered_.clear();
    ForgetFailsafe();
}

std::optional<LinkMachine::Time> LinkMachine::SilentSince(Time now) const
{
    if (state_ != State::Open || now - lastHeard_ < kSilent)
        return std::nullopt;
    return now - lastHeard_;
}

}  // namespace dorvane::firmata
