// The handshake fed any bytes in pieces of any size, its questions taken at any times: it
// believes a board exactly when a version report, the firmware report and the capability reply
// came one after the other, the last once a question had gone out, and then believes those
// three; it asks only its three questions, all three at first and again each kAskAgain, the
// capability question alone at once for a version and firmware pair that stands without it,
// and says truly when it next has something to ask. Believed, it is quiet once every
// capability question asked has had a reply from the believed one on, or kAskAgain after the
// later of the last question and the last such reply, and stays so (a reply come after counts
// for nothing); never before it is believed. Replies read the same however the bytes were cut.
//
// The input's front is the board's bytes; its back (FuzzedDataProvider) what happens: bytes,
// whole replies, the time passing, the questions taken.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "FuzzCheck.h"
#include "firmata/Handshake.h"

namespace dorvane::fuzz {
namespace {

using firmata::Capabilities;
using firmata::FirmwareReport;
using firmata::Handshake;
using firmata::Reply;
using firmata::VersionReport;
using std::chrono::milliseconds;

class Rig {
public:
    void Ask(milliseconds now)
    {
        CheckQuiet(now);
        const bool due = !handshake_.Done() && now >= handshake_.NextQuestions();
        const Bytes asked = handshake_.Questions(now);
        if (due != !asked.empty())
            Broken("at %lld ms the handshake %s, yet NextQuestions said %lld ms", static_cast<long long>(now.count()),
                   asked.empty() ? "asked nothing" : "asked", static_cast<long long>(handshake_.NextQuestions().count()));
        if (handshake_.Done()) {
            if (handshake_.NextQuestions() != milliseconds::max())
                Broken("a board believed, the handshake still has questions due");
            return;
        }
        if (asked.empty()) {
            if (pairStands_ && !capsAskedForPair_)
                Broken("a version and firmware pair stands without the capability question, and none is due");
            if (lastAsked_ && handshake_.NextQuestions() > *lastAsked_ + Handshake::kAskAgain)
                Broken("the next questions come later than kAskAgain after the last");
            return;
        }
        const Bytes all = Join({firmata::AskVersion(), firmata::AskFirmware(), firmata::AskCapabilities()});
        if (!Split(asked, HostDataLength))
            Broken("the questions are not whole Firmata messages: %s", Hex(asked).c_str());
        if (asked == all) {
            if (lastAsked_ && now < *lastAsked_ + Handshake::kAskAgain)
                Broken("all three questions again %lld ms after the last", static_cast<long long>((now - *lastAsked_).count()));
        } else if (asked == firmata::AskCapabilities()) {
            if (!pairStands_ || capsAskedForPair_)
                Broken("the capability question alone without a version and firmware pair standing");
        } else {
            Broken("the handshake asked %s", Hex(asked).c_str());
        }
        lastAsked_ = now;
        capsAskedForPair_ = true;
        ++capsAsked_;
    }

    // When the board is quiet if nothing more comes: every question answered, or the rest lost.
    milliseconds By() const
    {
        return capsHeard_ >= capsAsked_ ? lastCaps_ : std::max(*lastAsked_, lastCaps_) + Handshake::kAskAgain;
    }

    void CheckQuiet(milliseconds now)
    {
        const bool quiet = handshake_.Quiet(now);
        if (quietSeen_ && !quiet)
            Broken("a quiet board is no longer quiet at %lld ms", static_cast<long long>(now.count()));
        quietSeen_ = quiet;
        if (!handshake_.Done()) {
            if (quiet || handshake_.QuietBy() != milliseconds::max())
                Broken("a board not believed is quiet");
            return;
        }
        const milliseconds by = By();
        if (handshake_.QuietBy() != by)
            Broken("%d capability questions, %d replies from the believed one: quiet by %lld ms, not %lld ms", capsAsked_,
                   capsHeard_, static_cast<long long>(by.count()), static_cast<long long>(handshake_.QuietBy().count()));
    }

    void Feed(std::span<const std::uint8_t> bytes, milliseconds now, FuzzedDataProvider& in)
    {
        const bool doneBefore = handshake_.Done();
        const auto identityBefore = handshake_.identity();
        // The same bytes to the handshake in pieces, to this rig's parser whole.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min(bytes.size() - at, in.ConsumeIntegralInRange<std::size_t>(1, 16));
            handshake_.Feed(bytes.subspan(at, piece), now);
            at += piece;
        }
        replies_.clear();
        parser_.Feed(bytes, replies_);
        all_.insert(all_.end(), bytes.begin(), bytes.end());

