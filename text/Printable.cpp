/*
 * Turns arbitrary bytes into text fit for one line of a message. The loop decodes one UTF-8
 * character at a time from the front of the view, appends it as it is or as an escape, then drops
 * the bytes it used. A decoded length of 0 marks a bad byte, which is escaped alone.
 */
#include "text/Printable.h"

#include <utility>

namespace dorvane::text {

namespace {

// The length of the UTF-8 sequence that starts `text` and the character it
// encodes; 0 where the bytes are no valid sequence (overlong forms and
// surrogates included).
std::pair<std::size_t, char32_t> DecodeUtf8(std::string_view text)
{
    // Needs a non-empty view, since the lead byte is read before any size check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return {1, lead};
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        c = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        c = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: e2 80 8b gives 0x2, 0x80, then 0x200b.
        c = (c << 6) | (byte(i) & 0x3f);
    }
    // The lead byte alone can't rule these out: e0 80 80 decodes to 0, below 0x800, and f4 90 80
    // 80 to 0x110000.
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return {0, 0};
    return {length, c};
}

// Characters a terminal acts on or shows as nothing: C1 controls, and the
// zero-width, direction and byte-order marks.
bool Invisible(char32_t c)
{
    return (c >= 0x80 && c <= 0x9f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

std::string Hex(unsigned value, int digits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Fills from the right; digits beyond the width would be dropped, so callers pass a width that
    // holds the value.
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    return text;
}

}  // namespace

std::string Printable(std::string_view text, std::size_t most)
{
    std::string shown;
    std::size_t count = 0;
    while (!text.empty()) {
        // Tested only while input remains, so a text of exactly `most` characters gets no dots.
        if (count == most)
            return shown + "...";
        ++count;
        const auto [length, c] = DecodeUtf8(text);
        if (length == 0) {
            shown += "\\x" + Hex(static_cast<unsigned char>(text[0]), 2);
            // Moving on by one byte lets a valid character right after a broken sequence still
            // show.
            text.remove_prefix(1);
            continue;
        }
        if (c == 0)
            shown += "\\0";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c < 0x20 || c == 0x7f)
            shown += "\\x" + Hex(c, 2);
        else if (Invisible(c))
            shown += "\\u" + Hex(c, 4);
        else
            shown += text.substr(0, length);
        text.remove_prefix(length);
    }
    return shown;
}

}  // namespace dorvane::text
