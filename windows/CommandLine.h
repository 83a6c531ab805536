#pragma once

#include <string>
#include <variant>

#include "cli/CommandLine.h"

namespace dorvane {

// Reads the program's arguments with the rules both builds share. A GUI
// program has no console, so help, the version and a bad argument are shown
// in a box titled `title`; the answer is then the exit code: 0 for help and
// the version, 2 for a bad argument.
std::variant<StartOptions, int> ReadWindowsCommandLine(const std::wstring& title);

}  // namespace dorvane
