#include "windows/CommandLine.h"

#include <windows.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "DorvaneJoystickVersion.h"
#include "cli/ExitCodes.h"
#include "windows/com/ComSupport.h"

namespace dorvane {

std::variant<StartOptions, int> ReadWindowsCommandLine(const std::wstring& title)
{
    // The runtime's split of the command line, as every Windows program's, in UTF-8 for the shared rules.
    std::vector<std::string> arguments;
    for (int i = 0; i < __argc; ++i)
        arguments.push_back(Utf8(__wargv[i]));
    if (arguments.empty())
        arguments.emplace_back();
    // The usage names the program as it was started, without its folder.
    std::string& program = arguments.front();
    program.erase(0, program.find_last_of("\\/") + 1);

    auto read = ParseCommandLine(arguments, kWindowsCommandLine, DORVANE_VERSION_TEXT);
    if (auto* start = std::get_if<StartOptions>(&read))
        return std::move(*start);
    const CommandLineEnd& end = std::get<CommandLineEnd>(read);
    const UINT icon = end.exitCode == kExitSuccess ? MB_ICONINFORMATION : MB_ICONERROR;
    MessageBoxW(nullptr, Wide(end.text).c_str(), title.c_str(), MB_OK | icon);
    return end.exitCode;
}

}  // namespace dorvane
