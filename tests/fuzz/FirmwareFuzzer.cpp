// The firmware's reading of the host's bytes, fed anything, its clock jumping about: every
// answer whole and the one its message asks for, at the byte that completes it; no pin touched
// that the board lacks, that is the serial line's, or that cannot do what it is told; every pin
// as the firmware answers for it; the failsafe tripping at exactly the moment a host quiet for
// the armed timeout would see it trip, and the stop state then on the pins. An overlong sysex is
// noise that never poisons what follows: the input ends with every pin asked for and an Arm.
// The failsafe's stop writes are answered with what the message holds, whole or none.
//
// The input's front is the host's bytes; its back (FuzzedDataProvider) how they come: the
// board, the start time, each piece's size and the silence after it.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "FuzzCheck.h"
#include "firmata/Messages.h"
#include "firmware/DorvaneFirmata/Firmware.h"

namespace dorvane::fuzz {
namespace {

using firmware::kCanAnalog;
using firmware::kCanDrive;
using firmware::kCanPwm;
using firmware::kNoAnalogChannel;

constexpr std::uint8_t kVersion = 0xF9;
constexpr std::uint8_t kReset = 0xFF;
constexpr std::uint8_t kFailsafe = 0x0A;
constexpr std::uint8_t kArm = 0x00;
constexpr std::uint8_t kStopWrites = 0x03;
constexpr std::uint8_t kHoldsWrites = 0x04;
constexpr std::uint8_t kAnalogMappingQuery = 0x69;
constexpr std::uint8_t kCapabilityQuery = 0x6B;
constexpr std::uint8_t kPinStateQuery = 0x6D;
constexpr std::uint8_t kPinStateResponse = 0x6E;
constexpr std::uint8_t kExtendedAnalog = 0x6F;
constexpr std::uint8_t kFirmwareQuery = 0x79;
// The longest sysex the firmware reads, an Arm with every pair it may carry; a longer one is noise.
constexpr std::size_t kLongestSysex = 4 + 3 * firmware::Failsafe::kMaxPairs;

// The boards the sketch runs on, as the Arduino core describes their pins.
struct Profile {
    std::uint8_t pins;
    std::vector<std::uint8_t> abilities;
    std::vector<std::uint8_t> channels;
};

Profile MakeProfile(int which)
{
    Profile p;
    auto add = [&p](std::uint8_t abilities, std::uint8_t channel) {
        p.abilities.push_back(abilities);
        p.channels.push_back(channel);
    };
    switch (which) {
    case 0:  // Uno: the UART on 0 and 1, A0-A5 on 14-19
    case 1:  // Nano: an Uno with A6 and A7, analog inputs only
        for (int pin = 0; pin < (which == 0 ? 20 : 22); ++pin) {
            const bool pwm = pin == 3 || pin == 5 || pin == 6 || pin == 9 || pin == 10 || pin == 11;
            if (pin <= 1)
                add(0, kNoAnalogChannel);
            else if (pin >= 20)
                add(kCanAnalog, pin - 14);
            else
                add(kCanDrive | (pwm ? kCanPwm : 0) | (pin >= 14 ? kCanAnalog : 0), pin >= 14 ? pin - 14 : kNoAnalogChannel);
        }
        break;
    case 2:  // Mega: PWM on 2-13 and 44-46, A0-A15 on 54-69
        for (int pin = 0; pin < 70; ++pin) {
            const bool pwm = (pin >= 2 && pin <= 13) || (pin >= 44 && pin <= 46);
            if (pin <= 1)
                add(0, kNoAnalogChannel);
            else
                add(kCanDrive | (pwm ? kCanPwm : 0) | (pin >= 54 ? kCanAnalog : 0), pin >= 54 ? pin - 54 : kNoAnalogChannel);
        }
        break;
    default:  // the least a board may be: one pin of each kind, no serial pins
        add(kCanDrive, kNoAnalogChannel);
        add(kCanDrive | kCanPwm, kNoAnalogChannel);
        add(kCanAnalog, 0);
        break;
    }
    p.pins = static_cast<std::uint8_t>(p.abilities.size());
    return p;
}

// The Arduino core's pins as a motor driver sees them. A write the core would turn into
// something else (a level high on an input turns its pull-up on) is a finding.
class FakeBoard : public firmware::Board {
public:
    struct Pin {
        bool output = false;
        bool high = false;
        bool pwm = false;  // a timer drives it, at `duty`
        std::uint8_t duty = 0;
    };

