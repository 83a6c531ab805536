/*
 * Turns received bytes and the caller's clock into two findings, a restart and a silence; Feed
 * clears the wait that Questions starts and Silent measures.
 */
#include "firmata/LinkWatch.h"

#include <variant>
#include <vector>

namespace dorvane::firmata {

LinkWatch::Heard LinkWatch::Feed(std::span<const std::uint8_t> bytes, std::chrono::milliseconds now)
{
    Heard heard;
    heard.anything = !bytes.empty();
    if (heard.anything) {
        lastHeard_ = now;
        unansweredSince_.reset();
    }
    std::vector<Reply> replies;
    parser_.Feed(bytes, replies);
    for (const Reply& reply : replies)
        heard.restarted = heard.restarted || std::holds_alternative<FirmwareReport>(reply);
    return heard;
}

Bytes LinkWatch::Questions(std::chrono::milliseconds now)
{
    if (now < lastAsked_ + kAskEvery)
        return {};
    lastAsked_ = now;
    // Later questions keep the first one's time, so asking again does not restart the wait.
    if (!unansweredSince_)
        unansweredSince_ = now;
    return AskVersion();
}

bool LinkWatch::Silent(std::chrono::milliseconds now) const
{
    // Last heard at 0 and first asked at 5000, the link counts as silent from 6000, not 5000.
    return unansweredSince_ && now - *unansweredSince_ >= kAskEvery && now - lastHeard_ >= kSilenceLoses;
}

}  // namespace dorvane::firmata
