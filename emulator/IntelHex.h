#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dorvane::emulator {

// One run of bytes at an address of the image.
struct HexChunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// An image that cannot be loaded: the line (0 when it is no one line) and the reason.
class HexError : public std::runtime_error {
public:
    HexError(int line, const std::string& reason)
        : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason), line_(line)
    {
    }
    int line() const { return line_; }

private:
    int line_;
};

// The data of an Intel hex file as avr-objcopy and the Arduino IDE write it: data,
// end-of-file and address records (start addresses are taken and ignored). Every
// record's checksum is checked, and nothing may follow the end-of-file record but
// blank lines. Throws HexError.
std::vector<HexChunk> ParseIntelHex(std::string_view text);

// Throws HexError unless every byte of `chunks` lies below `flashBytes`.
void CheckFitsFlash(const std::vector<HexChunk>& chunks, std::uint32_t flashBytes);

// The image in the file at `path`, read without waiting on what is no regular file,
// or a message naming the file and saying why it cannot run.
std::variant<std::vector<HexChunk>, std::string> ReadFirmware(const std::string& path, std::uint32_t flashBytes);

}  // namespace dorvane::emulator
