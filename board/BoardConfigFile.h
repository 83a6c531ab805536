#pragma once

#include <optional>
#include <string>

#include "firmata/BoardConfig.h"

namespace dorvane {

// Where the wiring file lives unless the user names one:
// $XDG_CONFIG_HOME/dorvane-joystick/board.conf, with ~/.config for an unset
// or relative XDG_CONFIG_HOME. Empty when neither can be known.
std::string DefaultBoardConfigPath();

// The wiring from `path`, which must be readable; without a path, from the
// default file where there is one, else the built-in wiring. Throws
// firmata::BoardConfigError naming the file, the line and the reason.
firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path);

}  // namespace dorvane
