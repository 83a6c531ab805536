#pragma once

#include <variant>

namespace dorvane {

struct StartOptions {
    bool virtualStick = false;
};

// Reads the program's arguments before anything graphical starts, so it works
// without a display. Answers either the options to start with, or the exit code
// of a command line that ends here: --help and --version print to stdout and
// give 0; a bad argument prints a one-line error and the usage to stderr and
// gives 2. Needs the application version set, and no application object yet.
std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[]);

}  // namespace dorvane
