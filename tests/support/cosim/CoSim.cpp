/*
 * Plays a host and a board against each other in simulated milliseconds, over a serial line that
 * loses, repeats or holds up the bytes a script names, and collects each broken rule as a
 * violation. The host runs the real handshake, link machine and motor board, and the board runs
 * the real firmware logic on imitated pins. Simulate owns both ends and one Line for each way;
 * bytes pass between the ends only through those lines, and the checks look straight into both
 * ends after every millisecond. Scripts come from ScriptFrom, which turns bytes into faults and
 * events, or from RandomScript, which feeds it bytes drawn from a seed.
 */
#include "tests/support/cosim/CoSim.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include "core/LinkCare.h"
#include "firmata/BoardConfig.h"
#include "firmata/Handshake.h"
#include "firmata/MotorBoard.h"
#include "firmata/SetUpBytes.h"
#include "firmware/DorvaneFirmata/Firmware.h"

namespace dorvane::cosim {

namespace {

using firmata::Bytes;
using Failsafe = firmata::LinkMachine::Failsafe;

// The least time a byte spends on the line: one put at 100 ms is due at 102 ms.
constexpr int kLatencyMs = 2;
constexpr int kCareEveryMs = static_cast<int>(LinkCare::kCareEvery.count());
// The user sees the board held stopped, lets go of the stick and pushes it again.
constexpr int kUserPushesAgainMs = 300;
// Longer held than that is not the user's doing.
constexpr int kLongestHoldMs = kUserPushesAgainMs + 4 * kCareEveryMs;
// Bounds the loop in Simulate; a run that gets this far is itself reported as a violation.
constexpr int kLongestRunMs = 60000;

// The time always ends at the first colon, which the duplicate check in Simulate relies on to
// compare texts without their times.
std::string At(int now, const std::string& what) { return std::to_string(now) + " ms: " + what; }

std::string Hex(const Bytes& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += text.empty() ? "" : " ";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// An Uno's pins as the firmware drives them.
class Uno : public firmware::Board {
public:
    static constexpr std::uint8_t kPins = 20;

    // Pins 0 and 1, and those past the last, offer nothing, so the firmware is told of no ability
    // there.
    std::uint8_t Abilities(std::uint8_t pin) const override
    {
        if (pin <= 1 || pin >= kPins)
            return 0;
        std::uint8_t abilities = firmware::kCanDrive;
        if (pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11)
            abilities |= firmware::kCanPwm;
        if (pin >= 14)
            abilities |= firmware::kCanAnalog;
        return abilities;
    }
    // Pins 14 to 19 are channels 0 to 5.
    std::uint8_t AnalogChannel(std::uint8_t pin) const override
    {
        return pin >= 14 && pin < kPins ? pin - 14 : firmware::kNoAnalogChannel;
    }
    // Turning a pin into an input forgets its duty, so making it an output again starts from 0 and
    // not from the old value.
    void SetOutput(std::uint8_t pin, bool output) override
    {
        output_.at(pin) = output;
        if (!output)
            duty_.at(pin) = 0;
    }
    // A high level counts as full duty, so Duty reads the same for a pin switched on and for one
    // at PWM 255.
    void WriteLevel(std::uint8_t pin, bool high) override { duty_.at(pin) = high ? 255 : 0; }
    void WritePwm(std::uint8_t pin, std::uint8_t duty) override { duty_.at(pin) = duty; }
    void Send(std::uint8_t byte) override { sent.push_back(byte); }

    // A reset leaves every pin an input.
    void Reset()
    {
        output_ = {};
        duty_ = {};
    }
    // An input drives nothing, whatever was last written to it.
    int Duty(std::uint8_t pin) const { return output_.at(pin) ? duty_.at(pin) : 0; }

    Bytes sent;

private:
    std::array<bool, kPins> output_{};
    std::array<int, kPins> duty_{};
};

// One way of the serial line.
class Line {
public:
    // Keeps a reference to the faults, so the script they belong to must outlive the line.
    Line(Direction direction, const std::vector<Fault>& faults) : direction_(direction), faults_(faults) {}

    // Called as each Arm goes on the line, with its number.
    std::function<void(int occurrence, int now)> onArm;

    // Cuts the bytes into messages, since faults are named by message. A byte with the top bit set
    // starts a new one, except F7, which closes its sysex: F0 0A 00 F7 90 01 00 becomes F0 0A 00
    // F7 and 90 01 00. Nothing is carried over to the next call, so a message split between two
    // calls would count as two.
    void Put(int now, const Bytes& bytes)
    {
        Bytes message;
        for (std::uint8_t byte : bytes) {
            if ((byte & 0x80) && byte != 0xF7 && !message.empty()) {
                PutMessage(now, message);
                message.clear();
            }
            message.push_back(byte);
        }
        if (!message.empty())
            PutMessage(now, message);
    }

    // Stopping at the first byte not yet due is enough, because Queue keeps the due times in
    // rising order.
    Bytes Take(int now)
    {
        Bytes due;
        while (!queue_.empty() && queue_.front().first <= now) {
            due.push_back(queue_.front().second);
            queue_.pop_front();
        }
        return due;
    }

    bool idle() const { return queue_.empty(); }
    int count(Message message) const { return occurrences_.at(static_cast<std::size_t>(message)); }

    // Counts the bytes hit by a fault, once per fault, so a test can tell whether its faults met
    // anything.
    int applied = 0;
    int disturbedUntil = 0;  // when the last fault's effect ended

private:
    // Tells the failsafe's messages by the byte after F0 0A. A shorter or different message is
    // Any, which only faults placed by position in the whole stream can hit.
    static Message Classify(const Bytes& m)
    {
        if (m.size() >= 3 && m[0] == 0xF0 && m[1] == 0x0A) {
            if (m[2] == 0x00)
                return Message::Arm;
            if (m[2] == 0x01)
                return Message::Trip;
            if (m[2] == 0x02)
                return Message::Echo;
        }
        return Message::Any;
    }

    // Counts the message, then puts its bytes on the line one at a time, each after the faults
    // that name it.
    void PutMessage(int now, const Bytes& message)
    {
        const Message kind = Classify(message);
        // Numbers start at 0 and run separately for each kind, counting a message even if all its
        // bytes are then lost.
        const int occurrence = occurrences_.at(static_cast<std::size_t>(kind))++;
        // Runs before the bytes are queued, so a restart tied to this Arm has the board booting by
        // the time the Arm arrives.
        if (kind == Message::Arm && onArm)
            onArm(occurrence, now);
        std::optional<std::size_t> repeatFrom;
        for (std::size_t j = 0; j < message.size(); ++j) {
            // The position in everything sent this way, lost bytes included. Repeated bytes do not
            // move it, so a fault's position does not depend on repeats before it.
            const int overall = bytes_++;
            bool lose = false;
            for (const Fault& fault : faults_) {
                // A fault on Any is matched by direction and position in the stream; the others by
                // kind, number and position in the message, without looking at their direction.
                const bool hit = fault.message == Message::Any
                                     ? fault.direction == direction_ && fault.byte == overall
                                     : fault.message == kind && kind != Message::Any && fault.occurrence == occurrence &&
                                           fault.byte == static_cast<int>(j);
                if (!hit)
                    continue;
                ++applied;
                disturbedUntil = std::max(disturbedUntil, now + kLatencyMs);
                switch (fault.kind) {
                case Fault::Kind::Lose:
                    lose = true;
                    break;
                case Fault::Kind::Repeat:
                    // With several repeats in one message the earliest byte wins, and the
                    // message's tail from there goes out once more: F0 0A 00 F7 repeated from byte
                    // 2 arrives as F0 0A 00 F7 00 F7.
                    repeatFrom = std::min(repeatFrom.value_or(j), j);
                    break;
                case Fault::Kind::Delay:
                    // The hold covers this byte and all that follow until it ends. A delay of 50
                    // ms met at 100 ms lets nothing more arrive before 152 ms.
                    heldUntil_ = std::max(heldUntil_, now + kLatencyMs + fault.delayMs);
                    disturbedUntil = std::max(disturbedUntil, heldUntil_);
                    break;
                }
            }
            if (!lose)
                Queue(now, message[j]);
        }
        // The second copy goes straight to the queue, so no fault applies to it, and a byte lost
        // the first time does arrive here.
        if (repeatFrom) {
            for (std::size_t j = *repeatFrom; j < message.size(); ++j)
                Queue(now, message[j]);
        }
    }

    void Queue(int now, std::uint8_t byte)
    {
        // A line never reorders: nothing overtakes a byte held up.
        last_ = std::max({now + kLatencyMs, last_, heldUntil_});
        queue_.emplace_back(last_, byte);
    }

    Direction direction_;
    const std::vector<Fault>& faults_;
    std::deque<std::pair<int, std::uint8_t>> queue_;
    int last_ = 0;
    int heldUntil_ = 0;
    int bytes_ = 0;
    // Indexed by Message, one count for each kind.
    std::array<int, 4> occurrences_{};
};

// The board: our firmware's logic, or StandardFirmata's ignorance of the failsafe.
class BoardSide {
public:
    explicit BoardSide(bool standardFirmata) : standardFirmata_(standardFirmata) {}

    void PowerUp()
    {
        uno_.Reset();
        firmware_.emplace(uno_, pins_);
        firmware_->Start();
    }
    // The pins let go at once, and the firmware is gone until Tick finds the boot time over. A
    // sysex half read by Ignored is dropped too, or its rest would be matched against bytes sent
    // after the boot.
    void Restart(int now, int bootMs)
    {
        uno_.Reset();
        firmware_.reset();
        bootsAt_ = now + bootMs;
        swallowing_ = pendingSysex_ = false;
    }
    void Receive(std::uint8_t byte, int now)
    {
        if (!firmware_)
            return;  // the bootloader hears it, not the firmware
        if (standardFirmata_ && Ignored(byte, now))
            return;
        firmware_->Receive(byte, static_cast<std::uint32_t>(now));
    }
    // Simulate delivers bytes before it ticks, so those that arrive in the very millisecond the
    // boot ends are still lost.
    void Tick(int now)
    {
        if (!firmware_ && now >= bootsAt_)
            PowerUp();
        if (firmware_)
            firmware_->Tick(static_cast<std::uint32_t>(now));
    }
    Bytes TakeSent() { return std::exchange(uno_.sent, {}); }

    int Duty(std::uint8_t pin) const { return uno_.Duty(pin); }
    // Whether the failsafe holds the timeout and stop state asked for.
    bool ArmedWith(int timeoutMs, const std::vector<firmata::PinValue>& stop) const
    {
        if (!firmware_ || firmware_->failsafe().Timeout() != timeoutMs ||
            firmware_->failsafe().PairCount() != stop.size())
            return false;
        for (std::uint8_t i = 0; i < stop.size(); ++i) {
            const auto& pair = firmware_->failsafe().PairAt(i);
            if (pair.pin != stop[i].pin || pair.value != stop[i].value)
                return false;
        }
        return true;
    }
    bool armed() const { return firmware_ && firmware_->failsafe().Timeout() != 0; }
    // What it holds for a pin, as a pin-state question is answered; none while it boots.
    std::optional<firmata::PinState> Pin(std::uint8_t pin) const
    {
        if (!firmware_ || pin >= Uno::kPins)
            return std::nullopt;
        return firmata::PinState{pin, pins_[pin].mode, pins_[pin].value};
    }

private:
    // StandardFirmata reads the failsafe's sysex and does nothing with it.
    bool Ignored(std::uint8_t byte, int now)
    {
        if (pendingSysex_) {
            pendingSysex_ = false;
            if (byte == 0x0A) {
                swallowing_ = true;
                return true;
            }
            // The firmware must see the F0 ahead of the byte that follows it, which the caller
            // hands on next.
            firmware_->Receive(0xF0, static_cast<std::uint32_t>(now));
            return false;
        }
        if (swallowing_) {
            if (!(byte & 0x80))
                return true;
            // Any byte with the top bit set ends the swallowed sysex. Only F7 belongs to it;
            // another one starts a new message and is looked at below, as an F0 may open the next
            // sysex.
            swallowing_ = false;
            if (byte == 0xF7)
                return true;
        }
        if (byte == 0xF0) {
            pendingSysex_ = true;
            return true;
        }
        return false;
    }

    bool standardFirmata_;
    Uno uno_;
    firmware::PinRecord pins_[Uno::kPins]{};
    std::optional<firmware::Firmware> firmware_;
    int bootsAt_ = 0;
    bool pendingSysex_ = false;
    bool swallowing_ = false;
};

firmata::BoardConfig Wiring(int failsafeMs)
{
    firmata::BoardConfig wiring = firmata::BoardConfig::BuiltIn();
    wiring.failsafeTimeout = std::chrono::milliseconds(failsafeMs);
    return wiring;
}

// The host: its link machine and motor board, as the board brick's care drives them, and a
// user who drives once the link is open and pushes the stick again when the board is held.
class HostSide {
public:
    // The board plays StandardFirmata with our firmware's logic, which names itself ours:
    // the host is told which it stands for, as the firmware report would tell it.
    HostSide(int failsafeMs, bool namedWithFailsafe)
        : board_(Wiring(failsafeMs)), machine_(std::chrono::milliseconds(failsafeMs), firmata::StopPairs(board_.config())),
          namedWithFailsafe_(namedWithFailsafe)
    {
    }

    // One round of care: takes what was heard since the last round and appends to `send` what goes
    // out. Until the link opens, the handshake gets the bytes; from then on, the link machine
    // does.
    void Care(int now, const Bytes& heard, Bytes& send)
    {
        const firmata::LinkMachine::Time at(now);
        if (!openedAt_) {
            handshake_.Feed(heard, at);
            // As the board brick does, the set-up waits for the board's last replies.
            if (!handshake_.Quiet(at)) {
                const Bytes questions = handshake_.Questions(at);
                send.insert(send.end(), questions.begin(), questions.end());
                return;
            }
            // The Arm follows the set-up in the same send, so the board has read its pins' set-up
            // before the failsafe's stop state.
            Bytes setUp = board_.Setup();
            const Bytes arm = machine_.Opened(at, firmata::LinkMachine::Kind::Device, true);
            machine_.NamedWithFailsafe(namedWithFailsafe_);
            setUp.insert(setUp.end(), arm.begin(), arm.end());
            send.insert(send.end(), setUp.begin(), setUp.end());
            openedAt_ = now;
            return;
        }
        // After a restart, a trip or lost bytes, the board may no longer hold what it was sent, so
        // the set-up the machine asks for goes out again.
        if (!heard.empty()) {
            const auto step = machine_.Heard(at, heard);
            if (step.restarted || step.tripped || step.bytesLost)
                SendSetUp(now, step.setUp, send);
        }
        Bytes questions;
        // Latched, as Simulate looks at it after the round and a later good tick must not hide the
        // loss.
        if (machine_.Tick(at, board_.Expected(), questions).lost)
            lost_ = true;
        send.insert(send.end(), questions.begin(), questions.end());

        constexpr firmata::MotorBoard::Named kAll{true, true, true};
        // Drives once, from the first round at least 200 ms after the opening, so that runs have
        // outputs on for the failsafe to stop.
        if (!drivenAt_ && now >= *openedAt_ + 200) {
            drivenAt_ = now;
            Command(send, [&] { return board_.Backward(kAll); });
            Command(send, [&] { return board_.On(kAll); });
        }
        // Only one push is pending at a time. If the machine still holds the board after it, the
        // next round plans another.
        if (machine_.held() && !pushAgainAt_)
            pushAgainAt_ = now + kUserPushesAgainMs;
        if (pushAgainAt_ && now >= *pushAgainAt_) {
            pushAgainAt_.reset();
            // Letting go first makes the outputs' state change. Outputs already on and backward
            // could otherwise stay as they were, and Command would not tell the machine of a new
            // command.
            Command(send, [&] { return board_.Off(kAll); });
            Command(send, [&] { return board_.Backward(kAll); });
            Command(send, [&] { return board_.On(kAll); });
        }
    }

    const firmata::LinkMachine& machine() const { return machine_; }
    const firmata::MotorBoard& board() const { return board_; }
    std::optional<int> openedAt() const { return openedAt_; }
    bool lost() const { return lost_; }

private:
    void SendSetUp(int now, firmata::LinkMachine::SetUp setUp, Bytes& send)
    {
        const Bytes bytes = firmata::SetUpBytes(machine_, board_, firmata::LinkMachine::Time(now), setUp);
        send.insert(send.end(), bytes.begin(), bytes.end());
    }

    // Takes a callable, not the finished bytes, so that the outputs can be copied before the
    // command changes them. The machine hears of a command only if some output really changed; the
    // bytes are sent either way.
    template <typename Make>
    void Command(Bytes& send, Make make)
    {
        std::array<OutputState, kOutputCount> before;
        for (std::size_t i = 0; i < kOutputCount; ++i)
            before[i] = board_.output(i);
        const Bytes bytes = make();
        for (std::size_t i = 0; i < kOutputCount; ++i) {
            if (!(board_.output(i) == before[i])) {
                machine_.CommandChanged();
                break;
            }
        }
        send.insert(send.end(), bytes.begin(), bytes.end());
    }

    // Declared before machine_, whose constructor argument reads the configuration out of this
    // board.
    firmata::MotorBoard board_;
    firmata::LinkMachine machine_;
    bool namedWithFailsafe_;
    firmata::Handshake handshake_;
    std::optional<int> openedAt_;
    std::optional<int> drivenAt_;
    std::optional<int> pushAgainAt_;
    bool lost_ = false;
};

// How long a condition has held, called once a millisecond; the time the program is frozen
// is not counted where the program could do nothing about it.
class Stretch {
public:
    // Returns the milliseconds held so far. When the condition fails the count returns to 0; while
    // not counting it only stands still, so 5 ms held, 100 ms frozen and 3 ms more make 8.
    int Update(bool holds, bool counting = true)
    {
        length_ = holds ? length_ + (counting ? 1 : 0) : 0;
        return length_;
    }

private:
    int length_ = 0;
};

}  // namespace

// Each millisecond runs in a fixed order: timed events, the board's reading and answering, the
// host's care if it is due, then the checks on the state both ends are left in.
Outcome Simulate(const Script& script)
{
    Outcome outcome;
    Line toBoard(Direction::ToBoard, script.faults);
    Line toHost(Direction::ToHost, script.faults);
    BoardSide board(script.standardFirmata);
    HostSide host(script.failsafeMs, !script.standardFirmata);
    const auto stop = firmata::StopPairs(host.board().config());
    // Whether the board drives is judged by its PWM pins alone, since a direction or brake pin may
    // be high while the motor stands.
    std::vector<std::uint8_t> pwmPins;
    for (const firmata::PinUse& use : host.board().config().uses) {
        if (use.mode == firmata::PinMode::Pwm)
            pwmPins.push_back(use.pin);
    }

    std::vector<bool> fired(script.events.size(), false);
    // The time when the last disturbance ends; what must be settled is judged from here. Each
    // event or fault can push it later, never earlier.
    int quiet = 0;
    int frozenUntil = 0;
    bool restarted = false;
    // Kept to the end of the run, because a trip may come after the freeze that caused it is over.
    std::vector<std::pair<int, int>> freezes;
    const auto fire = [&](std::size_t i, int now) {
        fired[i] = true;
        const Event& event = script.events[i];
        quiet = std::max(quiet, now + event.lastingMs);
        if (event.kind == Event::Kind::Restart) {
            restarted = true;
            board.Restart(now, event.lastingMs);
        } else {
            frozenUntil = std::max(frozenUntil, now + event.lastingMs);
            freezes.emplace_back(now, now + event.lastingMs);
        }
    };
    // Called from inside toBoard.Put. An event tied to an Arm also waits for its own time, and as
    // each number comes only once, an Arm that goes out too early leaves the event unfired.
    toBoard.onArm = [&](int occurrence, int now) {
        for (std::size_t i = 0; i < script.events.size(); ++i) {
            if (!fired[i] && script.events[i].onArm == occurrence && now >= script.events[i].atMs)
                fire(i, now);
        }
    };

    const auto violation = [&](int now, const std::string& what) {
        // One of each kind is enough to read.
        const std::string text = At(now, what);
        for (const std::string& seen : outcome.violations) {
            if (seen.substr(seen.find(':')) == text.substr(text.find(':')))
                return;
        }
        outcome.violations.push_back(text);
        if (script.trace)
            outcome.log.push_back(text);
    };

    board.PowerUp();
    Bytes inbox;
    Stretch heldLong, drivesHeld, drivesUnarmed, notSettled;
    int tripsSeen = 0;
    bool lostSeen = false;
    const int stopTimeout = script.failsafeMs;
    // StandardFirmata is known to have none once every try went unanswered.
    const int settleMs =
        script.settleMs + (script.standardFirmata ? firmata::LinkMachine::kArmTries *
                                                        static_cast<int>(firmata::LinkMachine::kFailsafeEchoWait.count())
                                                  : 0);
    int now = 0;
    for (;; ++now) {
        // Events come first, so a restart now also loses the bytes due in this millisecond.
        for (std::size_t i = 0; i < script.events.size(); ++i) {
            if (!fired[i] && script.events[i].onArm < 0 && script.events[i].atMs == now)
                fire(i, now);
        }
        const Bytes reaching = toBoard.Take(now);
        for (std::uint8_t byte : reaching)
            board.Receive(byte, now);
        board.Tick(now);
        const Bytes answered = board.TakeSent();
        toHost.Put(now, answered);
        if (script.trace && !reaching.empty())
            outcome.log.push_back(At(now, "board reads " + Hex(reaching)));
        if (script.trace && !answered.empty())
            outcome.log.push_back(At(now, "board sends " + Hex(answered)));
        const Bytes arrived = toHost.Take(now);
        inbox.insert(inbox.end(), arrived.begin(), arrived.end());
        // A frozen host leaves its bytes in the inbox and hears them all at once in its first
        // round afterwards, as a program would find them waiting in the serial port's buffer.
        if (now % kCareEveryMs == 0 && now >= frozenUntil) {
            Bytes send;
            const Bytes heard = std::exchange(inbox, {});
            const auto failsafeBefore = host.machine().failsafe();
            host.Care(now, heard, send);
            toBoard.Put(now, send);
            if (script.trace && !heard.empty())
                outcome.log.push_back(At(now, "host hears " + Hex(heard)));
            if (script.trace && !send.empty())
                outcome.log.push_back(At(now, "host sends " + Hex(send)));
            if (script.trace && host.machine().failsafe() != failsafeBefore)
                outcome.log.push_back(At(now, "failsafe " + std::to_string(static_cast<int>(host.machine().failsafe()))));
        }

        const auto& machine = host.machine();
        const bool driving = std::ranges::any_of(pwmPins, [&](std::uint8_t pin) { return board.Duty(pin) > 0; });
        const bool armedAsAsked = board.ArmedWith(script.failsafeMs, stop);

        // Until the host opens the link this follows the clock, so the settling time starts no
        // earlier than the opening.
        quiet = std::max({quiet, toBoard.disturbedUntil, toHost.disturbedUntil, host.openedAt().value_or(now)});
        if (host.lost() && !std::exchange(lostSeen, true))
            violation(now, "the host lost the link");
        // A trip is the board's answer to a host that falls silent: only a freeze may bring one.
        if (toHost.count(Message::Trip) > tripsSeen) {
            // Trips are counted as they go on the line, so one whose report is lost on the way is
            // still seen.
            tripsSeen = toHost.count(Message::Trip);
            // A freeze excuses trips until one timeout and one round of care after its end: with a
            // 500 ms failsafe, a freeze from 1000 to 1400 ms covers them up to 1900 ms and one
            // round.
            const bool frozen = std::ranges::any_of(
                freezes, [&](const auto& f) { return now >= f.first && now <= f.second + stopTimeout + kCareEveryMs; });
            if (!frozen)
                violation(now, "the board tripped while the host cared and the line delivered");
        }
        // A frozen program cannot see the hold, nor its user push the stick again, nor arm the board.
        const bool running = now >= frozenUntil;
        if (heldLong.Update(machine.held(), running) > kLongestHoldMs)
            violation(now, "held stopped longer than the user takes to push the stick again");
        if (drivesHeld.Update(machine.held() && driving) > kCareEveryMs)
            violation(now, "the board drives while the host holds it stopped");
        // Only time after the last disturbance counts. With a 500 ms failsafe, more than 1500 ms
        // of driving unarmed is a violation.
        if (!script.standardFirmata && drivesUnarmed.Update(driving && !armedAsAsked && now >= quiet, running) > stopTimeout + 1000)
            violation(now, "the board drives without its failsafe armed as asked");
        if (script.standardFirmata && machine.failsafe() == Failsafe::Armed)
            violation(now, "a board without a failsafe taken for armed");

        // A restart in the first moments of a link is told from the handshake's late answers
        // only by the check asked again.
        const int settleAt =
            quiet + settleMs + (restarted ? static_cast<int>(firmata::LinkMachine::kCheckAgain.count()) : 0);
        if (now >= settleAt && host.openedAt()) {
            // Both ends must agree: the host's belief about the failsafe and what the board really
            // holds.
            const bool armedRight = script.standardFirmata ? machine.failsafe() == Failsafe::None && !board.armed()
                                                           : machine.failsafe() == Failsafe::Armed && armedAsAsked;
            if (!armedRight)
                violation(now, script.standardFirmata ? "a failsafe still not known absent" : "the failsafe not armed");
            // Under the user's control: the board holds what the host sent it.
            bool same = toBoard.idle();
            for (const firmata::PinState& pin : host.board().Expected())
                same = same && board.Pin(pin.pin) == pin;
            // Bytes still on their way count as a difference too, so a command just sent gets two
            // rounds of care to arrive. A booting board answers for no pin and so never matches.
            if (notSettled.Update(!same) > 2 * kCareEveryMs)
                violation(now, "the board does not hold what the host sent it");
        }
        // Goes on for a second after the settling time, so the checks above get to run on a
        // settled link. Any new disturbance moves that end later.
        if ((now >= script.untilMs && now >= settleAt + 1000) || now >= kLongestRunMs)
            break;
    }
    // A host that never opens the link ends here too, because quiet then keeps up with the clock.
    if (now >= kLongestRunMs)
        violation(now, "the line never went quiet");
    outcome.faultsApplied = toBoard.applied + toHost.applied;
    outcome.trips = toHost.count(Message::Trip);
    outcome.failsafe = host.machine().failsafe();
    return outcome;
}

// Any bytes make a valid script. The first picks the firmware with bit 0 and the timeout with bits
// 1 and 2: 05 is StandardFirmata with kTimeouts[2], 1000 ms. Each further four bytes are one step,
// at most 16, and an incomplete last step is ignored.
Script ScriptFrom(std::span<const std::uint8_t> bytes)
{
    Script script;
    if (bytes.empty())
        return script;
    constexpr std::array<int, 4> kTimeouts{500, 200, 1000, 300};
    script.standardFirmata = bytes[0] & 1;
    script.failsafeMs = kTimeouts[(bytes[0] >> 1) & 3];
    bool anywhere = false;
    constexpr std::size_t kMostSteps = 16;
    for (std::size_t i = 1; i + 3 < bytes.size() && (i - 1) / 4 < kMostSteps; i += 4) {
        const std::uint8_t op = bytes[i];
        const std::uint8_t what = bytes[i + 1];
        const int at = bytes[i + 2];
        const int how = bytes[i + 3];
        // Of the six cases four are faults, one a restart and one a freeze. The fault's kind is op
        // % 3, so kind 0 comes from both case 0 and case 3.
        switch (op % 6) {
        case 0:
        case 1:
        case 2:
        case 3: {
            Fault fault;
            fault.kind = static_cast<Fault::Kind>(op % 3);
            fault.message = static_cast<Message>(what % 4);
            // Arms travel only to the board, echoes and trip reports only to the host. A fault on
            // any byte can go either way, by the top bit of op.
            fault.direction = fault.message == Message::Arm ? Direction::ToBoard
                              : fault.message == Message::Any && (op & 0x80) ? Direction::ToBoard
                                                                               : Direction::ToHost;
            fault.occurrence = (what >> 2) % 6;
            // In the whole stream the position reaches 2047: at 10 and how 13 give 10 * 8 + 5 =
            // 85. Within a message it is below 64, and one past the message's end hits nothing.
            fault.byte = fault.message == Message::Any ? at * 8 + how % 8 : at % 64;
            // Held up towards the board for less than the failsafe's slack: a longer hold is
            // a silence the failsafe is there to stop.
            const int longest = fault.direction == Direction::ToBoard ? script.failsafeMs / 2 : 1500;
            // Steps of 50 ms from 50 to 1600, then capped: with a 500 ms failsafe, at most 250 ms
            // towards the board.
            fault.delayMs = std::min(longest, 50 * (1 + how % 32));
            anywhere = anywhere || fault.message == Message::Any;
            script.faults.push_back(fault);
            break;
        }
        case 4:
            // Starts within 10200 ms and boots for 200 to 1220 ms. An odd `what` ties it to Arm 1,
            // 3, 5 or 7, so never to the first, which is 0; an even one leaves it to the clock
            // alone.
            script.events.push_back({Event::Kind::Restart, at * 40, 200 + how * 4, (what & 1) ? what % 8 : -1});
            break;
        default:
            script.events.push_back({Event::Kind::Freeze, at * 40, how * 8, -1});
            break;
        }
    }
    // A byte lost anywhere else (a check's answer, the announcement of a restart) may wait for
    // the next check to be found; the failsafe's own exchange settles within a second and a half.
    if (anywhere)
        script.settleMs = static_cast<int>(
            (firmata::LinkMachine::kCheckEvery + firmata::LinkMachine::kCheckAgain).count() + 1500);
    return script;
}

// One to six steps. The standard fixes the numbers mt19937 gives, so a seed that failed once
// brings back the same script anywhere.
Script RandomScript(std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(1 + 4 * (1 + random() % 6));
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return ScriptFrom(bytes);
}

// Puts a script into words for a failing test's message. The name tables are indexed by the enums'
// values, so their order must follow the enums; a value past the end throws from at().
std::string Describe(const Script& script)
{
    static constexpr std::array<const char*, 3> kKinds{"lose", "repeat", "delay"};
    static constexpr std::array<const char*, 4> kMessages{"Arm", "echo", "trip report", "byte"};
    std::string text = std::string(script.standardFirmata ? "StandardFirmata" : "our firmware") + ", failsafe " +
                       std::to_string(script.failsafeMs) + " ms";
    for (const Fault& fault : script.faults) {
        text += "; " + std::string(kKinds.at(static_cast<std::size_t>(fault.kind)));
        if (fault.message == Message::Any) {
            text += std::string(fault.direction == Direction::ToBoard ? " to the board" : " to the host") + " byte " +
                    std::to_string(fault.byte);
        } else {
            text += " byte " + std::to_string(fault.byte) + " of " +
                    std::string(kMessages.at(static_cast<std::size_t>(fault.message))) + " " +
                    std::to_string(fault.occurrence);
        }
        if (fault.kind == Fault::Kind::Delay)
            text += " by " + std::to_string(fault.delayMs) + " ms";
    }
    for (const Event& event : script.events) {
        text += event.kind == Event::Kind::Restart ? "; restart" : "; freeze";
        text += event.onArm >= 0 ? " as Arm " + std::to_string(event.onArm) + " goes out after " : " at ";
        text += std::to_string(event.atMs) + " ms for " + std::to_string(event.lastingMs) + " ms";
    }
    return text;
}

}  // namespace dorvane::cosim
