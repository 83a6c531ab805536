/*
 * Finds the wiring file's default path and reads a file of bounded size without hanging on a pipe
 * or device. ReadFileWithoutWaiting is handed to the three-argument LoadBoardConfig as its reader,
 * and reports failures in the FileRead it returns.
 */
#include "board/posix/WiringFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/posix/UniqueFd.h"

namespace dorvane {

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

FileRead Failed(int error)
{
    // Only ENOENT counts as missing; a refused permission, for one, gives Unreadable.
    return {error == ENOENT ? FileRead::Kind::Missing : FileRead::Kind::Unreadable, {}, std::strerror(error)};
}

FileRead::Kind KindOf(const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return FileRead::Kind::Regular;
    if (S_ISDIR(status.st_mode))
        return FileRead::Kind::Directory;
    if (S_ISFIFO(status.st_mode))
        return FileRead::Kind::Fifo;
    if (S_ISSOCK(status.st_mode))
        return FileRead::Kind::Socket;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return FileRead::Kind::Device;
    return FileRead::Kind::Unknown;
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

FileRead ReadFileWithoutWaiting(const std::string& path, std::size_t most)
{
    struct stat status {};
    // Checked before the open, since merely opening a device or pipe can have effects.
    if (::stat(path.c_str(), &status) != 0)
        return Failed(errno);
    if (KindOf(status) != FileRead::Kind::Regular)
        return {KindOf(status)};
    // Should a pipe have taken the file's place since the stat, O_NONBLOCK keeps open from waiting
    // for a writer.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return Failed(errno);
    // Asked again of the open descriptor, because the path may name something else by now.
    if (::fstat(fd.get(), &status) != 0)
        return Failed(errno);
    if (KindOf(status) != FileRead::Kind::Regular)
        return {KindOf(status)};
    if (status.st_size > static_cast<off_t>(most))
        return {FileRead::Kind::TooLarge};

    // One byte past the bound tells a file that grew since from one that fits.
    FileRead read{FileRead::Kind::Regular, std::string(most + 1, '\0')};
    std::size_t size = 0;
    // A read may give less than asked, so this goes on until the end of the file or a full buffer.
    while (size < read.text.size()) {
        const ssize_t got = ::read(fd.get(), read.text.data() + size, read.text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failed(errno);
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    // With a bound of 100 the buffer holds 101: a file of 100 bytes stops at 100, a longer one
    // fills it and is refused.
    if (size > most)
        return {FileRead::Kind::TooLarge};
    read.text.resize(size);
    return read;
}

firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path)
{
    return LoadBoardConfig(path, DefaultBoardConfigPath(), &ReadFileWithoutWaiting);
}

}  // namespace dorvane
