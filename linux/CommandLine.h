#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "board/SerialSpeed.h"
#include "core/BrickControl.h"

namespace dorvane {

enum class BrickKind { Simulated, Board };

struct StartOptions {
    bool virtualStick = false;
    BrickKind brick = BrickKind::Simulated;
    // The serial devices that the ports stand for, from the first port on; only
    // for the board brick, and at most kComPortCount of them. Paths here are
    // the arguments' bytes, whatever their encoding.
    std::vector<std::string> ports;
    // The board's wiring file, named but not yet read; only for the board brick.
    std::optional<std::filesystem::path> boardConfig;
    // The serial devices' rate; only for the board brick.
    int baud = kFirmataBaud;
};

// Reads the program's arguments before anything graphical starts, so it works
// without a display. Answers either the options to start with, or the exit code
// of a command line that ends here: --help and --version print to stdout and
// give 0; a bad argument prints a one-line error and the usage to stderr and
// gives 2. Qt's standard options (-platform, -style, ...) are accepted and left
// in argv for the application object to take. Needs the application version
// set, and no application object yet.
std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[]);

}  // namespace dorvane
