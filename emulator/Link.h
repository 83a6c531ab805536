#pragma once

#include <string>

namespace dorvane::emulator {

// Held while this process runs a board on `link`: a second one on the same path would take
// the link from the first and leave it running where nobody can reach it. The name is in the
// abstract namespace, so it goes with the process however it ends.
class LinkClaim {
public:
    explicit LinkClaim(const std::string& link);
    ~LinkClaim();
    LinkClaim(const LinkClaim&) = delete;
    LinkClaim& operator=(const LinkClaim&) = delete;

    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Publishes the pty `target` under `link` in one step, so a waiter never sees a half-made
// link; says why on standard error where it cannot.
bool PublishLink(const std::string& target, const std::string& link);

// Removes `link` while it still leads to `target`: a name pointed at another board since (as
// udev points a name at the device plugged in last) stays that board's.
void UnpublishLink(const std::string& target, const std::string& link);

}  // namespace dorvane::emulator
