#pragma once

#include <variant>

#include "cli/CommandLine.h"

namespace dorvane {

// Reads the program's arguments by the Linux build's rules before anything
// graphical starts, so it works without a display. Answers either the options
// to start with, or the exit code of a command line that ends here: --help and
// --version print to stdout and give 0; a bad argument prints a one-line error
// and the usage to stderr and gives 2. Qt's standard options stay in argv for
// the application object to take. Needs the application version set.
std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[]);

}  // namespace dorvane
