#include "windows/BoardTexts.h"

#include <ctime>

#include "firmata/Driver.h"

namespace dorvane::board_text {

namespace {

using Finding = BoardBrick::PortFinding;
using std::to_string;

}  // namespace

std::string ClockTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The program has one thread: the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&seconds);
    char text[16] = "--:--:--";
    if (local)
        std::strftime(text, sizeof text, "%H:%M:%S", local);
    return text;
}

std::string DeviceLine(const SerialDevice& device)
{
    if (device.path.empty())
        return "no device";
    if (device.description.empty())
        return device.path;
    return device.path + " \u2014 " + device.description;
}

std::string PinsText(const firmata::OutputPins& pins)
{
    std::string text;
    for (const firmata::PinRole& role : firmata::PinRoles(pins))
        text += (text.empty() ? "" : ", ") + std::string(role.name) + " " + to_string(role.pin);
    return text.empty() ? "no pins" : text;
}

std::string ButtonText(const BoardBrick& brick, std::int16_t button)
{
    const auto pin = brick.buttonPin(button);
    return to_string(button) + (pin ? ", toggles pin " + to_string(*pin) : std::string(", no pin"));
}

std::string ButtonPinsText(const BoardBrick& brick)
{
    std::string wired;
    for (std::int16_t button = 1; button <= kButtonCount; ++button) {
        if (const auto pin = brick.buttonPin(button))
            wired += (wired.empty() ? "" : ", ") + to_string(button) + " toggles pin " + to_string(*pin);
    }
    return wired.empty() ? "none has a pin" : wired;
}

std::string WiringText(const firmata::BoardConfig& wiring)
{
    return wiring.source.empty() ? "built-in (Arduino motor shield)" : wiring.source;
}

std::string FirmwareText(const BoardBrick::Firmware& firmware)
{
    if (firmware.name.empty())
        return "unnamed, Firmata " + to_string(firmware.protocolMajor) + "." + to_string(firmware.protocolMinor);
    return firmware.name + " " + to_string(firmware.major) + "." + to_string(firmware.minor);
}

std::string FindingText(const BoardBrick::PortStatus& status)
{
    switch (status.finding) {
    case Finding::NotTried:
        return "not tried";
    case Finding::NoDevice:
        return status.device.path.empty() ? "no device" : "device not there (unplugged?)";
    case Finding::Waiting:
        return "waiting for an answer\u2026";
    case Finding::NoAnswer:
        // A port on the network says why it could not be reached.
        return "no answer: " + (status.failure.empty() ? std::string("no Firmata board answered") : status.failure);
    case Finding::Failed:
        return "failed: " + status.failure;
    case Finding::Open:
        return "link open";
    case Finding::Closed:
        return "link closed";
    case Finding::Lost:
        return "link lost: " + status.failure;
    }
    return {};
}

std::string LostText(std::int32_t port, const std::optional<BoardBrick::Reconnecting>& reconnecting)
{
    if (!reconnecting)
        return "lost on port " + to_string(port);
    return "reconnecting on port " + to_string(port) + " since " + ClockTime(reconnecting->since) + ", " +
           to_string(reconnecting->attempts) + (reconnecting->attempts == 1 ? " attempt" : " attempts");
}

std::string OpenText(std::int32_t port, const std::optional<std::chrono::system_clock::time_point>& silentSince)
{
    if (!silentSince)
        return "open on port " + to_string(port);
    return "open on port " + to_string(port) + ", silent since " + ClockTime(*silentSince);
}

std::string RestartsText(int count, const std::string& last, bool held)
{
    std::string text = to_string(count) + ", last " + last;
    if (held)
        text += ": motors stopped";
    return text;
}

std::string FailsafeText(const BoardBrick& brick)
{
    using Failsafe = firmata::LinkMachine::Failsafe;
    // Nothing is known of a board that cannot be reached.
    if (!brick.linkPort() || brick.linkLost())
        return kNone;
    if (brick.trippedAt() && brick.heldStopped())
        return "failsafe stopped the motors at " + ClockTime(*brick.trippedAt());
    switch (brick.failsafe()) {
    case Failsafe::Unknown:
        break;
    case Failsafe::Armed:
        return "failsafe: stops " + firmata::SecondsText(brick.failsafeTimeout()) + " after the link goes quiet";
    case Failsafe::None: {
        const auto& firmware = brick.firmware();
        return "no failsafe: " + (firmware && !firmware->name.empty() ? firmware->name : std::string("this firmware"));
    }
    }
    return "failsafe: asking the board\u2026";
}

}  // namespace dorvane::board_text
