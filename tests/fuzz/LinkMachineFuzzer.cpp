// The link machine driven as the board brick drives it (care steps every 50 ms, each set-up it
// asks for sent at once, commands, holds, a lost link and its comeback), against a board that
// says anything: raw bytes, or our firmware's answer to the last Arm (as sent, or as the link
// garbled it), trips, restarts and pin answers, right or wrong. Whatever the board says:
// - what the host sends is whole Firmata, and the machine itself sends only version questions,
//   pin-state questions about the wiring's pins, and Arms of its own timeout: without the stop
//   state, with exactly the wiring's (only to a board that echoed an Arm or tripped), or a disarm;
// - nothing drives while the machine holds the board stopped;
// - the failsafe is Armed only after an echo of the asked timeout to an Arm with the stop state,
//   and the first answer to the last Arm, as asked, settles it: Armed for the whole Arm, the
//   whole Arm at the next care step for the short one, however many Arms went unanswered;
// - while the board may be armed (an Arm in flight, or Armed) it hears the host at least every
//   quarter of the timeout, and a doubt settles within kSettles of steady care, unless the board
//   restarts, trips or missed bytes meanwhile, and is so set up and asked afresh;
// - a silent board is lost in time, and never a board that spoke;
// - nothing grows without bound: a care step's bytes stay within a check and an Arm.
//
// The input's front is the board's raw bytes; its back (FuzzedDataProvider) the wiring, the
// timeout, the kind of link and each step.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "FuzzCheck.h"
#include "core/LinkCare.h"
#include "firmata/BoardConfig.h"
#include "firmata/LinkMachine.h"
#include "firmata/MotorBoard.h"
#include "firmware/DorvaneFirmata/Firmware.h"

namespace dorvane::fuzz {
namespace {

using firmata::LinkMachine;
using firmata::PinState;
using std::chrono::milliseconds;
using Failsafe = LinkMachine::Failsafe;
using SetUp = LinkMachine::SetUp;

constexpr milliseconds kCareEvery = LinkCare::kCareEvery;
// Steady care settles any doubt about the failsafe within this: the short Arm and the whole one
// each sent a few times, each echo waited for.
constexpr milliseconds kSettles = 8 * LinkMachine::kFailsafeEchoWait;

const std::array<milliseconds, 5> kTimeouts{milliseconds(500), milliseconds(200), milliseconds(1000),
                                             milliseconds(10000), milliseconds(300)};

// The shield's wiring, and one with a two-inputs bridge and button pins.
firmata::BoardConfig Wiring(bool builtIn, milliseconds timeout)
{
    firmata::BoardConfig config = builtIn ? firmata::BoardConfig::BuiltIn()
                                          : firmata::ParseBoardConfig("[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 5\n"
                                                                      "[B]\ndriver = direction-pwm\ndirection = 12\npwm = 3\n"
                                                                      "[buttons]\n1 = 4\n2 = 2\n",
                                                                      "fuzz.wiring");
    config.failsafeTimeout = timeout;
    return config;
}

long long Ms(milliseconds time) { return static_cast<long long>(time.count()); }

const char* Name(Failsafe failsafe)
{
    return failsafe == Failsafe::Armed ? "Armed" : failsafe == Failsafe::None ? "None" : "Unknown";
}

std::uint8_t Low7(unsigned value) { return static_cast<std::uint8_t>(value & 0x7F); }

// An Uno under our own firmware, for the answer it gives an Arm, whatever form that takes.
class Uno : public firmware::Board {
public:
    std::uint8_t Abilities(std::uint8_t pin) const override
    {
        if (pin <= 1 || pin >= 20)
            return 0;
        const bool pwm = pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11;
        return firmware::kCanDrive | (pwm ? firmware::kCanPwm : 0) | (pin >= 14 ? firmware::kCanAnalog : 0);
    }
    std::uint8_t AnalogChannel(std::uint8_t pin) const override
    {
        return pin >= 14 && pin < 20 ? pin - 14 : firmware::kNoAnalogChannel;
    }
    void SetOutput(std::uint8_t, bool) override {}
    void WriteLevel(std::uint8_t, bool) override {}
    void WritePwm(std::uint8_t, std::uint8_t) override {}
    void Send(std::uint8_t byte) override { sent.push_back(byte); }

