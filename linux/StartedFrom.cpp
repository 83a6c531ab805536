#include "linux/StartedFrom.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace dorvane {

namespace {

constexpr std::string_view kProgramName = "dorvane-joystick";

// The first file named as the program on the PATH that may be run.
std::filesystem::path OnPath(std::string_view path)
{
    while (true) {
        const std::size_t colon = path.find(':');
        // An empty entry is the working folder, as in a shell.
        std::filesystem::path folder(std::string(path.substr(0, colon)));
        const std::filesystem::path candidate = (folder.empty() ? "." : folder) / kProgramName;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        path.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string ShellWord(const std::string& word)
{
    // Without '=': a first word with one would be taken for an assignment.
    constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+./:@%,";
    if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

StartCommand StartedFrom(const char* runScript, const char* path, const std::filesystem::path& self)
{
    if (runScript && *runScript)
        return {QString::fromStdString(ShellWord(runScript)), false};
    std::error_code error;
    const std::filesystem::path found = path ? OnPath(path) : std::filesystem::path();
    if (!found.empty() && std::filesystem::equivalent(found, self, error))
        return {QString::fromUtf8(kProgramName.data(), static_cast<qsizetype>(kProgramName.size())), true};
    return {QString::fromStdString(ShellWord(self.string())), false};
}

StartCommand StartedFrom()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return StartedFrom(std::getenv(kRunScriptVariable), std::getenv("PATH"), self);
}

}  // namespace dorvane