        std::optional<firmata::BoardIdentity> believed;
        for (const Reply& reply : replies_) {
            last_[0] = std::move(last_[1]);
            last_[1] = std::move(last_[2]);
            last_[2] = reply;
            if (std::holds_alternative<VersionReport>(reply)) {
                pairStands_ = false;
            } else if (std::holds_alternative<FirmwareReport>(reply) && last_[1] &&
                       std::holds_alternative<VersionReport>(*last_[1])) {
                pairStands_ = true;
                capsAskedForPair_ = false;
            } else {
                pairStands_ = false;
            }
            if (!believed && !believedBefore_ && lastAsked_ && last_[0] && std::holds_alternative<VersionReport>(*last_[0]) &&
                std::holds_alternative<FirmwareReport>(*last_[1]) && std::holds_alternative<Capabilities>(*last_[2])) {
                believed = firmata::BoardIdentity{std::get<VersionReport>(*last_[0]), std::get<FirmwareReport>(*last_[1]),
                                                  std::get<Capabilities>(*last_[2])};
            }
            if (believed && !believedBefore_ && capsHeard_ == 0) {
                capsHeard_ = 1;
                lastCaps_ = now;
            } else if ((believed || believedBefore_) && std::holds_alternative<Capabilities>(reply) && now < By()) {
                ++capsHeard_;
                lastCaps_ = now;
            }
        }
        believedBefore_ = believedBefore_ || believed;
        CheckQuiet(now);
        if (doneBefore) {
            if (handshake_.identity() != identityBefore)
                Broken("a board already believed changed its identity");
            return;
        }
        if (believed && !handshake_.Done())
            Broken("version, firmware and capabilities came in order, and the board is not believed");
        if (!believed && handshake_.Done())
            Broken("the board is believed without its three answers in order: %s", Hex(bytes).c_str());
        if (believed && handshake_.identity() != believed)
            Broken("the board is believed, but not as its answers said");
    }

    // However the bytes came, the replies are those of the bytes read whole.
    void CheckPieces() const
    {
        std::vector<Reply> whole;
        firmata::Parser parser;
        parser.Feed(all_, whole);
        std::vector<Reply> pieces;
        firmata::Parser piecewise;
        for (std::size_t at = 0; at < all_.size(); ++at)
            piecewise.Feed(std::span(all_).subspan(at, 1), pieces);
        if (whole != pieces)
            Broken("the replies depend on how the bytes were cut");
    }

private:
    static Bytes Join(std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    Handshake handshake_;
    firmata::Parser parser_;
    std::vector<Reply> replies_;
    Bytes all_;
    std::optional<Reply> last_[3];
    bool pairStands_ = false;
    bool capsAskedForPair_ = false;
    std::optional<milliseconds> lastAsked_;
    int capsAsked_ = 0;
    bool believedBefore_ = false;
    int capsHeard_ = 0;
    milliseconds lastCaps_{0};
    bool quietSeen_ = false;
};

Bytes Sysex(std::uint8_t id, const Bytes& data)
{
    Bytes out{kSysexStart, id};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(kSysexEnd);
    return out;
}

Bytes Low7(FuzzedDataProvider& in, std::size_t most)
{
    Bytes bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, most));
    for (std::uint8_t& byte : bytes)
        byte &= 0x7F;
    return bytes;
}

}  // namespace
}  // namespace dorvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace dorvane::fuzz;
    FuzzedDataProvider in(data, size);
    Rig rig;
    milliseconds now{0};
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            rig.Feed(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 32)), now, in);
            break;
        case 1:
            now += milliseconds(in.ConsumeIntegralInRange<int>(0, 700));
            rig.Ask(now);
            break;
        case 2: {
            const std::uint8_t major = in.ConsumeIntegral<std::uint8_t>() & 0x7F;
            rig.Feed(Bytes{0xF9, major, static_cast<std::uint8_t>(in.ConsumeIntegral<std::uint8_t>() & 0x7F)}, now, in);
            break;
        }
        case 3:
            rig.Feed(Sysex(0x79, Low7(in, 24)), now, in);
            break;
        case 4: {
            // Pins of (mode, resolution) pairs, each ended by 0x7F.
            Bytes caps;
            for (std::size_t pin = in.ConsumeIntegralInRange<std::size_t>(0, 8); pin > 0; --pin) {
                for (const std::uint8_t byte : Low7(in, 6))
                    caps.push_back(byte == 0x7F ? 0 : byte);
                caps.push_back(0x7F);
            }
            rig.Feed(Sysex(0x6C, caps), now, in);
            break;
        }
        default:
            rig.Ask(now);
            break;
        }
    }
    rig.CheckPieces();
    return 0;
}