    Bytes sent;
};

Bytes FirmwareAnswer(const Bytes& arm)
{
    Uno uno;
    firmware::PinRecord pins[20];
    firmware::Firmware firmware(uno, pins);
    firmware.Start();
    uno.sent.clear();
    for (std::uint8_t byte : arm)
        firmware.Receive(byte, 0);
    return uno.sent;
}

Bytes PinAnswer(const PinState& pin)
{
    Bytes out{kSysexStart, 0x6E, pin.pin, pin.mode, Low7(pin.value)};
    if (pin.value > 0x7F)
        out.push_back(Low7(pin.value >> 7));
    out.push_back(kSysexEnd);
    return out;
}

class Rig {
public:
    Rig(firmata::BoardConfig wiring, LinkMachine::Kind kind)
        : kind_(kind), timeout_(wiring.failsafeTimeout), stop_(firmata::StopPairs(wiring)), board_(wiring),
          machine_(wiring.failsafeTimeout, stop_)
    {
        for (const firmata::PinUse& use : wiring.uses) {
            if (use.mode == firmata::PinMode::Pwm)
                pwmPins_.push_back(use.pin);
            wiringPins_.push_back(use.pin);
        }
        Open(true);
    }

    // What the board says, heard in one read, and the set-up it brings sent as the brick sends it.
    void Hear(const Bytes& bytes)
    {
        if (!machine_.open() || bytes.empty())
            return;
        Trace("%7lld ms board %s", Ms(now_), Hex(bytes).c_str());
        const Bytes armBefore = lastArm_;
        const bool answersLastArm = !lastArm_.empty() && answersSinceArm_ == 0 && bytes == FirmwareAnswer(lastArm_);
        replies_.clear();
        std::vector<firmata::AnalogReading> readings;
        parser_.Feed(bytes, replies_, readings);
        // Analog readings come unasked: bytes of nothing else are no sign that the board hears.
        if (!parser_.readingsOnly())
            lastHeard_ = now_;
        for (const firmata::Reply& reply : replies_) {
            if (const auto* echo = std::get_if<firmata::FailsafeEcho>(&reply)) {
                ++answersSinceArm_;
                showedFailsafe_ = true;
                echoedWhole_ = echoedWhole_ || (wholeSent_ && echo->timeoutMs == timeout_.count());
            } else if (std::holds_alternative<firmata::FailsafeTripped>(reply)) {
                showedFailsafe_ = true;
                tripHeard_ = now_;
            }
        }
        const auto step = machine_.Heard(now_, bytes);
        if (step.restarted || step.bytesLost)
            askedAfresh_ = now_;
        // A trip the machine found (reported, or read from the pins) speaks of a failsafe too.
        showedFailsafe_ = showedFailsafe_ || step.tripped;
        if (step.setUp != SetUp::None && (step.restarted || step.bytesLost || step.tripped))
            SendSetUp(step.setUp);
        // The board's first answer since the last Arm is that Arm's, as asked: it settles the
        // failsafe, however many Arms went before it unanswered.
        if (answersLastArm && lastArm_ == armBefore && armBefore != firmata::ArmFailsafe(0, {})) {
            if (armBefore == WholeArm() && machine_.failsafe() != Failsafe::Armed)
                Broken("the Arm with the stop state answered as asked, the failsafe is not Armed");
            wholeDue_ = armBefore != WholeArm();
        }
        Check();
    }

    // A care step, on time: the next 50 ms mark, or now if that has passed.
    void Care()
    {
        now_ = std::max(now_, lastTick_ + kCareEvery);
        Tick();
    }

