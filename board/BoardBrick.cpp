#include "board/BoardBrick.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "board/LinkAttempt.h"
#include "board/Transport.h"
#include "firmata/Handshake.h"
#include "firmata/Messages.h"

namespace dorvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long closing waits for the board to answer a question sent after its
// stop. A board that answered has taken the stop, whatever lies between: a
// bridge (ser2net) may drop what it still holds when the connection closes.
constexpr std::chrono::milliseconds kStopHeardWait{500};
constexpr std::chrono::milliseconds kCloseTakesAtMost{900};

// Sends the stop, then waits until the board has read it, or kStopHeardWait:
// it answers the question sent after it. Closing asks for the firmware; a link
// that stays open asks for the version, whose answer the link's care takes in
// its stride, since a firmware report coming late would pass for a restart.
// The answers to `before` questions of the same kind still due come first.
template <typename Answer = firmata::FirmwareReport>
void SendStopAndHearIt(Transport& link, firmata::Bytes stop, int before = 0)
{
    const firmata::Bytes ask =
        std::is_same_v<Answer, firmata::FirmwareReport> ? firmata::AskFirmware() : firmata::AskVersion();
    stop.insert(stop.end(), ask.begin(), ask.end());
    const auto start = Clock::now();
    link.Write(stop);
    firmata::Parser parser;
    std::vector<firmata::Reply> replies;
    std::array<std::uint8_t, 256> buffer{};
    // A program that closes is gone within a second, however slowly the link took the stop.
    const auto deadline = std::min(Clock::now() + kStopHeardWait, start + kCloseTakesAtMost);
    try {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            const std::size_t n = link.Read(buffer, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            replies.clear();
            parser.Feed(std::span(buffer).first(n), replies);
            before -= static_cast<int>(std::ranges::count_if(replies, [](const auto& r) { return std::holds_alternative<Answer>(r); }));
            if (before < 0)
                return;
        }
    } catch (const TransportError&) {
        // The stop went out; a link that ends now cannot say more of it.
    }
}

// How long a wait for the board goes on before the front end is asked whether to keep searching.
constexpr std::chrono::milliseconds kSearchWaitSlice{50};

// A question unanswered this long, the board is shown quiet: a reset's boot
// takes longer, a board that answers takes a few milliseconds.
constexpr firmata::LinkMachine::Time kAnswerLate{500};

