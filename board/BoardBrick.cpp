#include "board/BoardBrick.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "board/LinkAttempt.h"
#include "board/LinkGuard.h"
#include "board/PortSystem.h"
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
template <typename Answer = firmata::FirmwareReport>
void SendStopAndHearIt(Transport& link, firmata::Bytes stop)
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
            if (std::ranges::any_of(replies, [](const auto& r) { return std::holds_alternative<Answer>(r); }))
                return;
        }
    } catch (const TransportError&) {
        // The stop went out; a link that ends now cannot say more of it.
    }
}

// Enough for a board's answers of a step, little enough that a board
// flooding the link costs the window well under a millisecond a step.
constexpr std::size_t kReadsPerCare = 8;

// How long a wait for the board goes on before the front end is asked whether to keep searching.
constexpr std::chrono::milliseconds kSearchWaitSlice{50};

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
    : portSystem_(ports), answerWait_(answerWait), board_(std::move(wiring)), baud_(baud),
      machine_(board_.config().failsafeTimeout, firmata::StopPairs(board_.config()))
{
    for (std::size_t i = 0; i < devices.size() && i < ports_.size(); ++i)
        ports_[i].device = std::move(devices[i]);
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
        if (guard_)
            guard_->Release();
    }
}

firmata::Bytes BoardBrick::Goodbye()
{
    firmata::Bytes bytes = board_.StopAll();
    // Left armed, the board would stop itself under whatever program speaks to it next.
    if (machine_.failsafe() == firmata::LinkMachine::Failsafe::Armed) {
        const firmata::Bytes disarm = firmata::ArmFailsafe(0, {});
        bytes.insert(bytes.end(), disarm.begin(), disarm.end());
    }
    return bytes;
}

void BoardBrick::SetLinkGuard(LinkGuard* guard)
{
    if (guard_ && link_)
        guard_->Release();
    guard_ = guard;
    guardedStop_.clear();
    if (guard_ && link_ && !lost_) {
        guardedStop_ = StopBytes();
        guard_->Guard(*link_, guardedStop_);
    }
}

firmata::Bytes BoardBrick::StopBytes() const
{
    firmata::MotorBoard stopped = board_;
    return stopped.StopAll();
}

void BoardBrick::GuardStop()
{
    if (!guard_ || !link_)
        return;
    // Its bytes follow the pins' levels, as the port messages carry all eight of a port.
    firmata::Bytes stop = StopBytes();
    if (stop == guardedStop_)
        return;
    guardedStop_ = std::move(stop);
    guard_->StopChanged(guardedStop_);
}

void BoardBrick::ReleaseGuard()
{
    guardedStop_.clear();
    if (guard_)
        guard_->Release();
}

std::array<OutputState, kOutputCount> BoardBrick::Outputs() const
{
    return {board_.output(0), board_.output(1), board_.output(2)};
}

std::string BoardBrick::linkDevice() const
{
    return linkPort_ ? ports_[*linkPort_ - 1].device.path : std::string();
}

std::optional<std::uint8_t> BoardBrick::buttonPin(std::int16_t button) const
{
    if (button < 1 || button > kButtonCount)
        return std::nullopt;
    return board_.config().buttons[button - 1];
}

void BoardBrick::SetFinding(std::int32_t port, PortFinding finding, std::string failure)
{
    if (port < 1 || port > static_cast<std::int32_t>(ports_.size()))
        return;
    ports_[port - 1].finding = finding;
    ports_[port - 1].failure = std::move(failure);
}

firmata::LinkMachine::Time BoardBrick::Now() const
{
    return std::chrono::duration_cast<firmata::LinkMachine::Time>(Clock::now() - epoch_);
}

std::optional<std::chrono::system_clock::time_point> BoardBrick::silentSince() const
{
    const auto silent = machine_.SilentSince(Now());
    if (!silent)
        return std::nullopt;
    return std::chrono::system_clock::now() - *silent;
}

std::optional<std::string> BoardBrick::TakeReport()
{
    if (reports_.empty())
        return std::nullopt;
    std::string report = std::move(reports_.front());
    reports_.pop_front();
    return report;
}

