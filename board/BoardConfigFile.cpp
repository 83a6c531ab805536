#include "board/BoardConfigFile.h"

namespace dorvane {

namespace {

// The text of a file that is fit to be parsed, or nothing where a file that
// may be missing is.
std::optional<std::string> WiringText(const std::string& file, bool mayBeMissing, FileReader read)
{
    FileRead found = read(file, kMostBoardConfigBytes);
    if (found.kind == FileRead::Kind::Regular && found.text.size() > kMostBoardConfigBytes)
        found.kind = FileRead::Kind::TooLarge;
    const auto notRegular = [&](const char* kind) {
        return firmata::BoardConfigError(file, 0, std::string("not a regular file: ") + kind);
    };
    switch (found.kind) {
    case FileRead::Kind::Regular:
        return std::move(found.text);
    case FileRead::Kind::Missing:
        if (mayBeMissing)
            return std::nullopt;
        [[fallthrough]];
    case FileRead::Kind::Unreadable:
        throw firmata::BoardConfigError(file, 0, "cannot be read: " + found.why);
    case FileRead::Kind::TooLarge:
        throw firmata::BoardConfigError(file, 0,
                                        "too large: over " + std::to_string(kMostBoardConfigBytes / 1024) + " KiB");
    // A FIFO or a device would block or never end, and a directory is no wiring.
    case FileRead::Kind::Directory:
        throw notRegular("a directory");
    case FileRead::Kind::Fifo:
        throw notRegular("a FIFO");
    case FileRead::Kind::Socket:
        throw notRegular("a socket");
    case FileRead::Kind::Device:
        throw notRegular("a device");
    case FileRead::Kind::Unknown:
        break;
    }
    throw notRegular("of an unknown kind");
}

}  // namespace

firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path, const std::string& defaultPath,
                                     FileReader read)
{
    const std::string& file = path ? *path : defaultPath;
    if (!path && file.empty())
        return firmata::BoardConfig::BuiltIn();
    const std::optional<std::string> text = WiringText(file, !path, read);
    if (!text)
        return firmata::BoardConfig::BuiltIn();
    return firmata::ParseBoardConfig(*text, file);
}

}  // namespace dorvane
