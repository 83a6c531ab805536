/*
 * Puts each part of a board's status into short UTF-8 phrases for a window to show. The functions
 * keep no state: a caller passes one piece of the status and gets a new string back. Longer
 * phrases are joined from shorter ones, with ClockTime supplying the times for links, restarts,
 * the failsafe and held motors. Some states promise an optional value, such as the time a link
 * went silent, and the code reads it without testing, so whoever fills in the status must set
 * state and value together.
 */
#include "windows/BoardTexts.h"

#include <ctime>

#include "firmata/Driver.h"

namespace dorvane::board_text {

namespace {

using Finding = BoardStatus::PortFinding;
using std::to_string;

std::string Port(std::int32_t port)
{
    return "port " + to_string(port);
}

}  // namespace

std::string ClockTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The program has one thread: the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&seconds);
    // The dashes are the answer when localtime gives null. A formatted time takes eight characters
    // and a terminator, so sixteen leave room.
    char text[16] = "--:--:--";
    if (local)
        std::strftime(text, sizeof text, "%H:%M:%S", local);
    return text;
}

std::string DeviceLine(const SerialDevice& device)
{
    // The path decides: with no path the description is ignored, and with a path alone no dash is
    // added.
    if (device.path.empty())
        return "no device";
    if (device.description.empty())
        return device.path;
    return device.path + " \u2014 " + device.description;
}

std::string PinsText(const firmata::OutputPins& pins)
{
    std::string text;
    // The text is still empty at the first role, so the comma goes only between roles. An output
    // with no roles leaves it empty and falls through to "no pins".
    for (const firmata::PinRole& role : firmata::PinRoles(pins))
        text += (text.empty() ? "" : ", ") + std::string(role.name) + " " + to_string(role.pin);
    return text.empty() ? "no pins" : text;
}

std::string ButtonText(const BoardStatus& status, std::int16_t button)
{
    // The pin is optional: the button's number is shown either way, and only the words after it
    // change.
    const auto pin = status.buttonPin(button);
    return to_string(button) + (pin ? ", toggles pin " + to_string(*pin) : std::string(", no pin"));
}

std::string ButtonPinsText(const BoardStatus& status)
{
    std::string wired;
    // Buttons count from 1, as buttonPin expects. Those without a pin are left out: pin 4 on
    // button 1 and pin 5 on button 3 give "1 toggles pin 4, 3 toggles pin 5".
    for (std::int16_t button = 1; button <= kButtonCount; ++button) {
        if (const auto pin = status.buttonPin(button))
            wired += (wired.empty() ? "" : ", ") + to_string(button) + " toggles pin " + to_string(*pin);
    }
    return wired.empty() ? "none has a pin" : wired;
}

std::string WiringText(const firmata::BoardConfig& wiring)
{
    // An empty source stands for the built-in wiring, so wiring read from elsewhere must name its
    // source to be told apart.
    return wiring.source.empty() ? "built-in (Arduino motor shield)" : wiring.source;
}

std::string FirmwareText(const BoardStatus::Firmware& firmware)
{
    const std::string protocol = to_string(firmware.protocolMajor) + "." + to_string(firmware.protocolMinor);
    // The firmware's own version is shown only beside a name. Without one the protocol version
    // takes its place, and so appears twice in the line.
    const std::string name = firmware.name.empty()
                                 ? "unnamed, Firmata " + protocol
                                 : firmware.name + " " + to_string(firmware.major) + "." + to_string(firmware.minor);
    return name + ", Firmata protocol " + protocol;
}

