#include "board/BoardConfigFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dorvane {

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string DefaultBoardConfigPath()
{
    std::string base = Env("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/') {
        const std::string home = Env("HOME");
        if (home.empty())
            return {};
        base = home + "/.config";
    }
    return base + "/dorvane-joystick/board.conf";
}

firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path)
{
    const std::string file = path ? *path : DefaultBoardConfigPath();
    if (file.empty())
        return firmata::BoardConfig::BuiltIn();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno;
        if (!path && error == ENOENT)
            return firmata::BoardConfig::BuiltIn();
        throw firmata::BoardConfigError(file, 0, std::string("cannot be read: ") + std::strerror(error));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw firmata::BoardConfigError(file, 0, "cannot be read");
    return firmata::ParseBoardConfig(text.str(), file);
}

}  // namespace dorvane
