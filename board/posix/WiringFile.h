#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "board/BoardConfigFile.h"

namespace dorvane {

// Where the wiring file lives unless the user names one:
// $XDG_CONFIG_HOME/dorvane-joystick/board.conf, with ~/.config for an unset
// or relative XDG_CONFIG_HOME. Empty when neither can be known.
std::string DefaultBoardConfigPath();

// A FileReader over stat(2) and a non-blocking open(2).
FileRead ReadFileWithoutWaiting(const std::string& path, std::size_t most);

// The wiring as LoadBoardConfig reads it, from the default file above.
firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path);

}  // namespace dorvane
