#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "firmata/BoardConfig.h"

namespace dorvane {

// Far above any real wiring file; a larger one is refused rather than read.
inline constexpr std::size_t kMostBoardConfigBytes = 64 * 1024;

// A file as a platform read it.
struct FileRead {
    enum class Kind { Regular, Missing, Unreadable, TooLarge, Directory, Fifo, Socket, Device, Unknown };
    Kind kind = Kind::Unknown;
    std::string text{};  // for Regular
    std::string why{};  // for Missing and Unreadable: the system's reason
};

// How a platform reads a file named by `path`, taken byte for byte as the
// system names it: looked at before it is opened (opening a serial device may
// reset the board behind it), opened so that nothing can hold the reader (a
// FIFO without a writer), and looked at again as opened; only a regular file
// of at most `most` bytes is read, and one that grew past them meanwhile is
// TooLarge.
using FileReader = FileRead (*)(const std::string& path, std::size_t most);

// The wiring from `path`; without a path, from `defaultPath` where there is
// such a file (an empty one: the platform has no place for it), else the
// built-in wiring. Throws firmata::BoardConfigError naming the file, the line
// and the reason.
firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path, const std::string& defaultPath,
                                     FileReader read);

}  // namespace dorvane
