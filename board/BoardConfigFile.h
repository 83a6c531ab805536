#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "firmata/BoardConfig.h"

namespace dorvane {

// Far above any real wiring file; a larger one is refused rather than read.
inline constexpr std::size_t kMostBoardConfigBytes = 64 * 1024;

// Where the wiring file lives unless the user names one:
// $XDG_CONFIG_HOME/dorvane-joystick/board.conf, with ~/.config for an unset
// or relative XDG_CONFIG_HOME. Empty when neither can be known.
std::string DefaultBoardConfigPath();

// The wiring from `path`, taken byte for byte as the system names it; without
// a path, from the default file where there is one, else the built-in wiring.
// The file is opened once, never waited on, and must be a regular file of at
// most kMostBoardConfigBytes. Throws firmata::BoardConfigError naming the
// file, the line and the reason.
firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path);

}  // namespace dorvane
