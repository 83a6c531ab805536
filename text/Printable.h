#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvane::text {

// `text` as a one-line message may show it, whatever its bytes: NUL, control
// characters and bytes that are no UTF-8 escaped (\0, \t, \x01, \xfc),
// characters that show as nothing as \u200b, and only its first `most`
// characters, then "...".
std::string Printable(std::string_view text, std::size_t most = std::string_view::npos);

}  // namespace dorvane::text
