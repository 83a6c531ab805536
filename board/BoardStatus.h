#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/PortSearch.h"
#include "board/ReconnectSchedule.h"
#include "core/BrickOutputs.h"
#include "firmata/BoardConfig.h"
#include "firmata/LinkMachine.h"

namespace dorvane {

// What a board said of itself when its link opened.
struct BoardFirmware {
    std::string name;  // "StandardFirmata.ino"
    int major = 0;  // the firmware's own version
    int minor = 0;
    int protocolMajor = 0;  // the Firmata protocol version
    int protocolMinor = 0;
};

// What the user must be told about the board brick, decided once for both
// front ends: the link, the device and firmware, the failsafe, each output,
// why the outputs are held and since when, the restarts, the last button and
// the ports. It is fed the brick's events as they happen and reads the time
// from the clock it was given; each front end words and draws what it says
// and decides nothing itself. It also words what the user must hear of in a
// box (a lost link, a restart loop, a failsafe's stop), once each, and what a
// box shown earlier should say now: a loss whose board is back turns into the
// board back and held stopped; a report that no longer holds, into nothing.
//
// The truths it keeps: a held stop is shown held, with its cause and time,
// until a command drives again; a board that is silent or restarting never
// shows an output running, nor a lost one; a restart counts as restored only
// once the board showed its pins are back; an output that is off shows the
// level it would run at, the one the program drives at.
class BoardStatus {
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;
    using PortFinding = dorvane::PortFinding;
    using PortStatus = dorvane::PortStatus;
    using Firmware = BoardFirmware;
    using Reconnecting = ReconnectSchedule::Reconnecting;

    // How a line asks to be looked at; each front end has its colours for it.
    enum class Emphasis {
        Plain,
        Busy,  // something under way: a search, a port waited on
        Off,  // not in play
        Good,  // a port whose link opened
        Running,  // an open link, an output that runs
        Warning,  // works, at a risk the user should know of
        Trouble,  // the user must look: lost, silent, held stopped
        Failed,  // a port that failed
    };

    enum class LinkState {
        Closed,
        Searching,  // the program searches ports 1 to 4
        NoBoard,  // a search found no board, and no link was open before
        Open,
        Silent,  // open, but the board has said nothing `since`: booting, or out of range
        Lost,  // the board went away; no attempt to get it back has begun
        Reconnecting,  // lost, and tried again `since`, `attempts` times
    };
    struct Link {
        LinkState state = LinkState::Closed;
        std::int32_t port = 0;  // the link's port, but Closed, Searching and NoBoard
        SerialDevice device;
        std::optional<Firmware> firmware;
        std::optional<Time> since;
        int attempts = 0;
        std::string why;  // Lost and Reconnecting: why, and why the last try failed
        Emphasis emphasis = Emphasis::Off;
    };

    enum class FailsafeState {
        NotKnown,  // no board in reach
        Asking,
        Armed,  // it stops itself after `timeout` of silence
        None,  // the board's firmware (`firmware`) has none: a risk
        Tripped,  // it stopped the motors at `trippedAt`, and holds them so
    };
    struct Failsafe {
        FailsafeState state = FailsafeState::NotKnown;
        std::chrono::milliseconds timeout{0};
        std::optional<Time> trippedAt;
        std::string firmware;  // its name, empty where it gave none
        Emphasis emphasis = Emphasis::Off;
    };

    // Why the outputs are held stopped, whatever the program asked, until a command drives again.
    enum class HoldCause {
        Comeback,  // the board answered again after a lost link
        Failsafe,  // the board's failsafe stopped it
        RestartLoop,  // the board restarted kRestartsThatStop times within kRestartWindow
        Suspend,  // the computer was about to sleep
    };
    struct Hold {
        HoldCause cause;
        Time since;
    };

    // What the outputs do, as a whole.
    enum class MotorsState {
        NoLink,  // no board, nothing runs
        Unknown,  // the link is lost: they may still run
        Restarting,  // the board is silent or restarting: its pins are not what was sent
        Held,  // see hold
        AsCommanded,
    };
    struct Motors {
        MotorsState state = MotorsState::NoLink;
        std::optional<Hold> hold;
        Emphasis emphasis = Emphasis::Off;
    };

    enum class Motion { Running, Off, Held, Restarting, Unknown };
    struct Output {
        Turning direction = Turning::Forward;
        Motion motion = Motion::Off;
        // The level it runs at, or for one not running the level it would run at.
        std::int16_t power = kMaxPowerLevel;
        Emphasis emphasis = Emphasis::Off;
        firmata::OutputPins pins;
    };

    struct Restarts {
        int count = 0;  // behind the open link, since it was found
        std::optional<Time> last;
        bool restored = true;  // the last one's pins are back as the program sent them
        bool stopped = false;  // the last one closed a restart loop, which holds the motors
        Emphasis emphasis = Emphasis::Plain;
    };

    // The wiring's battery, as the board reports it.
    enum class BatteryState {
        None,  // the wiring watches no battery
        NoReading,  // no link, or the board has reported nothing for kBatteryStale
        Reading,
    };
    struct Battery {
        BatteryState state = BatteryState::None;
        std::uint32_t millivolts = 0;  // the last reading, at the battery
        int level = 0;  // 0 at empty to 100 at full, in %
        bool low = false;  // warned of, until it rose to kBatteryRearmLevel
        Emphasis emphasis = Emphasis::Off;
    };
    // A reading older than this is not shown: the board stopped reporting.
    static constexpr std::chrono::seconds kBatteryStale{3};
    // Below empty for this long, the battery is low: a motor's start that pulls
    // it down for a moment is not.
    static constexpr std::chrono::seconds kBatteryLowFor{2};
    // Warned once, it is warned of again only after rising to this level, in
    // %: a battery that recovers a little once the motors stop is still low.
    static constexpr int kBatteryRearmLevel = 20;