    explicit FakeBoard(const Profile& profile) : profile_(profile), pins_(profile.pins) {}

    std::uint8_t Abilities(std::uint8_t pin) const override { return profile_.abilities[Known(pin, "Abilities")]; }
    std::uint8_t AnalogChannel(std::uint8_t pin) const override { return profile_.channels[Known(pin, "AnalogChannel")]; }
    void SetOutput(std::uint8_t pin, bool output) override
    {
        Pin& p = Touched(pin, "SetOutput");
        if (output && !(Abilities(pin) & kCanDrive))
            Broken("pin %u, which cannot drive, made an output", pin);
        if (!output) {
            p.high = false;
            p.pwm = false;
        }
        p.output = output;
    }
    void WriteLevel(std::uint8_t pin, bool high) override
    {
        Pin& p = Touched(pin, "WriteLevel");
        if (!(Abilities(pin) & kCanDrive))
            Broken("pin %u, which cannot drive, written a level", pin);
        if (high && !p.output)
            Broken("pin %u written high while an input: its pull-up turns on", pin);
        p.pwm = false;
        p.high = high;
    }
    void WritePwm(std::uint8_t pin, std::uint8_t duty) override
    {
        Pin& p = Touched(pin, "WritePwm");
        if (!(Abilities(pin) & kCanPwm) || !p.output)
            Broken("pin %u written a duty without being a PWM output", pin);
        p.pwm = true;
        p.duty = duty;
    }
    void Send(std::uint8_t byte) override { sent.push_back(byte); }

    const Pin& pin(std::uint8_t index) const { return pins_[index]; }

    Bytes sent;

private:
    std::uint8_t Known(std::uint8_t pin, const char* call) const
    {
        if (pin >= profile_.pins)
            Broken("%s on pin %u of a board of %u pins", call, pin, profile_.pins);
        return pin;
    }
    Pin& Touched(std::uint8_t pin, const char* call)
    {
        if (Abilities(pin) == 0)
            Broken("%s on pin %u, the serial line's", call, pin);
        return pins_[pin];
    }

    const Profile& profile_;
    std::vector<Pin> pins_;
};

Bytes Sysex(std::uint8_t id, const Bytes& data = {})
{
    Bytes out{kSysexStart, id};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(kSysexEnd);
    return out;
}

// The firmware beside what the host's bytes ask of it, read here as Firmata frames them, and
// the failsafe the host would believe armed.
class Rig {
public:
    explicit Rig(const Profile& profile) : profile_(profile), board_(profile), records_(profile.pins), firmware_(board_, records_.data(), profile.pins) {}

    void Start()
    {
        firmware_.Start();
        Bytes expected = VersionAnswer();
        const Bytes report = FirmwareAnswer();
        expected.insert(expected.end(), report.begin(), report.end());
        Expect(expected, "power-up");
        CheckPowerUpPins("power-up");
    }

    void Receive(std::uint8_t byte, std::uint32_t now)
    {
        board_.sent.clear();
        firmware_.Receive(byte, now);
        fedAt_ = now;
        tripped_ = false;
        Bytes expected;
        if (byte & 0x80) {
            const bool sysexEnds = inSysex_ && byte == kSysexEnd;
            inSysex_ = false;
            need_ = 0;
            if (sysexEnds) {
                expected = SysexAnswer(now);
            } else if (byte == kSysexStart) {
                inSysex_ = true;
                sysex_.clear();
            } else if (byte == kVersion) {
                expected = VersionAnswer();
            } else if (byte == kReset) {
                timeout_ = 0;
                Expect({}, "a reset");
                CheckPowerUpPins("a reset");
                return;
            } else {
                need_ = HostDataLength(byte) > 0 ? HostDataLength(byte) : 0;
            }
        } else if (inSysex_) {
            sysex_.push_back(byte);
        } else if (need_ > 0) {
            --need_;
        }
        if (!pinState_.empty()) {
            CheckPinState(pinState_[0]);
            pinState_.clear();
            return;
        }
        if (armAnswer_) {
            CheckArmAnswer(*armAnswer_);
            armAnswer_.reset();
            return;
        }
        Expect(expected, "an answer");
    }

