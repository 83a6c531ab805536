#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// A board on the network: StandardFirmataWiFi listens on 3030, ser2net on the
// port its configuration names.
struct TcpAddress {
    static constexpr std::uint16_t kDefaultPort = 3030;

    std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
    std::uint16_t port = kDefaultPort;

    friend bool operator==(const TcpAddress&, const TcpAddress&) = default;
};

// "tcp://HOST", "tcp://HOST:PORT", "tcp://[IPV6]:PORT"; nothing for any other text.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);
// Whether a --port argument means the network rather than a device path.
bool NamesTcpAddress(std::string_view text);
// "tcp://host:port", IPv6 in brackets.
std::string TcpAddressText(const TcpAddress& address);

}  // namespace dorvane
