/*
 * Steps expect_ through version, firmware and capabilities until identity_ is set. Questions hands
 * out the bytes due and counts them as sent, so the caller must send what it returns. Feed parses
 * what comes and passes replies to Hear until the board is believed, then only counts capability
 * replies. QuietBy compares that count with the questions asked.
 */
#include "firmata/Handshake.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace dorvane::firmata {

Bytes Handshake::Questions(std::chrono::milliseconds now)
{
    if (Done())
        return {};
    if (!lastAsked_ || now >= *lastAsked_ + kAskAgain) {
        Bytes bytes = AskVersion();
        for (const Bytes& more : {AskFirmware(), AskCapabilities()})
            bytes.insert(bytes.end(), more.begin(), more.end());
        lastAsked_ = now;
        pairAsked_ = true;
        ++capabilitiesAsked_;
        return bytes;
    }
    if (expect_ == Expect::Capabilities && !pairAsked_) {
        lastAsked_ = now;
        pairAsked_ = true;
        ++capabilitiesAsked_;
        return AskCapabilities();
    }
    return {};
}

std::chrono::milliseconds Handshake::NextQuestions() const
{
    if (Done())
        return std::chrono::milliseconds::max();
    if (!lastAsked_)
        return std::chrono::milliseconds::zero();
    if (expect_ == Expect::Capabilities && !pairAsked_)
        return *lastAsked_;
    return *lastAsked_ + kAskAgain;
}

std::chrono::milliseconds Handshake::QuietBy() const
{
    if (!Done())
        return std::chrono::milliseconds::max();
    // Asked at 0 and 500 ms with one reply at 600, the board counts as quiet at 1100 ms, or as
    // soon as a second reply comes before then.
    if (capabilitiesHeard_ >= capabilitiesAsked_)
        return lastCapabilities_;
    // Replies come one after another: the next is due well within kAskAgain of the last.
    return std::max(*lastAsked_, lastCapabilities_) + kAskAgain;
}

void Handshake::Feed(std::span<const std::uint8_t> bytes, std::chrono::milliseconds now)
{
    replies_.clear();
    parser_.Feed(bytes, replies_);
    for (Reply& reply : replies_) {
        if (!Done()) {
            // Hear may finish the handshake midway through a batch; the replies after it then go
            // to the count below.
            Hear(reply, now);
        } else if (std::holds_alternative<Capabilities>(reply) && now < QuietBy()) {
            // One come after the board was taken for quiet leaves it so.
            ++capabilitiesHeard_;
            lastCapabilities_ = now;
        }
    }
}

void Handshake::Hear(Reply& reply, std::chrono::milliseconds now)
{
    if (auto* version = std::get_if<VersionReport>(&reply)) {
        version_ = *version;
        expect_ = Expect::Firmware;
    } else if (auto* firmware = std::get_if<FirmwareReport>(&reply); firmware && expect_ == Expect::Firmware) {
        firmware_ = std::move(*firmware);
        expect_ = Expect::Capabilities;
        pairAsked_ = false;
    } else if (auto* capabilities = std::get_if<Capabilities>(&reply);
               capabilities && expect_ == Expect::Capabilities && lastAsked_) {
        // QuietBy reads lastAsked_ unchecked, which the condition above makes sound.
        identity_ = BoardIdentity{version_, std::move(firmware_), std::move(*capabilities)};
        capabilitiesHeard_ = 1;
        lastCapabilities_ = now;
    } else {
        // Even a second firmware report ends up here and drops the pair.
        expect_ = Expect::Version;
    }
}

}  // namespace dorvane::firmata