// Marks a member running for as long as it runs, however it ends.
class InCall {
public:
    explicit InCall(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
    ~InCall() { flag_ = was_; }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

BoardBrick::BoardBrick(PortSystem& ports, std::vector<SerialDevice> devices, firmata::BoardConfig wiring,
                       std::chrono::milliseconds answerWait, int baud)
    : search_(ports, std::move(devices), baud, answerWait), board_(std::move(wiring)),
      machine_(board_.config().failsafeTimeout, firmata::StopPairs(board_.config()),
               firmata::StopWrites(board_.config()))
{
    status_.PortsChanged(search_.ports());
}

BoardBrick::~BoardBrick()
{
    if (link_ && !lost_) {
        try {
            SendStopAndHearIt(*link_, Goodbye());
        } catch (const TransportError&) {
            // Nobody is left to tell.
        }
        link_.reset();
        guard_.Release();
    }
}

firmata::Bytes BoardBrick::Goodbye()
{
    firmata::Bytes bytes = board_.StopAll();
    if (const auto& battery = board_.batteryInput()) {
        const firmata::Bytes quiet = firmata::ReportAnalog(battery->channel, false);
        bytes.insert(bytes.end(), quiet.begin(), quiet.end());
    }
    // Left armed, the board would stop itself under whatever program speaks to it next.
    if (machine_.mayBeArmed()) {
        const firmata::Bytes disarm = firmata::ArmFailsafe(0, {});
        bytes.insert(bytes.end(), disarm.begin(), disarm.end());
    }
    return bytes;
}

void BoardBrick::SetLinkGuard(LinkGuard* guard) { guard_.SetGuard(guard, link_.get(), board_); }

std::array<OutputState, kOutputCount> BoardBrick::Outputs() const
{
    return {board_.output(0), board_.output(1), board_.output(2)};
}

std::optional<std::uint8_t> BoardBrick::buttonPin(std::int16_t button) const
{
    if (button < 1 || button > kButtonCount)
        return std::nullopt;
    return board_.config().buttons[button - 1];
}

std::optional<std::chrono::system_clock::time_point> BoardBrick::silentSince() const
{
    const auto silent = machine_.SilentSince(clock_.Now());
    if (!silent)
        return std::nullopt;
    return std::chrono::system_clock::now() - *silent;
}

void BoardBrick::Tell(BrickChange change)
{
    status_.PortsChanged(search_.ports());
    status_.Reconnect(reconnect_.reconnecting());
    status_.FailsafeKnown(machine_.failsafe());
    status_.OutputsChanged(Outputs());
    Notify(change);
}

void BoardBrick::Lose(const std::string& why, bool tell)
{
    // The port goes at once, so that an unplugged board can come back
    // under the same name and the device is not held by a dead link.
    lost_ = why;
    status_.Lost(link_->device(), tell);
    restoring_ = false;
    link_->Abandon();
    link_.reset();
    guard_.Release();
    machine_.Lost(clock_.Now());
    reconnect_.Start();
    search_.SetFinding(*linkPort_, PortFinding::Lost, *lost_);
    Tell(BrickChange::Link);
}

void BoardBrick::LoseAndReport(const std::string& why)
{
    Lose(why, true);
}

void BoardBrick::Take(LinkAttempt& attempt, std::int32_t portNo, bool fresh)
{
    const firmata::BoardIdentity& found = attempt.identity();
    firmata::CheckAgainstBoard(board_.config(), found.capabilities);
    board_.Identified(found.firmware);
    // Another board may name its inputs otherwise.
    board_.SetBatteryInput(board_.config().battery ? std::optional(firmata::BatteryInput(board_.config(), found.capabilities))
                                                   : std::nullopt);
    Transport& port = attempt.port();
    // Fresh, the board's state starts over as a brick's does at power-up; come
    // back, it is stopped until a command starts it again.
    firmata::Bytes setUp = fresh ? board_.Setup() : board_.SetUpStopped();
    const auto now = clock_.Now();
    const auto kind = attempt.network() ? firmata::LinkMachine::Kind::Network : firmata::LinkMachine::Kind::Device;
    const firmata::Bytes arm = machine_.Opened(now, kind, fresh);
    machine_.NamedWithFailsafe(firmata::IsOurFirmware(found.firmware, 1, 1));
    setUp.insert(setUp.end(), arm.begin(), arm.end());
    try {
        port.Write(setUp);
    } catch (const TransportError&) {
        // Gone between its answer and its set-up: no link opened. A lost one stays lost in
        // the link machine too, or no attempt would ever be due again.
        if (fresh)
            machine_.Closed();
        else
            machine_.Lost(now);
        throw;
    }
    if (!fresh)
        machine_.Comeback();

    link_ = attempt.TakePort();
    guard_.Guard(*link_, board_);
    linkPort_ = portNo;
    lost_.reset();
    firmware_ = Firmware{found.firmware.name, found.firmware.major, found.firmware.minor, found.version.major,
                         found.version.minor};
    search_.SetFinding(portNo, PortFinding::Open);
    restoring_ = false;
    status_.Opened(portNo, search_.ports()[static_cast<std::size_t>(portNo - 1)].device, *firmware_, fresh);
}

void BoardBrick::WriteOrLose(const firmata::Bytes& bytes)
{
    if (bytes.empty())
        return;
    try {
        link_->Write(bytes);
    } catch (const TransportError& e) {
        const std::string device = link_->device();
        Lose(e.what());
        throw BrickError("The link to the board on " + device + " was lost; reconnecting.");
    }
}

void BoardBrick::CareForOpenLink()
{
    const auto failsafeBefore = machine_.failsafe();
    if (const auto silence = care_.Step(*link_, *this)) {
        LoseAndReport(*silence);
        return;
    }
    if (machine_.failsafe() != failsafeBefore)
        Tell(BrickChange::Link);
    // A reversal's pause over, a ramp's step: the pins change, the outputs' state does not.
    if (const firmata::Bytes due = board_.Tick(clock_.Now()); !due.empty()) {
        link_->Write(due);
        guard_.Follow(board_);
        Tell(BrickChange::Outputs);
    }
    WatchQuiet();
    if (status_.BatteryAged())
        Tell(BrickChange::Link);
}

void BoardBrick::WatchQuiet()
{
    const auto now = clock_.Now();
    std::optional<firmata::LinkMachine::Time> quiet = machine_.SilentSince(now);
    if (const auto unanswered = machine_.unansweredSince(); !quiet && unanswered && now - *unanswered >= kAnswerLate)
        quiet = now - machine_.lastHeard();
    std::optional<std::chrono::system_clock::time_point> since;
    if (quiet)
        since = std::chrono::system_clock::now() - *quiet;
    // Told as it falls quiet and as it speaks again.
    if (status_.Silent(since))
        Tell(BrickChange::Link);
    // A restart's pins are back once a check after its set-up was answered as sent.
    if (restoring_ && machine_.checking()) {
        restoreChecked_ = true;
    } else if (restoring_ && restoreChecked_) {
        restoring_ = false;
        status_.PinsConfirmed();
        Tell(BrickChange::Outputs);
    }
}

void BoardBrick::Restarted()
{
    status_.Restarted();
    restoring_ = true;
    restoreChecked_ = false;
}

void BoardBrick::SetUpAfterRestart(bool loop)
{
    if (loop)
        status_.RestartLoop();
    Tell(BrickChange::Link);
    Tell(BrickChange::Outputs);
}

void BoardBrick::Tripped(bool wasHeld)
{
    status_.Tripped(wasHeld);
    Tell(BrickChange::Link);
    Tell(BrickChange::Outputs);
}

void BoardBrick::Readings(const std::vector<firmata::AnalogReading>& readings)
{
    const auto& input = board_.batteryInput();
    if (!input || !board_.config().battery)
        return;
    bool read = false;
    for (const firmata::AnalogReading& reading : readings) {
        if (reading.channel != input->channel)
            continue;
        status_.BatteryRead(firmata::BatteryMillivolts(*board_.config().battery, *input, reading.value));
        read = true;
    }
    if (read)
        Tell(BrickChange::Link);
}

void BoardBrick::Care()
{
    if (inCall_ || !linkPort_)
        return;
    inCall_ = true;
    try {
        if (!lost_) {
            CareForOpenLink();
        } else if (reconnect_.Step(*linkPort_, *lost_, *this)) {
            Tell(BrickChange::Outputs);
        }
    } catch (const TransportError& e) {
        if (link_)
            LoseAndReport(e.what());
    }
    inCall_ = false;
}

template <typename Command>
bool BoardBrick::Send(Command command)
{
    if (!linkPort_)
        return false;
    const InCall call(inCall_);
    const auto before = Outputs();
    if (lost_) {
        // Nothing reaches a lost board, and what it does is not known; only a
        // power level is kept, as a setting the next start uses once it is back.
        firmata::MotorBoard kept = board_;
        command(kept);
        for (std::size_t i = 0; i < kOutputCount; ++i) {
            if (kept.output(i).power != before[i].power)
                board_.KeepPower(i, kept.output(i).power);
        }
        if (before != Outputs())
            Tell(BrickChange::Outputs);
        return false;
    }
    // What the wiring's protection made due comes first: the command happens now.
    firmata::Bytes bytes = board_.Tick(clock_.Now());
    const firmata::Bytes commanded = command(board_);
    bytes.insert(bytes.end(), commanded.begin(), commanded.end());
    const bool changed = before != Outputs();
    // Held stopped, a command that changes nothing leaves the board held.
    if (changed) {
        machine_.CommandChanged();
        status_.Drove();
    }
    WriteOrLose(bytes);
    guard_.Follow(board_);
    if (changed)
        Tell(BrickChange::Outputs);
    return true;
}

bool BoardBrick::ButtonAction(std::int16_t button)
{
    const bool sent = Send([button](firmata::MotorBoard& board) { return board.Button(button); });
    if (sent) {
        lastButton_ = button;
        status_.Button(button);
        Tell(BrickChange::Button);
    }
    return sent;
}

bool BoardBrick::Motors(MotorCommand command, const Named& outputs, std::int16_t level)
{
    // The level the program drives at, link or no link: what an output not running would use.
    if (command == MotorCommand::Power && status_.PowerAsked(level) && !linkPort_)
        Tell(BrickChange::Outputs);
    return Send([&](firmata::MotorBoard& board) {
        switch (command) {
        case MotorCommand::On:
            return board.On(outputs);
        case MotorCommand::Off:
            return board.Off(outputs);
        case MotorCommand::Forward:
            return board.Forward(outputs);
        case MotorCommand::Backward:
            return board.Backward(outputs);
        case MotorCommand::Power:
            return board.Power(outputs, level);
        }
        return firmata::Bytes{};
    });
}

bool BoardBrick::OpenLink()
{
    if (linkPort_ && !lost_)
        return true;
    const InCall call(inCall_);
    if (linkPort_) {
        // A lost link has no port left; its state goes with it.
        reconnect_.Stop();
        search_.SetFinding(*linkPort_, PortFinding::Lost, *lost_);
        linkPort_.reset();
        lost_.reset();
        machine_.Closed();
        status_.Closed();
    }
    const std::int32_t port = comPortNo();
    const auto outputsBefore = Outputs();
    if (!search_.Search(port, kSearchWaitSlice, keepSearching_, *this))
        return false;
    Tell(BrickChange::Link);
    if (outputsBefore != Outputs())
        Tell(BrickChange::Outputs);
    return true;
}

bool BoardBrick::CloseLink()
{
    if (!linkPort_)
        return false;
    const InCall call(inCall_);
    if (lost_) {
        // Kept trying: a program that stays open stops the board once it answers.
        throw BrickError(*lost_ + " Its outputs could not be stopped.");
    }
    const auto outputsBefore = Outputs();
    std::optional<std::string> failure;
    try {
        SendStopAndHearIt(*link_, Goodbye());
    } catch (const TransportError& e) {
        failure = e.what();
    }
    if (failure) {
        Lose(*failure);
        if (outputsBefore != Outputs())
            Tell(BrickChange::Outputs);
        throw BrickError(*failure + " Its outputs could not be stopped.");
    }
    link_.reset();
    guard_.Release();
    machine_.Closed();
    search_.SetFinding(*linkPort_, PortFinding::Closed);
    linkPort_.reset();
    status_.Closed();
    Tell(BrickChange::Link);
    if (outputsBefore != Outputs())
        Tell(BrickChange::Outputs);
    return true;
}

void BoardBrick::StopAndHold()
{
    if (inCall_ || !link_ || lost_)
        return;
    const InCall call(inCall_);
    const auto before = Outputs();
    try {
        SendStopAndHearIt<firmata::VersionReport>(*link_, board_.StopAll(), machine_.versionsAwaited());
        machine_.VersionsTaken();
    } catch (const TransportError& e) {
        LoseAndReport(e.what());
        Tell(BrickChange::Outputs);
        return;
    }
    machine_.Hold();
    status_.Suspended();
    guard_.Follow(board_);
    Tell(BrickChange::Link);
    if (before != Outputs())
        Tell(BrickChange::Outputs);
}

}  // namespace dorvane