    // The loop's turn: the stop state applied once, exactly when the host was quiet for the timeout.
    void Tick(std::uint32_t now)
    {
        board_.sent.clear();
        firmware_.Tick(now);
        DropAnalogReports();
        const bool due = timeout_ != 0 && !tripped_ && now - fedAt_ >= timeout_;
        Expect(due ? Sysex(kFailsafe, {0x01}) : Bytes{}, due ? "a trip" : "no trip");
        if (!due)
            return;
        tripped_ = true;
        for (std::size_t i = 0; i < stop_.size(); ++i) {
            const auto [pin, value] = stop_[i];
            const bool later = std::any_of(stop_.begin() + i + 1, stop_.end(), [pin](const auto& p) { return p.first == pin; });
            const FakeBoard::Pin& p = board_.pin(pin);
            if (later || !p.output)
                continue;
            if (p.pwm ? p.duty != std::min<unsigned>(value, 255) : p.high != (value != 0))
                Broken("after the trip pin %u drives %u, not the stop state's %u", pin, p.pwm ? p.duty : p.high, value);
        }
    }

    // When the armed failsafe is due to trip, if it is armed and has not tripped.
    bool TripDue(std::uint32_t& at) const
    {
        at = fedAt_ + timeout_;
        return timeout_ != 0 && !tripped_;
    }

    std::uint8_t pins() const { return profile_.pins; }

private:
    // The analog inputs the host asked for are reported after anything else of the loop's turn,
    // each a whole short analog message.
    void DropAnalogReports()
    {
        Bytes& sent = board_.sent;
        while (sent.size() >= 3 && (sent[sent.size() - 3] & 0xF0) == 0xE0) {
            if ((sent[sent.size() - 2] | sent[sent.size() - 1]) & 0x80)
                Broken("an analog report malformed: %s", Hex(sent).c_str());
            sent.resize(sent.size() - 3);
        }
    }

    void Expect(const Bytes& expected, const char* what) const
    {
        if (board_.sent != expected)
            Broken("%s: the firmware sent %s, not %s", what, Hex(board_.sent).c_str(), Hex(expected).c_str());
    }

    static Bytes VersionAnswer() { return {kVersion, 2, 5}; }
    static Bytes FirmwareAnswer()
    {
        Bytes report{1, 2};
        for (char c : std::string_view("DorvaneFirmata"))
            report.insert(report.end(), {static_cast<std::uint8_t>(c & 0x7F), static_cast<std::uint8_t>(c >> 7)});
        return Sysex(kFirmwareQuery, report);
    }

    Bytes SysexAnswer(std::uint32_t now)
    {
        if (sysex_.empty())
            return {};
        const std::uint8_t id = sysex_[0];
        if (id == kFailsafe) {
            if (sysex_.size() >= 2 && sysex_[1] == kArm)
                armAnswer_ = ArmAnswer(now);
            if (sysex_.size() >= 2 && sysex_[1] == kStopWrites)
                return StopWritesAnswer();
            return {};
        }
        if (sysex_.size() > kLongestSysex)
            return {};
        switch (id) {
        case kFirmwareQuery:
            return FirmwareAnswer();
        case kCapabilityQuery: {
            Bytes caps;
            for (std::uint8_t pin = 0; pin < profile_.pins; ++pin) {
                const std::uint8_t a = profile_.abilities[pin];
                if (a & kCanDrive)
                    caps.insert(caps.end(), {0, 1, 1, 1});
                if (a & kCanAnalog)
                    caps.insert(caps.end(), {2, 10});
                if (a & kCanPwm)
                    caps.insert(caps.end(), {3, 8});
                caps.push_back(0x7F);
            }
            return Sysex(0x6C, caps);
        }
        case kAnalogMappingQuery:
            return Sysex(0x6A, profile_.channels);
        case kPinStateQuery:
            if (sysex_.size() >= 2)
                pinState_.push_back(sysex_[1]);
            return {};
        case kExtendedAnalog:
        default:
            return {};
        }
    }

