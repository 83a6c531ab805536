#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/BrickBase.h"
#include "core/BrickOutputs.h"
#include "core/LinkCare.h"
#include "board/BoardStatus.h"
#include "board/GuardFeed.h"
#include "board/LinkClock.h"
#include "board/OpenLinkCare.h"
#include "board/PortSearch.h"
#include "board/ReconnectSchedule.h"
#include "board/SerialDevices.h"
#include "board/SerialSpeed.h"
#include "firmata/BoardConfig.h"
#include "firmata/Handshake.h"
#include "firmata/LinkMachine.h"
#include "firmata/MotorBoard.h"

namespace dorvane {

class LinkAttempt;
class LinkGuard;
class PortSystem;
class Transport;

// The brick as an Arduino-class board running StandardFirmata, on a serial
// port or the network: ports 1 to 4 stand for the devices it was given,
// outputs A, B and C drive the motor-driver pins of its wiring, buttons toggle
// theirs.
//
// Like the simulated brick, a motor or button command on a closed link does
// nothing and answers false; a bad MotorList or power level is refused with
// BrickError either way. A failed write is a BrickError naming the device, and
// the link is then lost; Care finds a board gone or silent the same way and
// says so once through TakeReport. A lost link has its port released; later
// commands send nothing and answer false (a power level is kept for when the
// board is back), and Care tries the port again about once a second. A board
// that answers again is set up with every output stopped and every button pin
// low, whatever was commanded before or meanwhile, and stays so until a
// command changes an output.
//
// All members run on one thread. None is safe in a signal handler: a program
// ending by a signal routes it to its event loop and calls CloseLink there,
// which waits at most about a second for a board that takes no data.
class BoardBrick : public BrickBase, public LinkCare, private LinkTaker, private OpenLinkCare::Listener {
public:
    static constexpr std::chrono::milliseconds kDefaultAnswerWait{4000};

    using PortFinding = dorvane::PortFinding;
    using PortStatus = dorvane::PortStatus;

    using Firmware = BoardFirmware;

    // `ports` are the platform's serial devices and network, which outlive
    // the brick. `devices` beyond the fourth are ignored. `answerWait` bounds
    // how long OpenLink waits for a board to answer after its port opens (an
    // Uno resets then). `baud` is the serial devices' rate; a network port has none.
    BoardBrick(PortSystem& ports, std::vector<SerialDevice> devices, firmata::BoardConfig wiring,
               std::chrono::milliseconds answerWait = kDefaultAnswerWait, int baud = kFirmataBaud);
    // Stops the outputs of an open link as CloseLink does, quietly.
    ~BoardBrick() override;
    BoardBrick(const BoardBrick&) = delete;
    BoardBrick& operator=(const BoardBrick&) = delete;

    bool ButtonAction(std::int16_t button) override;
    // Opens the device of port ComPortNo and waits for the board to answer.
    // False when there is no device or no answer, and when a device that was
    // found rather than named is busy (its reason in its port's status);
    // BrickError when a named device is busy, a device cannot be opened for
    // want of permission or otherwise, or the board cannot do what the wiring
    // asks. A second
    // OpenLink on an open link keeps it; on a lost link it opens anew.
    bool OpenLink() override;
    // Stops every output and sets every button pin low, waits up to half a second
    // for the board to show it read that, then releases the port. On a lost
    // link nothing can be stopped: BrickError says so, and the link is still
    // tried again, so that a program kept open stops the board once it answers.
    bool CloseLink() override;

    static constexpr std::size_t kRestartsThatStop = firmata::RestartLoop::kRestartsThatStop;
    static constexpr std::chrono::seconds kRestartWindow = firmata::RestartLoop::kWindow;
    // Reads a bounded amount of what the board sent, and sends what the link's
    // rules make due (firmata::LinkMachine): a board that restarted behind the
    // open link is set up again and brought back to what the program last
    // commanded of every output and button pin; the kRestartsThatStop-th
    // restart within kRestartWindow keeps its outputs stopped instead, said
    // once, until a command changes an output. A board gone or silent loses
    // the link. A lost link is tried again (a device found rather than named
    // by the USB serial number it had, under whatever name it has now), a step
    // at a time that never waits. Never throws; does nothing while a member runs.
    void Care() override;
    std::optional<std::string> TakeReport() override { return status_.TakeReport(); }
    bool LinkLost() const override { return linkLost(); }
    std::optional<std::string> ReportNow(const std::string& report) const override { return status_.ReportNow(report); }
    // What the user is told of the board, fed by the brick as things happen.
    const BoardStatus& status() const { return status_; }
    // How often the board restarted behind the open link, and when last.
    int restarts() const { return status_.restarts().count; }
    const std::optional<std::chrono::system_clock::time_point>& lastRestart() const { return status_.restarts().last; }
    // True from a restart loop, or a board that answered again after a lost
    // link, until a command changes an output.
    bool heldStopped() const { return machine_.held(); }
    // Since when the board of an open link has said nothing, once that is long
    // enough to show: a board that boots after a restart, or out of range.
    std::optional<std::chrono::system_clock::time_point> silentSince() const;
    // What is known of the board's failsafe (our own firmware's), armed with
    // the wiring's timeout after every set-up.
    firmata::LinkMachine::Failsafe failsafe() const { return machine_.failsafe(); }
    std::chrono::milliseconds failsafeTimeout() const { return board_.config().failsafeTimeout; }
    // When the board's failsafe last stopped it, while that holds it stopped:
    // until a command changes an output, or a link opens again.
    const std::optional<std::chrono::system_clock::time_point>& trippedAt() const { return status_.trippedAt(); }
    // True from a lost link until a link opens again, CloseLink included: what
    // the board's outputs do then is not known, and the vehicle may still move.
    bool outputsUnknown() const { return status_.outputsUnknown(); }

