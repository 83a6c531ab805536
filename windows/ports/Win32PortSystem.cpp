/*
 * Opens the board's serial ports and network connections and lists the machine's COM ports.
 * OpenSerial passes straight on to Win32SerialPort, while Connect starts Winsock on its first call
 * and shares that start with each later attempt. Both listing methods read the same registry key
 * anew on each call, so a port plugged in since shows up.
 */
#include "windows/ports/Win32PortSystem.h"

#include <windows.h>

#include <algorithm>

#include "windows/ports/Win32Handles.h"
#include "windows/ports/Win32SerialPort.h"
#include "windows/ports/WinsockTcp.h"

namespace dorvane {

namespace {

// Owns one open registry key.
class RegistryKey {
public:
    RegistryKey(HKEY parent, const wchar_t* path)
    {
        // Null marks a key that did not open; users ask get() first, and the destructor then
        // closes nothing.
        if (::RegOpenKeyExW(parent, path, 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegistryKey()
    {
        if (key_)
            ::RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Each value of SERIALCOMM names a port's driver and holds the port's name.
std::vector<SerialDevice> ListComPorts()
{
    std::vector<SerialDevice> ports;
    const RegistryKey key(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
    // A key that cannot be opened gives an empty list, not an error.
    if (!key.get())
        return ports;
    DWORD count = 0, longestName = 0, longestData = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return ports;
    // The longest name is counted in characters without its null, hence the one more; the longest
    // data is counted in bytes.
    std::wstring name(longestName + 1, L'\0');
    std::vector<BYTE> data(longestData + sizeof(wchar_t));
    for (DWORD i = 0; i < count; ++i) {
        // Both sizes go in as room and come back as what was used, so they are set again for each
        // value.
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        DWORD type = 0;
        if (::RegEnumValueW(key.get(), i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        // Registry strings need not end in a null.
        std::wstring port(reinterpret_cast<const wchar_t*>(data.data()), dataSize / sizeof(wchar_t));
        // "COM5" stored with its null is 10 bytes, so 5 characters, and the cut at the null leaves
        // 4.
        port.erase(std::find(port.begin(), port.end(), L'\0'), port.end());
        if (!port.empty())
            ports.push_back({Utf8Text(port), {}, false});
    }
    // Sorted first because unique drops only neighbours that are equal.
    std::ranges::sort(ports, NaturalPathLess, &SerialDevice::path);
    const auto repeated = std::ranges::unique(ports, {}, &SerialDevice::path);
    ports.erase(repeated.begin(), repeated.end());
    return ports;
}

}  // namespace

Win32PortSystem::Win32PortSystem() = default;
Win32PortSystem::~Win32PortSystem() = default;

std::unique_ptr<Transport> Win32PortSystem::OpenSerial(const std::string& device, int baud)
{
    return Win32SerialPort::Open(device, baud);
}

std::unique_ptr<Connecting> Win32PortSystem::Connect(const TcpAddress& address, std::chrono::milliseconds timeout)
{
    // A start that failed is kept as well: each later attempt then reports its reason and does not
    // start again.
    if (!winsock_)
        winsock_ = std::make_shared<const Winsock>();
    return std::make_unique<WinsockConnecting>(winsock_, address, timeout);
}

std::vector<SerialDevice> Win32PortSystem::ListSerialDevices()
{
    return ListComPorts();
}

std::vector<SerialDevice> Win32PortSystem::DescribeSerialDevices(const std::vector<std::string>& paths)
{
    // One entry for each path, in the order given; no port is opened or looked for.
    std::vector<SerialDevice> devices;
    for (const std::string& path : paths)
        devices.push_back({path, NamesTcpAddress(path) ? "on the network" : std::string()});
    return devices;
}

std::vector<SerialDevice> Win32PortSystem::ListUsbSerialDevices()
{
    return ListComPorts();
}

}  // namespace dorvane
