/*
 * Claims a link path for one process, and puts up and takes down the symbolic link there.
 * LinkClaim binds a socket to a name made from the path; a second bind to that name fails while
 * the first socket is open. PublishLink and UnpublishLink do not look at the claim, so it has to
 * be held around their use.
 */
#include "emulator/Link.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "emulator/Options.h"
#include "text/Printable.h"

namespace dorvane::emulator {

LinkClaim::LinkClaim(const std::string& link)
{
    // Made absolute and normal, so that different spellings of one path, as "a" and "./a", contend
    // for one name.
    const std::string name =
        std::string(kProgram) + ":" + std::filesystem::absolute(link).lexically_normal().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace; a path too long goes by its hash.
    const std::string key = name.size() < sizeof address.sun_path - 1
                                ? name
                                : std::string(kProgram) + ":" + std::to_string(std::hash<std::string>{}(name));
    std::memcpy(address.sun_path + 1, key.data(), key.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

LinkClaim::~LinkClaim()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PublishLink(const std::string& target, const std::string& link)
{
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
        // Reported before the unlink, which could change errno.
        Complain("cannot link " + text::Printable(link) + " to " + target + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void UnpublishLink(const std::string& target, const std::string& link)
{
    std::error_code notThere;
    if (std::filesystem::read_symlink(link, notThere) == target)
        ::unlink(link.c_str());
}

}  // namespace dorvane::emulator
