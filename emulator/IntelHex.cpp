/*
 * Turns the text of an Intel hex image into runs of bytes at addresses. ReadFirmware starts from a
 * path: it reads the file up to a size limit, gives the text to ParseIntelHex and the chunks to
 * CheckFitsFlash, and makes a message of a HexError from either. The parser goes line by line,
 * carrying the base address and the end-of-file mark from one record to the next. Chunks keep the
 * order of the file, which need not be ascending.
 */
#include "emulator/IntelHex.h"

#include <cstdio>
#include <optional>

#include "board/posix/WiringFile.h"
#include "text/Printable.h"

namespace dorvane::emulator {
namespace {

// Gives nothing when fewer than two characters are left at `at`, so a record with an odd number of
// digits is refused. "3F" gives 3 << 4 | 15, which is 63.
std::optional<std::uint8_t> HexByte(std::string_view text, std::size_t at)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (at + 2 > text.size())
        return std::nullopt;
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(high << 4 | low);
}

// Far above the 90 KB an image filling the Uno's flash takes as Intel hex.
constexpr std::size_t kMostHexBytes = 1024 * 1024;

// Pads to four digits but cuts nothing: 0x810000 keeps its six.
std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::vector<HexChunk> ParseIntelHex(std::string_view text)
{
    std::vector<HexChunk> chunks;
    // Added to the offset of each data record until another address record replaces it; an offset
    // alone reaches only 64 KiB.
    std::uint32_t base = 0;
    bool ended = false;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break takes all that is left, and the empty rest ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (ended)
            throw HexError(number, "more follows the end-of-file record");
        if (line.front() != ':')
            throw HexError(number, "not an Intel hex record (no ':' at its start)");
        std::vector<std::uint8_t> record;
        for (std::size_t at = 1; at < line.size(); at += 2) {
            const auto byte = HexByte(line, at);
            if (!byte)
                throw HexError(number, "not an Intel hex record (a character that is no hex digit)");
            record.push_back(*byte);
        }
        // The five are the count, two offset bytes, the type and the checksum, so a count of 16
        // needs 21 bytes. Testing for five first keeps record[0] from being read when a line is a
        // lone ':'.
        if (record.size() < 5 || record.size() != 5u + record[0])
            throw HexError(number, "its length does not match its byte count");
        // The checksum makes the sum of all bytes 0 modulo 256: ":00000001FF" adds up to 1 + 255 =
        // 256, which wraps to 0.
        std::uint8_t sum = 0;
        for (std::uint8_t byte : record)
            sum = static_cast<std::uint8_t>(sum + byte);
        if (sum != 0)
            throw HexError(number, "bad checksum");
        const std::uint32_t offset = record[1] << 8 | record[2];
        const std::uint8_t type = record[3];
        const std::vector<std::uint8_t> data(record.begin() + 4, record.end() - 1);
        switch (type) {
        case 0x00: {
            const std::uint32_t address = base + offset;
            // A record that starts where the last chunk ends extends it: 16 bytes at 0x0000 and
            // then a record at 0x0010 make one chunk. A gap or a step back starts a new one.
            if (!chunks.empty() && chunks.back().address + chunks.back().bytes.size() == address)
                chunks.back().bytes.insert(chunks.back().bytes.end(), data.begin(), data.end());
            else if (!data.empty())
                chunks.push_back({address, data});
            break;
        }
        case 0x01:
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (data.size() != 2)
                throw HexError(number, "an address record needs two bytes");
            // Type 0x02 gives a segment, counted in 16 bytes, and 0x04 the upper half of the
            // address: 0x1000 in the first and 0x0001 in the second both give 0x10000.
            base = (data[0] << 8 | data[1]) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            throw HexError(number, "unknown record type " + std::to_string(type));
        }
    }
    if (!ended)
        throw HexError(0, number == 0 ? "empty: no Intel hex records" : "no end-of-file record: the image is cut short");
    return chunks;
}

// The end compared is one past the last byte, so 128 bytes at 0x7F80 just fit 32768.
void CheckFitsFlash(const std::vector<HexChunk>& chunks, std::uint32_t flashBytes)
{
    // Intel hex from avr-objcopy may carry EEPROM and fuses far above flash; an Uno sketch has flash only.
    for (const HexChunk& chunk : chunks)
        if (chunk.address + chunk.bytes.size() > flashBytes)
            throw HexError(0, "data at " + Hex32(chunk.address) + " lies outside the Uno's " +
                                  std::to_string(flashBytes / 1024) + " KiB of flash");
}

std::variant<std::vector<HexChunk>, std::string> ReadFirmware(const std::string& path, std::uint32_t flashBytes)
{
    using Kind = FileRead::Kind;
    const FileRead file = ReadFileWithoutWaiting(path, kMostHexBytes);
    const std::string shown = text::Printable(path);
    switch (file.kind) {
    case Kind::Regular:
        break;
    case Kind::Missing:
    case Kind::Unreadable:
        return "cannot read " + shown + ": " + file.why;
    case Kind::TooLarge:
        return shown + " is too large for an Uno's firmware image";
    default:
        return shown + " is no regular file";
    }
    try {
        auto chunks = ParseIntelHex(file.text);
        CheckFitsFlash(chunks, flashBytes);
        return chunks;
    } catch (const HexError& error) {
        return shown + " is no firmware image for an Uno: " + error.what();
    }
}

}  // namespace dorvane::emulator
