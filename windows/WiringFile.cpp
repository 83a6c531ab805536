/*
 * Finds the wiring file's default path and reads a file of bounded size without being held up by a
 * device or a pipe. ReadFileWithoutWaiting narrows down step by step: the name, then the
 * attributes, then the type and size of the opened handle, and only then the bytes. Whatever stops
 * it comes back as a FileRead kind, not as an exception of its own. LoadBoardConfig hands the
 * default path and this reader to the overload with three arguments.
 */
#include "windows/WiringFile.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>

#include "windows/com/ComSupport.h"

namespace dorvane {

namespace {

// Closes the file once, however the reading ends.
class OpenFile {
public:
    explicit OpenFile(HANDLE handle) : handle_(handle) {}
    ~OpenFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A file, a folder or a name that cannot exist counts as Missing; any other error, such as access
// denied, is Unreadable. Both carry the system's text.
FileRead Failed(DWORD error)
{
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
    return {missing ? FileRead::Kind::Missing : FileRead::Kind::Unreadable, {}, Utf8(SystemMessage(HRESULT_FROM_WIN32(error)))};
}

// CON, NUL, COM5, LPT1 and the like name devices in every folder, with any extension.
bool NamesDevice(std::wstring_view path)
{
    if (path.starts_with(L"\\\\.\\") || path.starts_with(L"\\\\?\\GLOBALROOT"))
        return true;
    // For C:\cfg\nul .txt the last part is "nul .txt", the cut at the first dot leaves "nul ", and
    // without the space and in capitals it is NUL.
    std::wstring name(path.substr(path.find_last_of(L"\\/:") == std::wstring_view::npos ? 0 : path.find_last_of(L"\\/:") + 1));
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ')
        name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    constexpr std::array<std::wstring_view, 6> kReserved{L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    if (std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end())
        return true;
    // COM5 has four characters and matches; COM10 has five and does not.
    return name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT")) && name[3] >= L'0' &&
           name[3] <= L'9';
}

}  // namespace

std::string DefaultBoardConfigPath()
{
    wchar_t appData[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    // Zero means no value. A value too long for the buffer gives the size it needs, so the buffer
    // holds nothing to use then.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return Utf8(std::wstring(appData, length) + L"\\Dorvane Joystick\\board.conf");
}

FileRead ReadFileWithoutWaiting(const std::string& path, std::size_t most)
{
    const std::wstring wide = Wide(path);
    if (NamesDevice(wide))
        return {FileRead::Kind::Device};
    // Asked before opening, since CreateFileW with these flags refuses a folder with an error that
    // would read as Unreadable.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failed(GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FileRead::Kind::Directory};
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return {FileRead::Kind::Device};
    // Shares everything, so an editor that holds the file open does not stop the read, nor the
    // read the editor.
    const OpenFile file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return Failed(GetLastError());
    // The handle tells what was really opened; a read from a pipe or a character device could wait
    // for data without end.
    switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        return {FileRead::Kind::Fifo};
    case FILE_TYPE_CHAR:
        return {FileRead::Kind::Device};
    default:
        return {FileRead::Kind::Unknown};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return Failed(GetLastError());
    // Turned away before the buffer is made and a byte is read.
    if (size.QuadPart > static_cast<LONGLONG>(most))
        return {FileRead::Kind::TooLarge};

    // One byte past the bound tells a file that grew since from one that fits.
    FileRead read{FileRead::Kind::Regular, std::string(most + 1, '\0')};
    std::size_t got = 0;
    // A read may bring less than asked for, so it goes on until the buffer is full or a read of
    // zero bytes marks the end.
    while (got < read.text.size()) {
        DWORD n = 0;
        if (!ReadFile(file.get(), read.text.data() + got, static_cast<DWORD>(read.text.size() - got), &n, nullptr))
            return Failed(GetLastError());
        if (n == 0)
            break;
        got += n;
    }
    // With `most` 100 the buffer holds 101: a file of 100 bytes stops at 100 and fits, one grown
    // to 150 fills all 101 and is too large.
    if (got > most)
        return {FileRead::Kind::TooLarge};
    read.text.resize(got);
    return read;
}

firmata::BoardConfig LoadBoardConfig(const std::optional<std::string>& path)
{
    return LoadBoardConfig(path, DefaultBoardConfigPath(), &ReadFileWithoutWaiting);
}

}  // namespace dorvane