    // The stop writes as the message reads, {address, count, count bytes as 7-bit pairs}*, held
    // whole or not at all, answered with what is held.
    Bytes StopWritesAnswer() const
    {
        const Bytes none = Sysex(kFailsafe, {kHoldsWrites});
        if (sysex_.size() > kLongestSysex)
            return none;
        Bytes held{kHoldsWrites};
        std::size_t writes = 0;
        for (std::size_t i = 2; i < sysex_.size();) {
            if (writes == firmware::Firmware::kMaxStopWrites || i + 2 > sysex_.size())
                return none;
            const std::size_t count = sysex_[i + 1];
            if (count > firmware::Firmware::kMaxStopWriteBytes || i + 2 + 2 * count > sysex_.size())
                return none;
            held.insert(held.end(), {sysex_[i], sysex_[i + 1]});
            for (std::size_t n = 0; n < count; ++n) {
                const auto byte = static_cast<std::uint8_t>(sysex_[i + 2 + 2 * n] | sysex_[i + 3 + 2 * n] << 7);
                held.insert(held.end(), {static_cast<std::uint8_t>(byte & 0x7F), static_cast<std::uint8_t>(byte >> 7)});
            }
            i += 2 + 2 * count;
            ++writes;
        }
        return Sysex(kFailsafe, held);
    }

    // The Arm as its message reads: the timeout, then whole (pin, value) pairs of pins the board
    // has, at most as many as the firmware holds; anything else disarms, and is answered 0.
    // Returns the timeout the answer must carry.
    std::uint16_t ArmAnswer(std::uint32_t now)
    {
        const std::span<const std::uint8_t> args = std::span(sysex_).subspan(2);
        timeout_ = 0;
        stop_.clear();
        if (args.size() >= 2 && (args.size() - 2) % 3 == 0 && (args.size() - 2) / 3 <= firmware::Failsafe::kMaxPairs) {
            std::vector<std::pair<std::uint8_t, std::uint16_t>> pairs;
            bool known = true;
            for (std::size_t i = 2; i < args.size(); i += 3) {
                known = known && args[i] < profile_.pins;
                pairs.push_back({args[i], static_cast<std::uint16_t>(args[i + 1] | args[i + 2] << 7)});
            }
            const auto timeout = static_cast<std::uint16_t>(args[0] | args[1] << 7);
            if (known && timeout != 0) {
                timeout_ = timeout;
                stop_ = std::move(pairs);
                fedAt_ = now;
            }
        }
        return timeout_;
    }

    // One message, which the host reads as the answer to its Arm, with the timeout now in force.
    void CheckArmAnswer(std::uint16_t timeout) const
    {
        const auto messages = Split(board_.sent, [](std::uint8_t) { return -1; });
        std::vector<firmata::Reply> replies;
        firmata::Parser parser;
        parser.Feed(board_.sent, replies);
        const auto* echo = replies.size() == 1 ? std::get_if<firmata::FailsafeEcho>(&replies[0]) : nullptr;
        if (!messages || messages->size() != 1 || !echo)
            Broken("an Arm answered with %s", Hex(board_.sent).c_str());
        if (echo->timeoutMs != timeout)
            Broken("an Arm for %u ms answered %u ms: %s", timeout, echo->timeoutMs, Hex(board_.sent).c_str());
    }

