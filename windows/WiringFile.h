#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "board/BoardConfigFile.h"

namespace dorvane {

// Where the wiring file lives unless the user names one, in UTF-8:
// %APPDATA%\Dorvane Joystick\board.conf. Empty without APPDATA.
std::string DefaultBoardConfigPath();

// A FileReader over Win32 for a UTF-8 path: a device name (COM5, NUL,
// \\.\...) is never opened, since opening a COM port may reset the board
// behind it, and what opens as anything but a file on a disk is not read.
FileRead ReadFileWithoutWaiting(const std::string& path, std::size_t most);

// The wiring as LoadBoardConfig reads it, from the default file above.
firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path);

}  // namespace dorvane
