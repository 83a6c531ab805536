#include "board/TcpAddress.h"

#include <charconv>
#include <system_error>

namespace dorvane {

namespace {

constexpr std::string_view kScheme = "tcp://";

}  // namespace

bool NamesTcpAddress(std::string_view text)
{
    return text.substr(0, kScheme.size()) == kScheme;
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view text)
{
    if (!NamesTcpAddress(text))
        return std::nullopt;
    std::string_view rest = text.substr(kScheme.size());
    TcpAddress address;
    std::string_view portText;
    if (rest.starts_with('[')) {
        // Brackets keep the colons of an IPv6 host apart from the one before the port: [::1]:3031
        // has close at 4, giving host ::1 and port text 3031.
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        address.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return std::nullopt;
            portText = rest.substr(1);
            if (portText.empty())
                return std::nullopt;
        }
    } else {
        // An unbracketed fe80::1 is cut at its first colon into host fe80 and port text :1, which
        // from_chars refuses below.
        const auto colon = rest.find(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return std::nullopt;
        }
    }
    if (address.host.empty() || address.host.find_first_of("/?#@ []") != std::string::npos)
        return std::nullopt;
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // The end check refuses trailing characters as in 80x, and a number too big for unsigned
        // comes back as an error; without port text the default 3030 stays.
        if (error != std::errc() || end != portText.data() + portText.size() || value < 1 || value > 65535)
            return std::nullopt;
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

std::string TcpAddressText(const TcpAddress& address)
{
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(kScheme) + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace dorvane