    // StandardFirmata's form, the value in as few 7-bit bytes as it needs, and what the pin does.
    void CheckPinState(std::uint8_t pin) const
    {
        const Bytes& sent = board_.sent;
        const bool framed = sent.size() >= 4 && sent[0] == kSysexStart && sent[1] == kPinStateResponse && sent[2] == pin &&
                            sent.back() == kSysexEnd;
        if (!framed)
            Broken("pin %u's state asked, the firmware sent %s", pin, Hex(sent).c_str());
        if (pin >= profile_.pins) {
            if (sent.size() != 4)
                Broken("pin %u, which the board lacks, answered with more than its number: %s", pin, Hex(sent).c_str());
            return;
        }
        const std::size_t valueBytes = sent.size() - 5;
        if (sent.size() < 6 || valueBytes > 3)
            Broken("pin %u's state malformed: %s", pin, Hex(sent).c_str());
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < valueBytes; ++i) {
            if (sent[4 + i] & 0x80)
                Broken("pin %u's state malformed: %s", pin, Hex(sent).c_str());
            value |= std::uint32_t(sent[4 + i]) << (7 * i);
        }
        if (valueBytes != (value < 0x80 ? 1u : value < 0x4000 ? 2u : 3u))
            Broken("pin %u's value %u not in as few bytes as it needs: %s", pin, value, Hex(sent).c_str());
        const std::uint8_t mode = sent[3];
        const std::uint8_t a = profile_.abilities[pin];
        const FakeBoard::Pin& p = board_.pin(pin);
        bool holds = false;
        switch (mode) {
        case firmware::kModeInput:
            holds = !p.output && value == 0;
            break;
        case firmware::kModeOutput:
            holds = (a & kCanDrive) && p.output && !p.pwm && value == p.high;
            break;
        case firmware::kModeAnalog:
            holds = (a & kCanAnalog) && !p.output && value == 0;
            break;
        case firmware::kModePwm:
            holds = (a & kCanPwm) && p.output && p.pwm && p.duty == std::min<std::uint32_t>(value, 255);
            break;
        default:
            break;
        }
        if (!holds)
            Broken("pin %u answered mode %u value %u, but it is %s, %s, %s %u", pin, mode, value,
                   p.output ? "an output" : "an input", p.high ? "high" : "low", p.pwm ? "PWM" : "no PWM", p.duty);
    }

    // As StandardFirmata starts: analog pins inputs, every other pin that can drive an output low.
    void CheckPowerUpPins(const char* after) const
    {
        for (std::uint8_t pin = 0; pin < profile_.pins; ++pin) {
            const std::uint8_t a = profile_.abilities[pin];
            const FakeBoard::Pin& p = board_.pin(pin);
            const bool holds = (a & kCanAnalog) || a == 0 ? !p.output : p.output && !p.high && !p.pwm;
            if (!holds)
                Broken("after %s pin %u is %s %s", after, pin, p.output ? "an output" : "an input",
                       p.pwm ? "with PWM" : p.high ? "high" : "low");
        }
    }

    const Profile& profile_;
    FakeBoard board_;
    std::vector<firmware::PinRecord> records_;
    firmware::Firmware firmware_;

    bool inSysex_ = false;
    Bytes sysex_;
    int need_ = 0;
    std::vector<std::uint8_t> pinState_;
    std::optional<std::uint16_t> armAnswer_;

    std::uint16_t timeout_ = 0;
    std::uint32_t fedAt_ = 0;
    bool tripped_ = false;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> stop_;
};

// The silence after a piece: a few milliseconds mostly, up to 8 s.
std::uint32_t Silence(std::uint8_t code) { return code < 128 ? code : (code - 127u) * 64u; }

void Run(std::uint32_t& now, Rig& rig, std::uint32_t silence)
{
    std::uint32_t due = 0;
    if (rig.TripDue(due) && due - now <= silence && due != now) {
        rig.Tick(due - 1);
        rig.Tick(due);
    }
    now += silence;
    rig.Tick(now);
}

}  // namespace
}  // namespace dorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace dorvane::fuzz;
    FuzzedDataProvider in(data, size);
    static const std::array<Profile, 4> profiles{MakeProfile(0), MakeProfile(1), MakeProfile(2), MakeProfile(3)};
    Rig rig(profiles[in.ConsumeIntegralInRange<std::size_t>(0, profiles.size() - 1)]);
    std::uint32_t now = in.ConsumeIntegral<std::uint32_t>();
    rig.Start();
    while (in.remaining_bytes() > 0) {
        const auto length = in.ConsumeIntegralInRange<std::size_t>(1, 64);
        const std::uint32_t silence = Silence(in.ConsumeIntegral<std::uint8_t>());
        for (std::uint8_t byte : in.ConsumeBytes<std::uint8_t>(length))
            rig.Receive(byte, now);
        rig.Tick(now);
        Run(now, rig, silence);
    }
    // Whatever came before, every pin's state is answered, and an Arm taken and kept.
    for (unsigned pin = 0; pin <= rig.pins(); ++pin) {
        for (std::uint8_t byte : Sysex(kPinStateQuery, {static_cast<std::uint8_t>(pin)}))
            rig.Receive(byte, now);
    }
    for (std::uint8_t byte : Sysex(kFailsafe, {kArm, 0x2C, 0x02}))
        rig.Receive(byte, now);
    Run(now, rig, 400);
    return 0;
}