std::string FindingText(const BoardStatus::PortStatus& status)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a finding added later. A value outside the list gives an empty text.
    switch (status.finding) {
    case Finding::NotTried:
        return "not tried";
    case Finding::NoDevice:
        // A path left in the status means a device is assigned to the port but was not found; no
        // path means none is assigned.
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

std::string LinkText(const BoardStatus::Link& link)
{
    using State = BoardStatus::LinkState;
    switch (link.state) {
    case State::Closed:
        return "closed";
    case State::Searching:
        return "searching ports 1 to 4\u2026";
    case State::NoBoard:
        return "No board answered on ports 1 to 4";
    case State::Open:
        return "open on " + link.device.path + " (" + Port(link.port) + ")";
    case State::Silent:
        // The state Silent must come with a time in `since`, which is read here without a test;
        // Reconnecting needs it as well.
        return "open on " + link.device.path + " (" + Port(link.port) + "), silent since " + ClockTime(*link.since);
    case State::Lost:
        return "lost on " + Port(link.port);
    case State::Reconnecting:
        return "reconnecting on " + Port(link.port) + " since " + ClockTime(*link.since) + ", " +
               to_string(link.attempts) + (link.attempts == 1 ? " attempt" : " attempts");
    }
    return {};
}

std::string RestartsText(const BoardStatus::Restarts& restarts)
{
    std::string text = to_string(restarts.count) + ", last " + (restarts.last ? ClockTime(*restarts.last) : "");
    // A stop outranks the restored flag: once stopped is set, the text ends there whatever
    // restored says.
    if (restarts.stopped)
        return text + ": motors stopped";
    return text + (restarts.restored ? ": restored" : ": restoring\u2026");
}

std::string FailsafeText(const BoardStatus::Failsafe& failsafe)
{
    using State = BoardStatus::FailsafeState;
    switch (failsafe.state) {
    // Leaves the switch for the dash at the end; the other states return their own words.
    case State::NotKnown:
        break;
    case State::Asking:
        return "failsafe: asking the board\u2026";
    case State::Armed:
        return "failsafe: stops " + firmata::SecondsText(failsafe.timeout) + " after the link goes quiet";
    case State::None:
        return "no failsafe: " + (failsafe.firmware.empty() ? std::string("this firmware") : failsafe.firmware);
    case State::Tripped:
        return "failsafe stopped the motors at " + ClockTime(*failsafe.trippedAt);
    }
    return kNone;
}

std::string MotorsText(const BoardStatus::Motors& motors)
{
    using State = BoardStatus::MotorsState;
    using Cause = BoardStatus::HoldCause;
    switch (motors.state) {
    case State::NoLink:
        break;
    case State::Unknown:
        return "not known: the link is lost";
    case State::Restarting:
        return "the board is restarting";
    // Held needs its hold record, since both the time and the cause are read from it unchecked.
    case State::Held: {
        const std::string held = "held stopped since " + ClockTime(motors.hold->since) + ": ";
        switch (motors.hold->cause) {
        case Cause::Comeback:
            return held + "the board is back after a lost link";
        case Cause::Failsafe:
            return held + "the board's failsafe stopped them";
        case Cause::RestartLoop:
            return held + "the board restarts again and again";
        case Cause::Suspend:
            return held + "the computer went to sleep";
        }
        // Reached only by a cause without words of its own, which then shows as the dash.
        break;
    }
    case State::AsCommanded:
        return "as commanded";
    }
    return kNone;
}

std::string BatteryText(const BoardStatus::Battery& battery)
{
    // Voltage and level are used only in the state Reading; in other states they are not looked
    // at.
    if (battery.state != BoardStatus::BatteryState::Reading)
        return "no reading";
    return firmata::VoltsText(battery.millivolts) + ", " + std::to_string(battery.level) + "%" + (battery.low ? ": low" : "");
}

std::string MotionText(BoardStatus::Motion motion)
{
    using Motion = BoardStatus::Motion;
    switch (motion) {
    case Motion::Running:
        return "running";
    case Motion::Off:
        return "off";
    case Motion::Held:
        return "held stopped";
    case Motion::Restarting:
        return "restarting";
    case Motion::Unknown:
        return "unknown";
    }
    return {};
}

}  // namespace dorvane::board_text