    BoardStatus(const firmata::BoardConfig& wiring, Clock clock);

    // The brick's events, as they happen.
    void PortsChanged(const std::array<PortStatus, kComPortCount>& ports);
    void Opened(std::int32_t port, const SerialDevice& device, const Firmware& firmware, bool fresh);
    void Closed();
    // The open link on `device` was lost: what its outputs do is not known.
    // `tell`: the user hears of it in a box (no command failed to say so).
    void Lost(const std::string& device, bool tell);
    // A lost link is tried again, since when and how often; none: not any more.
    void Reconnect(const std::optional<Reconnecting>& reconnecting);
    // Since when the board of the open link has said nothing, if it is quiet
    // for long enough to tell; whether that changed what is shown.
    bool Silent(std::optional<Time> since);
    // The board restarted behind the open link.
    void Restarted();
    // That restart closed a restart loop: its outputs stay stopped.
    void RestartLoop();
    // The board answered the check after its last set-up as it was sent.
    void PinsConfirmed();
    void FailsafeKnown(firmata::LinkMachine::Failsafe failsafe);
    // The board's failsafe stopped it; `wasHeld`: the program held it stopped already.
    void Tripped(bool wasHeld);
    // The program stopped every output and holds them so (the computer is about to sleep).
    void Suspended();
    // A command changed an output: the board drives as commanded again.
    void Drove();
    void OutputsChanged(const std::array<OutputState, kOutputCount>& outputs);
    // The program asked outputs for this power level, link or no link: the one it drives at.
    // Whether it changed.
    bool PowerAsked(std::int16_t level);
    void Button(std::int16_t button);
    // The board reported the battery at this many millivolts.
    void BatteryRead(std::uint32_t millivolts);
    // Time passed: whether the last reading grew too old to show.
    bool BatteryAged();

    // While `searching` (the program's search runs), no link yet reads as the search.
    Link link(bool searching = false) const;
    const Failsafe& failsafe() const { return failsafe_; }
    const Motors& motors() const { return motors_; }
    const Output& output(std::size_t index) const { return outputs_.at(index); }
    const Restarts& restarts() const { return restarts_; }
    const Battery& battery() const { return battery_; }
    const std::array<PortStatus, kComPortCount>& ports() const { return ports_; }
    Emphasis findingEmphasis(std::size_t port) const;
    std::int16_t lastButton() const { return lastButton_; }
    // The pin button 1 to 4 toggles, if it has one.
    std::optional<std::uint8_t> buttonPin(std::int16_t button) const;
    const firmata::BoardConfig& wiring() const { return wiring_; }
    // When the board's failsafe last stopped it, while that holds it stopped.
    const std::optional<Time>& trippedAt() const { return trippedAt_; }
    // From a lost link until a link opens again: the vehicle may still move.
    bool outputsUnknown() const { return outputsUnknown_; }

    // The oldest report the user has not been given, as it reads now; none
    // that no longer holds.
    std::optional<std::string> TakeReport();
    // What a box showing a report given earlier should say now, if anything.
    std::optional<std::string> ReportNow(const std::string& report) const;
    // No link is open: the front end offers its search (while none runs).
    bool offersSearch() const { return !port_; }
    // True while the search waits on a port: a front end paints that at once.
    bool waiting() const;

private:
    enum class ReportKind { LinkLost, RestartLoop, FailsafeStop, BatteryLow };
    struct Report {
        ReportKind kind;
        std::string text;
        std::string device;  // the board's, for a loss
    };

    void HoldFor(HoldCause cause);
    void Tell(ReportKind kind, std::string text, std::string device = {});
    // What the report says now, if it holds at all.
    std::optional<std::string> Now(const Report& report) const;
    void Decide();
    void ForgetReading();

    firmata::BoardConfig wiring_;
    Clock clock_;
    std::array<PortStatus, kComPortCount> ports_{};
    std::optional<std::int32_t> port_;
    SerialDevice device_;
    std::optional<Firmware> firmware_;
    bool lost_ = false;
    bool outputsUnknown_ = false;
    std::optional<Reconnecting> reconnecting_;
    std::optional<Time> silentSince_;
    firmata::LinkMachine::Failsafe failsafeKnown_ = firmata::LinkMachine::Failsafe::Unknown;
    std::optional<Time> trippedAt_;
    std::optional<Hold> hold_;
    std::array<OutputState, kOutputCount> commanded_{};
    std::optional<std::int16_t> powerAsked_;
    std::int16_t lastButton_ = 0;
    std::vector<Report> reports_;  // not yet given
    std::vector<Report> given_;  // given, the latest of each text

    Link link_;
    Failsafe failsafe_;
    Motors motors_;
    std::array<Output, kOutputCount> outputs_{};
    Restarts restarts_;

    std::optional<std::uint32_t> reading_;
    Time readAt_{};
    std::optional<Time> belowSince_;  // every reading since then below empty
    bool warned_ = false;
    Battery battery_;
};

}  // namespace dorvane
