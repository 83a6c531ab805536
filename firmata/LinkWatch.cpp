#include "firmata/LinkWatch.h"

#include <variant>
#include <vector>

namespace dorvane::firmata {

LinkWatch::Heard LinkWatch::Feed(std::span<const std::uint8_t> bytes)
{
    Heard heard;
    heard.anything = !bytes.empty();
    std::vector<Reply> replies;
    parser_.Feed(bytes, replies);
    for (const Reply& reply : replies)
        heard.restarted = heard.restarted || std::holds_alternative<FirmwareReport>(reply);
    return heard;
}

}  // namespace dorvane::firmata