    // Time within a care step: a read comes between two of them.
    void Pass(milliseconds time) { now_ = std::min(now_ + time, lastTick_ + kCareEvery - milliseconds(1)); }

    // The caller's care held up: the next step comes late.
    void Stall(milliseconds time)
    {
        now_ += time;
        Tick();
    }

    void Command(std::uint8_t what, const firmata::MotorBoard::Named& outputs, std::int16_t level)
    {
        if (!machine_.open())
            return;
        std::array<OutputState, kOutputCount> before;
        for (std::size_t i = 0; i < kOutputCount; ++i)
            before[i] = board_.output(i);
        Bytes bytes;
        switch (what % 6) {
        case 0:
            bytes = board_.On(outputs);
            break;
        case 1:
            bytes = board_.Off(outputs);
            break;
        case 2:
            bytes = board_.Forward(outputs);
            break;
        case 3:
            bytes = board_.Backward(outputs);
            break;
        case 4:
            bytes = board_.Power(outputs, level);
            break;
        default:
            bytes = board_.Button(static_cast<std::int16_t>(1 + level % kButtonCount));
            break;
        }
        bool changed = false;
        for (std::size_t i = 0; i < kOutputCount; ++i)
            changed = changed || !(before[i] == board_.output(i));
        if (changed)
            machine_.CommandChanged();
        Send(bytes, false);
        Check();
    }

    void Hold()
    {
        if (!machine_.open())
            return;
        Send(board_.StopAll(), false);
        machine_.Hold();
        Check();
    }

    // A write failed, or the device vanished.
    void Fail()
    {
        if (!machine_.open())
            return;
        machine_.Lost(now_);
        Lost();
    }

    // A reconnect attempt found the board: it comes back stopped.
    void Found()
    {
        if (!machine_.lost())
            return;
        machine_.Comeback();
        Open(false);
    }

    // The program closed the link, and a search found the board again.
    void Reopen()
    {
        if (machine_.open()) {
            Bytes bye = board_.StopAll();
            if (machine_.failsafe() == Failsafe::Armed) {
                const Bytes disarm = firmata::ArmFailsafe(0, {});
                bye.insert(bye.end(), disarm.begin(), disarm.end());
            }
            Send(bye, false);
        }
        machine_.Closed();
        Open(true);
    }