void BoardBrick::Lose(const std::string& why)
{
    // The port goes at once, so that an unplugged board can come back
    // under the same name and the device is not held by a dead link.
    lost_ = why;
    outputsUnknown_ = true;
    link_->Abandon();
    link_.reset();
    ReleaseGuard();
    machine_.Lost(Now());
    reconnecting_ = Reconnecting{std::chrono::system_clock::now(), 0};
    SetFinding(*linkPort_, PortFinding::Lost, *lost_);
    Notify(BrickChange::Link);
}

void BoardBrick::LoseAndReport(const std::string& why)
{
    const std::string device = link_->device();
    Lose(why);
    reports_.push_back("The link to the board on " + device + " was lost; reconnecting.");
}

std::optional<std::string> BoardBrick::DeviceToTry()
{
    SerialDevice& device = ports_[*linkPort_ - 1].device;
    if (device.named || device.serialNumber.empty())
        return device.path;
    // Its old name may have gone to another board plugged in meanwhile.
    for (const SerialDevice& found : portSystem_.ListUsbSerialDevices()) {
        if (found.serialNumber == device.serialNumber) {
            device.path = found.path;
            device.description = found.description;
            return device.path;
        }
    }
    return std::nullopt;
}

void BoardBrick::TryAgainLater(const std::string& why)
{
    attempt_.reset();
    machine_.AttemptEnded(Now());
    SetFinding(*linkPort_, PortFinding::Lost, why.empty() ? *lost_ : *lost_ + " Trying again: " + why);
    Notify(BrickChange::Link);
}

void BoardBrick::Reconnect()
{
    if (!attempt_) {
        if (!machine_.AttemptDue(Now()))
            return;
        machine_.AttemptStarted(Now());
        ++reconnecting_->attempts;
        const std::optional<std::string> device = DeviceToTry();
        if (!device) {
            TryAgainLater({});
            return;
        }
        try {
            attempt_ = std::make_unique<LinkAttempt>(portSystem_, *device, baud_, answerWait_);
        } catch (const TransportError& e) {
            // A busy device, or one this user may not open: tried again quietly, the reason in its port's row.
            TryAgainLater(e.what());
            return;
        }
        Notify(BrickChange::Link);
    }
    // Care runs on the window's thread: the attempt waits for nothing.
    LinkAttempt::Outcome outcome;
    try {
        outcome = attempt_->Step(std::chrono::milliseconds(0));
    } catch (const TransportError& e) {
        TryAgainLater(e.what());
        return;
    }
    switch (outcome) {
    case LinkAttempt::Outcome::Pending:
        return;
    case LinkAttempt::Outcome::NoDevice:
        TryAgainLater({});
        return;
    case LinkAttempt::Outcome::NoAnswer:
        TryAgainLater(attempt_->portOpen() || attempt_->whyNoAnswer().empty()
                          ? "no Firmata board answered."
                          : attempt_->whyNoAnswer() + ".");
        return;
    case LinkAttempt::Outcome::Answered:
        break;
    }
    try {
        Accept(*attempt_, *linkPort_, false);
    } catch (const firmata::BoardConfigError& e) {
        TryAgainLater("the board on " + attempt_->device() + " does not fit the wiring: " + e.what());
        return;
    } catch (const TransportError& e) {
        TryAgainLater(e.what());
        return;
    }
    attempt_.reset();
    Notify(BrickChange::Link);
    Notify(BrickChange::Outputs);
}

void BoardBrick::Accept(LinkAttempt& attempt, std::int32_t portNo, bool fresh)
{
    const firmata::BoardIdentity& found = attempt.identity();
    firmata::CheckAgainstBoard(board_.config(), found.capabilities);
    Transport& port = attempt.port();
    // Fresh, the board's state starts over as a brick's does at power-up; come
    // back, it is stopped until a command starts it again.
    firmata::Bytes setUp = fresh ? board_.Setup() : board_.SetUpStopped();
    const auto now = Now();
    const auto kind = attempt.network() ? firmata::LinkMachine::Kind::Network : firmata::LinkMachine::Kind::Device;
    const firmata::Bytes arm = machine_.Opened(now, kind, fresh);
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
    trippedAt_.reset();

    link_ = attempt.TakePort();
    if (guard_) {
        guardedStop_ = StopBytes();
        guard_->Guard(*link_, guardedStop_);
    }
    linkPort_ = portNo;
    lost_.reset();
    reconnecting_.reset();
    outputsUnknown_ = false;
    firmware_ = Firmware{found.firmware.name, found.firmware.major, found.firmware.minor, found.version.major,
                         found.version.minor};
    SetFinding(portNo, PortFinding::Open);
}