    // Stops every output and sets every button pin low, as CloseLink does, and
    // waits up to half a second for the board to show it read that; the link
    // stays open, and the outputs stay stopped until a command changes one
    // (heldStopped), so that a stick held as it was drives nothing. For a
    // computer about to sleep. Nothing on a closed or lost link, or while a
    // member runs (a search); never throws: a link that fails is lost.
    void StopAndHold();
    // Told of every link that opens, of the bytes that stop it as they change,
    // and of its end; null: none. It must outlive the brick.
    void SetLinkGuard(LinkGuard* guard);

    // Runs about every 50 ms while OpenLink waits (for a connection or for the
    // board to answer), and once before it opens a port, so that the front end
    // can keep its windows answering; false abandons the search: OpenLink
    // releases the port and answers false, leaving the port NotTried.
    void SetSearchWait(std::function<bool()> keepSearching) { keepSearching_ = std::move(keepSearching); }

    using Reconnecting = ReconnectSchedule::Reconnecting;
    // Set while a lost link is tried again (from the loss until it opens or
    // CloseLink). Observers hear a Link change as each attempt starts and ends.
    const std::optional<Reconnecting>& reconnecting() const { return reconnect_.reconnecting(); }

    // The port the link is open on, if it is (also while it is lost, until CloseLink).
    std::optional<std::int32_t> linkPort() const { return linkPort_; }
    // The device path of the open link; empty without one.
    std::string linkDevice() const { return linkPort_ ? search_.devicePath(*linkPort_) : std::string(); }
    // True from a failed write, a vanished or silent board until the link
    // opens again, CloseLink or OpenLink.
    bool linkLost() const { return lost_.has_value(); }
    // What the board said of itself at the last successful OpenLink.
    const std::optional<Firmware>& firmware() const { return firmware_; }
    // Direction, on and power of output 0 (A) to 2 (C).
    const OutputState& output(std::size_t index) const { return board_.output(index); }
    // The pins output 0 to 2 drives; driver None: no pins.
    const firmata::OutputPins& outputPins(std::size_t index) const { return board_.config().outputs.at(index); }
    // Every pin of the wiring with the mode and level sent to the board since its last set-up.
    std::vector<firmata::PinState> pinsAsSent() const { return board_.Expected(); }
    // The pin button 1 to 4 toggles, if it has one.
    std::optional<std::uint8_t> buttonPin(std::int16_t button) const;
    const firmata::BoardConfig& wiring() const { return board_.config(); }
    std::int16_t lastButton() const { return lastButton_; }
    // Ports 1 to 4, at index 0 to 3. Observers hear each finding as a Link
    // change; Waiting is told before the wait, so that a window can show the search.
    const std::array<PortStatus, kComPortCount>& ports() const { return search_.ports(); }

private:
    bool Motors(MotorCommand command, const Named& outputs, std::int16_t level) override;
    template <typename Command>
    bool Send(Command command);
    void WriteOrLose(const firmata::Bytes& bytes);
    // The link is lost: its port released, the reason kept for the port's row and CloseLink.
    // `tell`: the user hears of it in a box.
    void Lose(const std::string& why, bool tell = false);
    // Lose, and the user is told by the report.
    void LoseAndReport(const std::string& why);
    void CareForOpenLink();
    void Restarted() override;
    void SetUpAfterRestart(bool loop) override;
    void Tripped(bool wasHeld) override;
    void Readings(const std::vector<firmata::AnalogReading>& readings) override;
    // Checked against the wiring, set up, and asked to show it holds that.
    void Take(LinkAttempt& attempt, std::int32_t portNo, bool fresh) override;
    void LinkChanged() override { Tell(BrickChange::Link); }
    // The status brought up to date, then the observers told.
    void Tell(BrickChange change);
    // Whether the board is quiet long enough to show, since when; and whether
    // a restart's pins are back.
    void WatchQuiet();
    // Every output stopped, every button pin low, and a failsafe disarmed: the program's goodbye.
    firmata::Bytes Goodbye();
    std::array<OutputState, kOutputCount> Outputs() const;

    PortSearch search_;
    firmata::MotorBoard board_;
    std::unique_ptr<Transport> link_;
    std::optional<std::int32_t> linkPort_;
    std::optional<std::string> lost_;  // why the link was lost, told again by CloseLink
    std::optional<Firmware> firmware_;
    std::int16_t lastButton_ = 0;
    LinkClock clock_;
    firmata::LinkMachine machine_;
    GuardFeed guard_;
    OpenLinkCare care_{machine_, board_, guard_, clock_};
    ReconnectSchedule reconnect_{search_, machine_, clock_};
    BoardStatus status_{board_.config(), [] { return std::chrono::system_clock::now(); }};
    // From a restart until the board answered a check of its pins.
    bool restoring_ = false;
    bool restoreChecked_ = false;
    std::function<bool()> keepSearching_;
    // Set while a member runs: care never comes between a command's bytes.
    bool inCall_ = false;
};

}  // namespace dorvane