    // Answers to the check in flight: what the board held when it was asked, or one answer wrong.
    Bytes CheckAnswers(int wrong, std::size_t which)
    {
        Bytes bytes;
        for (std::size_t i = 0; i < asked_.size(); ++i) {
            PinState answer = asked_[i];
            if (i == which % std::max<std::size_t>(asked_.size(), 1)) {
                if (wrong == 1)
                    answer.value = answer.value ? 0 : 1;
                else if (wrong == 2)
                    answer.mode = answer.mode == 1 ? 3 : 1;
            }
            const Bytes one = PinAnswer(answer);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        asked_.clear();
        return bytes;
    }

    // The firmware's answer to the last Arm sent, or to one the link made of it: another
    // timeout, or a pin the board lacks, which it refuses.
    Bytes ArmAnswer(int garbled, std::uint8_t timeoutLow)
    {
        if (lastArm_.size() < 6)
            return {};
        Bytes arm = lastArm_;
        if (garbled == 1)
            arm[3] = timeoutLow & 0x7F;
        else if (garbled == 2)
            arm.insert(arm.end() - 1, {0x7E, 0x00, 0x00});
        return FirmwareAnswer(arm);
    }

private:
    void Open(bool fresh)
    {
        const Bytes setUp = fresh ? board_.Setup() : board_.SetUpStopped();
        const Bytes arm = machine_.Opened(now_, kind_, fresh);
        parser_ = {};
        showedFailsafe_ = false;
        wholeSent_ = false;
        echoedWhole_ = false;
        asked_.clear();
        lastHeard_ = now_;
        askedAfresh_ = now_;
        Send(setUp, false);
        Send(arm, true);
        Check();
    }

    void SendSetUp(SetUp setUp)
    {
        Bytes bytes = setUp == SetUp::Restore ? board_.Restore() : board_.SetUpStopped();
        if (setUp == SetUp::Stopped && !machine_.held())
            Broken("the board is set up stopped, and not held so");
        Send(bytes, false);
        Send(machine_.SetUpSent(now_), true);
    }

    void Tick()
    {
        if (now_ - lastTick_ > kCareEvery)
            steadySince_ = now_;
        lastTick_ = now_;
        if (machine_.lost()) {
            if (machine_.AttemptDue(now_) != (now_ >= nextAttempt_))
                Broken("a reconnect attempt %s at %lld ms", machine_.AttemptDue(now_) ? "due" : "not due",
                       Ms(now_));
            if (machine_.AttemptDue(now_)) {
                machine_.AttemptStarted(now_);
                machine_.AttemptEnded(now_);
                nextAttempt_ = now_ + LinkMachine::kReconnectEvery;
            }
            return;
        }
        if (!machine_.open())
            return;
        const std::vector<PinState> expected = board_.Expected();
        Bytes send;
        const auto step = machine_.Tick(now_, expected, send);
        const milliseconds silence = kind_ == LinkMachine::Kind::Network ? LinkMachine::kSilent : LinkMachine::kDeviceSilenceLoses;
        if (step.lost) {
            if (now_ - lastHeard_ < silence)
                Broken("lost after %lld ms of silence", Ms(now_ - lastHeard_));
            Lost();
            return;
        }
        if (steadySince_ <= lastHeard_ && now_ - lastHeard_ > silence + LinkMachine::kAskEvery + kCareEvery)
            Broken("a board silent for %lld ms is not lost", Ms(now_ - lastHeard_));
        const std::size_t most = 4 * expected.size() + firmata::ArmFailsafe(0, stop_).size() + firmata::AskVersion().size();
        if (send.size() > most)
            Broken("a care step sent %zu bytes: %s", send.size(), Hex(send).c_str());
        const Bytes whole = WholeArm();
        if (std::exchange(wholeDue_, false) && machine_.failsafe() != Failsafe::Armed &&
            std::search(send.begin(), send.end(), whole.begin(), whole.end()) == send.end())
            Broken("the short Arm answered as asked, and the care step after it sent no Arm with the stop state");
        const Bytes question{kSysexStart, 0x6D};
        if (std::search(send.begin(), send.end(), question.begin(), question.end()) != send.end())
            asked_ = expected;
        Send(send, true);

        const bool mayBeArmed = machine_.failsafe() != Failsafe::None;
        if (mayBeArmed && steadySince_ <= lastSent_ && now_ - lastSent_ > timeout_ / 4)
            Broken("a board that may be armed (%s) heard nothing for %lld ms, its timeout %lld ms",
                   machine_.failsafe() == Failsafe::Armed ? "Armed" : "an Arm in flight",
                   Ms(now_ - lastSent_), Ms(timeout_));
        const milliseconds doubtFrom = std::max({askedAfresh_, steadySince_, unknownSince_, tripHeard_});
        if (machine_.failsafe() == Failsafe::Unknown && now_ - doubtFrom > kSettles)
            Broken("the failsafe still Unknown %lld ms into steady care",
                   Ms(now_ - doubtFrom));
        Check();
    }

    void Lost()
    {
        nextAttempt_ = now_;
        if (!machine_.AttemptDue(now_))
            Broken("a lost link is not tried again at once");
    }

    // Every byte the host writes: whole messages, and the duty of each PWM pin as the board has it.
    void Send(const Bytes& bytes, bool fromMachine)
    {
        if (bytes.empty())
            return;
        const auto messages = Split(bytes, HostDataLength);
        if (!messages)
            Broken("the host sent bytes that are not whole Firmata: %s", Hex(bytes).c_str());
        Trace("%7lld ms host  %s", Ms(now_), Hex(bytes).c_str());
        for (const Message& m : *messages) {
            if ((m.command & 0xF0) == 0xE0)
                duty_[m.command & 0x0F] = m.data[0] | m.data[1] << 7;
            else if (m.command == kSysexStart && m.data.size() >= 3 && m.data[0] == 0x6F)
                duty_[m.data[1]] = m.data[2] | (m.data.size() > 3 ? m.data[3] << 7 : 0);
            if (fromMachine)
                CheckFromMachine(m);
        }
        lastSent_ = now_;
    }

    void CheckFromMachine(const Message& m)
    {
        if (m.command == 0xF9)
            return;
        if (m.command == kSysexStart && m.data.size() == 2 && m.data[0] == 0x6D) {
            if (std::find(wiringPins_.begin(), wiringPins_.end(), m.data[1]) == wiringPins_.end())
                Broken("pin %u asked about, which the wiring does not use", m.data[1]);
            return;
        }
        if (m.command == kSysexStart && m.data.size() >= 4 && m.data[0] == 0x0A && m.data[1] == 0x00) {
            const Bytes shortArm = firmata::ArmFailsafe(static_cast<std::uint16_t>(timeout_.count()), {});
            const Bytes wholeArm = WholeArm();
            Bytes sent{kSysexStart};
            sent.insert(sent.end(), m.data.begin(), m.data.end());
            sent.push_back(kSysexEnd);
            if (sent == wholeArm) {
                if (!showedFailsafe_)
                    Broken("the Arm with the stop state went to a board that never showed a failsafe");
                wholeSent_ = true;
            } else if (sent != shortArm && sent != firmata::ArmFailsafe(0, {})) {
                Broken("the machine sent an Arm of its own making: %s", Hex(sent).c_str());
            }
            lastArm_ = sent;
            answersSinceArm_ = 0;
            wholeDue_ = false;
            return;
        }
        Broken("the machine sent a message of its own making: %02X %s", m.command, Hex(m.data).c_str());
    }

    Bytes WholeArm() const { return firmata::ArmFailsafe(static_cast<std::uint16_t>(timeout_.count()), stop_); }

    void Check()
    {
        const bool doubt = shown_ != Failsafe::Unknown && machine_.failsafe() == Failsafe::Unknown;
        if (doubt)
            unknownSince_ = now_;
        if (std::exchange(shown_, machine_.failsafe()) != machine_.failsafe() || std::exchange(heldShown_, machine_.held()) != machine_.held())
            Trace("%7lld ms failsafe %s%s", Ms(now_), Name(machine_.failsafe()), machine_.held() ? ", held" : "");
        if (machine_.failsafe() == Failsafe::Armed && !echoedWhole_)
            Broken("the failsafe taken for Armed without an echo of an Arm with the stop state");
        if (!machine_.open() || !machine_.held())
            return;
        for (std::size_t i = 0; i < kOutputCount; ++i) {
            if (board_.output(i).on)
                Broken("output %zu on while the board is held stopped", i);
        }
        for (std::uint8_t pin : pwmPins_) {
            const auto duty = duty_.find(pin);
            if (duty != duty_.end() && duty->second != 0)
                Broken("pin %u at duty %u while the board is held stopped", pin, duty->second);
        }
    }

    LinkMachine::Kind kind_;
    milliseconds timeout_;
    std::vector<firmata::PinValue> stop_;
    firmata::MotorBoard board_;
    LinkMachine machine_;
    std::vector<std::uint8_t> pwmPins_;
    std::vector<std::uint8_t> wiringPins_;

    milliseconds now_{0};
    milliseconds lastTick_{0};
    milliseconds steadySince_{0};
    milliseconds lastSent_{0};
    milliseconds lastHeard_{0};
    milliseconds askedAfresh_{0};
    milliseconds unknownSince_{0};
    milliseconds tripHeard_{0};
    // The last Arm's own answer was heard: its whole Arm is due at the next care step.
    bool wholeDue_ = false;
    int answersSinceArm_ = 0;
    milliseconds nextAttempt_{0};
    firmata::Parser parser_;
    std::vector<firmata::Reply> replies_;
    bool showedFailsafe_ = false;
    bool wholeSent_ = false;
    bool echoedWhole_ = false;
    std::vector<PinState> asked_;
    Bytes lastArm_;
    std::map<std::uint8_t, unsigned> duty_;
    Failsafe shown_ = Failsafe::Unknown;
    bool heldShown_ = false;
};

}  // namespace
}  // namespace dorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace dorvane::fuzz;
    FuzzedDataProvider in(data, size);
    const milliseconds timeout = kTimeouts[in.ConsumeIntegralInRange<std::size_t>(0, kTimeouts.size() - 1)];
    const bool builtIn = in.ConsumeBool();
    const auto kind = in.ConsumeBool() ? LinkMachine::Kind::Network : LinkMachine::Kind::Device;
    Rig rig(Wiring(builtIn, timeout), kind);
    // Long inputs are many steps, not endless time: a few minutes of simulated care at most.
    for (int steps = 0; in.remaining_bytes() > 0 && steps < 4000; ++steps) {
        switch (in.ConsumeIntegralInRange<int>(0, 13)) {
        case 0:
            rig.Hear(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 32)));
            break;
        case 1:
            for (int n = in.ConsumeIntegralInRange<int>(1, 40); n > 0; --n)
                rig.Care();
            break;
        case 2: {
            // Mostly the Arm as it was sent; else as the link garbled it.
            const int garbled = in.ConsumeIntegralInRange<int>(0, 3);
            rig.Hear(rig.ArmAnswer(garbled < 2 ? 0 : garbled - 1, in.ConsumeIntegral<std::uint8_t>()));
            break;
        }
        case 3:
            rig.Hear({kSysexStart, 0x0A, 0x01, kSysexEnd});
            break;
        case 4: {
            // A board that restarted announces itself.
            Bytes hello{0xF9, 2, 5, kSysexStart, 0x79, 1, 1};
            for (char c : std::string_view("DorvaneFirmata"))
                hello.insert(hello.end(), {static_cast<std::uint8_t>(c), 0});
            hello.push_back(kSysexEnd);
            rig.Hear(hello);
            break;
        }
        case 5: {
            const int wrong = in.ConsumeIntegralInRange<int>(0, 3);
            rig.Hear(rig.CheckAnswers(wrong < 2 ? 0 : wrong - 1, in.ConsumeIntegral<std::uint8_t>()));
            break;
        }
        case 6:
            rig.Hear({0xF9, 2, 5});
            break;
        case 7:
            rig.Pass(milliseconds(in.ConsumeIntegralInRange<int>(1, 49)));
            break;
        case 8:
            rig.Stall(milliseconds(100 * in.ConsumeIntegralInRange<int>(1, 150)));
            break;
        case 9: {
            dorvane::firmata::MotorBoard::Named outputs{};
            const auto mask = in.ConsumeIntegral<std::uint8_t>();
            for (std::size_t i = 0; i < outputs.size(); ++i)
                outputs[i] = (mask >> i) & 1;
            const auto what = in.ConsumeIntegral<std::uint8_t>();
            rig.Command(what, outputs, static_cast<std::int16_t>(in.ConsumeIntegralInRange<int>(0, dorvane::kMaxPowerLevel)));
            break;
        }
        case 10:
            rig.Hold();
            break;
        case 11:
            rig.Fail();
            break;
        case 12:
            rig.Found();
            break;
        default:
            rig.Reopen();
            break;
        }
    }
    return 0;
}