void BoardBrick::SendSetUp(firmata::LinkMachine::SetUp setUp)
{
    firmata::Bytes bytes;
    switch (setUp) {
    case firmata::LinkMachine::SetUp::None:
        return;
    case firmata::LinkMachine::SetUp::Restore:
        bytes = board_.Restore();
        break;
    case firmata::LinkMachine::SetUp::Stopped:
        bytes = board_.SetUpStopped();
        break;
    }
    const firmata::Bytes arm = machine_.SetUpSent(Now());
    bytes.insert(bytes.end(), arm.begin(), arm.end());
    link_->Write(bytes);
    GuardStop();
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
    std::array<std::uint8_t, 256> buffer{};
    const auto failsafeBefore = machine_.failsafe();
    for (std::size_t reads = 0; reads < kReadsPerCare; ++reads) {
        const std::size_t n = link_->Read(buffer, std::chrono::milliseconds(0));
        if (n == 0)
            break;
        const bool heldBefore = machine_.held();
        const auto heard = machine_.Heard(Now(), std::span(buffer).first(n));
        if (heard.bytesLost && !heard.restarted) {
            // The board missed some of what it was sent: it gets all of it again.
            SendSetUp(heard.setUp);
        } else if (heard.restarted) {
            ++restarts_;
            lastRestart_ = std::chrono::system_clock::now();
            SendSetUp(heard.setUp);
            if (heard.restartLoop) {
                reports_.push_back("The board restarted " + std::to_string(kRestartsThatStop) + " times in " +
                                   std::to_string(kRestartWindow.count()) +
                                   " seconds; its motors stay stopped. Check the vehicle's batteries.");
            }
            Notify(BrickChange::Link);
            Notify(BrickChange::Outputs);
        } else if (heard.tripped) {
            // Back in touch: it is set up stopped, as after a loss.
            SendSetUp(heard.setUp);
        }
        if (heard.tripped) {
            trippedAt_ = std::chrono::system_clock::now();
            const std::string report = "The board stopped its motors: it heard nothing from the program for " +
                                       firmata::SecondsText(failsafeTimeout()) +
                                       ". Let go of the stick and push it again to drive on.";
            // A board the program holds stopped already (come back after a loss, a restart
            // loop) is no news: the window shows it. A link that stutters trips it again and
            // again: one box waiting says it all.
            if (!heldBefore && std::ranges::find(reports_, report) == reports_.end())
                reports_.push_back(report);
            Notify(BrickChange::Link);
            Notify(BrickChange::Outputs);
        }
    }
    firmata::Bytes questions;
    const auto ticked = machine_.Tick(Now(), board_.Expected(), questions);
    if (ticked.lost) {
        const auto silence = machine_.kind() == firmata::LinkMachine::Kind::Network
                                 ? firmata::LinkMachine::kSilent
                                 : firmata::LinkMachine::kDeviceSilenceLoses;
        LoseAndReport("The board on " + link_->device() + " answered nothing for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silence).count()) + " seconds.");
        return;
    }
    if (!questions.empty())
        link_->Write(questions);
    if (machine_.failsafe() != failsafeBefore)
        Notify(BrickChange::Link);
    // The Brick window shows a silent board: told as it falls silent and as it speaks again.
    const bool silent = silentSince().has_value();
    if (silent != std::exchange(silentShown_, silent))
        Notify(BrickChange::Link);
}

void BoardBrick::Care()
{
    if (inCall_ || !linkPort_)
        return;
    inCall_ = true;
    try {
        if (lost_)
            Reconnect();
        else
            CareForOpenLink();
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
            Notify(BrickChange::Outputs);
        return false;
    }
    const firmata::Bytes bytes = command(board_);
    const bool changed = before != Outputs();
    // Held stopped, a command that changes nothing leaves the board held.
    if (changed) {
        machine_.CommandChanged();
        trippedAt_.reset();
    }
    WriteOrLose(bytes);
    GuardStop();
    if (changed)
        Notify(BrickChange::Outputs);
    return true;
}

bool BoardBrick::ButtonAction(std::int16_t button)
{
    const bool sent = Send([button](firmata::MotorBoard& board) { return board.Button(button); });
    if (sent) {
        lastButton_ = button;
        Notify(BrickChange::Button);
    }
    return sent;
}

bool BoardBrick::Motors(MotorCommand command, const Named& outputs, std::int16_t level)
{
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
        attempt_.reset();
        reconnecting_.reset();
        SetFinding(*linkPort_, PortFinding::Lost, *lost_);
        linkPort_.reset();
        lost_.reset();
        machine_.Closed();
    }
    const std::int32_t port = comPortNo();
    const bool known = port >= 1 && port <= static_cast<std::int32_t>(ports_.size());
    if (!known || ports_[port - 1].device.path.empty()) {
        SetFinding(port, PortFinding::NoDevice);
        Notify(BrickChange::Link);
        return false;
    }
    const std::string& device = ports_[port - 1].device.path;
    if (keepSearching_ && !keepSearching_()) {
        SetFinding(port, PortFinding::NotTried);
        Notify(BrickChange::Link);
        return false;
    }

    const auto outputsBefore = Outputs();
    std::unique_ptr<LinkAttempt> attempt;
    std::optional<std::string> failure;
    bool opened = false;
    try {
        attempt = std::make_unique<LinkAttempt>(portSystem_, device, baud_, answerWait_);
        if (attempt->outcome() == LinkAttempt::Outcome::Pending) {
            SetFinding(port, PortFinding::Waiting);
            Notify(BrickChange::Link);
        }
        // A slice at a time, so that the front end keeps its windows answering and may give up.
        while (attempt->Step(kSearchWaitSlice) == LinkAttempt::Outcome::Pending) {
            if (keepSearching_ && !keepSearching_()) {
                attempt.reset();
                SetFinding(port, PortFinding::NotTried);
                Notify(BrickChange::Link);
                return false;
            }
        }
        if (attempt->outcome() == LinkAttempt::Outcome::Answered) {
            Accept(*attempt, port, true);
            opened = true;
        }
    } catch (const SerialPortBusy& e) {
        if (ports_[port - 1].device.named) {
            failure = e.what();
        } else {
            SetFinding(port, PortFinding::Failed, e.what());
            Notify(BrickChange::Link);
            return false;
        }
    } catch (const TransportError& e) {
        failure = e.what();
    } catch (const firmata::BoardConfigError& e) {
        failure = "The board on " + device + " does not fit the wiring: " + e.what();
    }
    if (failure) {
        SetFinding(port, PortFinding::Failed, *failure);
        Notify(BrickChange::Link);
        throw BrickError(*failure);
    }
    if (!opened) {
        // A network port that could not connect says why; a device that is not there is no device.
        const bool there = attempt->outcome() != LinkAttempt::Outcome::NoDevice;
        SetFinding(port, there ? PortFinding::NoAnswer : PortFinding::NoDevice, attempt->whyNoAnswer());
        Notify(BrickChange::Link);
        return false;
    }
    restarts_ = 0;
    lastRestart_.reset();
    Notify(BrickChange::Link);
    if (outputsBefore != Outputs())
        Notify(BrickChange::Outputs);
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
            Notify(BrickChange::Outputs);
        throw BrickError(*failure + " Its outputs could not be stopped.");
    }
    link_.reset();
    ReleaseGuard();
    machine_.Closed();
    SetFinding(*linkPort_, PortFinding::Closed);
    linkPort_.reset();
    Notify(BrickChange::Link);
    if (outputsBefore != Outputs())
        Notify(BrickChange::Outputs);
    return true;
}

void BoardBrick::StopAndHold()
{
    if (inCall_ || !link_ || lost_)
        return;
    const InCall call(inCall_);
    const auto before = Outputs();
    try {
        SendStopAndHearIt<firmata::VersionReport>(*link_, board_.StopAll());
    } catch (const TransportError& e) {
        LoseAndReport(e.what());
        Notify(BrickChange::Outputs);
        return;
    }
    machine_.Hold();
    GuardStop();
    Notify(BrickChange::Link);
    if (before != Outputs())
        Notify(BrickChange::Outputs);
}

}  // namespace dorvane
