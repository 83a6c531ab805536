/*
 * Finds the serial devices of this machine and describes them. USB devices come from
 * libserialport, Bluetooth ones from the rfcomm names in a directory; both lists are sorted by
 * path and marked as found, not named. Paths given by the user are neither filtered nor sorted:
 * for them the USB list only supplies descriptions.
 */
#include "board/posix/DeviceListing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>

#include <libserialport.h>

#include "board/TcpAddress.h"

namespace dorvane {

namespace {

// A std::string must not be built from null, which libserialport returns for a detail it does not
// know.
std::string Text(const char* s) { return s ? s : ""; }

std::string Describe(sp_port* port)
{
    std::string maker = Text(sp_get_port_usb_manufacturer(port));
    std::string product = Text(sp_get_port_usb_product(port));
    if (product.empty())
        product = Text(sp_get_port_description(port));
    // A maker already at the head of the product is not repeated: maker Foo gives "Foo Board" with
    // product "Foo Board" and with product "Board".
    if (maker.empty() || product.starts_with(maker))
        return product;
    return product.empty() ? maker : maker + " " + product;
}

std::string RealPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

std::vector<SerialDevice> ListUsbSerialDevices()
{
    std::vector<SerialDevice> devices;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return devices;
    // The list is freed on return; the devices keep strings of their own, made by Text.
    std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> owner(ports, &sp_free_port_list);
    for (sp_port** port = ports; *port; ++port) {
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB)
            devices.push_back({Text(sp_get_port_name(*port)), Describe(*port), false, Text(sp_get_port_usb_serial(*port))});
    }
    std::ranges::sort(devices, NaturalPathLess, &SerialDevice::path);
    return devices;
}

std::vector<SerialDevice> ListBluetoothSerialDevices(const std::string& dir)
{
    std::vector<SerialDevice> devices;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        // "rfcomm" is 6 characters and at least one digit must follow, with nothing else: rfcomm10
        // counts, rfcomm and rfcomm0a do not.
        if (name.size() > 6 && name.starts_with("rfcomm") &&
            name.find_first_not_of("0123456789", 6) == std::string::npos)
            devices.push_back({entry.path().string(), "Bluetooth serial", false});
    }
    std::ranges::sort(devices, NaturalPathLess, &SerialDevice::path);
    return devices;
}

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices = ListUsbSerialDevices();
    std::ranges::move(ListBluetoothSerialDevices(), std::back_inserter(devices));
    return devices;
}

std::vector<SerialDevice> DescribeSerialDevices(const std::vector<std::string>& paths)
{
    const auto usb = ListUsbSerialDevices();
    std::vector<SerialDevice> devices;
    for (const std::string& path : paths) {
        if (NamesTcpAddress(path)) {
            devices.push_back({path, "on the network"});
            continue;
        }
        const std::string real = RealPath(path);
        // Both sides are resolved, so a symbolic link to ttyACM0 still matches it; the path is
        // kept as the user gave it.
        const auto found = std::ranges::find_if(usb, [&](const SerialDevice& d) { return RealPath(d.path) == real; });
        devices.push_back({path, found != usb.end() ? found->description : std::string()});
    }
    return devices;
}

}  // namespace dorvane
