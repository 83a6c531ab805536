/*
 * Copies argv for the shared parser, then prints the text of a command line that ends here or
 * passes the options on.
 */
#include "linux/CommandLine.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "cli/ExitCodes.h"

namespace dorvane {

std::variant<StartOptions, int> ReadCommandLine(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv, argv + argc);
    auto read = ParseCommandLine(arguments, kLinuxCommandLine, QCoreApplication::applicationVersion().toStdString());
    if (const auto* end = std::get_if<CommandLineEnd>(&read)) {
        std::fputs(end->text.c_str(), end->exitCode == kExitSuccess ? stdout : stderr);
        return end->exitCode;
    }
    // A CommandLineEnd has already returned above, so the options are what is left to move out.
    return std::get<StartOptions>(std::move(read));
}

}  // namespace dorvane
