#include "board/BoardConfigFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/UniqueFd.h"

namespace dorvane {

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

firmata::BoardConfigError CannotRead(const std::string& file, int error)
{
    return firmata::BoardConfigError(file, 0, std::string("cannot be read: ") + std::strerror(error));
}

// A FIFO or a device would block or never end, and a directory is no wiring.
void CheckRegular(const std::string& file, const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return;
    const char* kind = S_ISDIR(status.st_mode)    ? "a directory"
                       : S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                                            : "of an unknown kind";
    throw firmata::BoardConfigError(file, 0, std::string("not a regular file: ") + kind);
}

firmata::BoardConfigError TooLarge(const std::string& file)
{
    return firmata::BoardConfigError(file, 0, "too large: over " + std::to_string(kMostBoardConfigBytes / 1024) + " KiB");
}

// The file's text, or nothing where a file that may be missing is.
std::optional<std::string> ReadWiringFile(const std::string& file, bool mayBeMissing)
{
    // Looked at before it is opened, as opening a serial device may reset the
    // board behind it; the open file is looked at again, as it is what is read.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT && mayBeMissing)
            return std::nullopt;
        throw CannotRead(file, errno);
    }
    CheckRegular(file, status);
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT && mayBeMissing)
            return std::nullopt;
        throw CannotRead(file, errno);
    }
    if (::fstat(fd.get(), &status) != 0)
        throw CannotRead(file, errno);
    CheckRegular(file, status);
    if (status.st_size > static_cast<off_t>(kMostBoardConfigBytes))
        throw TooLarge(file);

    // One byte past the bound tells a file that grew since from one that fits.
    std::string text(kMostBoardConfigBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CannotRead(file, errno);
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > kMostBoardConfigBytes)
        throw TooLarge(file);
    text.resize(size);
    return text;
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
    if (!path && file.empty())
        return firmata::BoardConfig::BuiltIn();
    const std::optional<std::string> text = ReadWiringFile(file, !path);
    if (!text)
        return firmata::BoardConfig::BuiltIn();
    return firmata::ParseBoardConfig(*text, file);
}

}  // namespace dorvane
