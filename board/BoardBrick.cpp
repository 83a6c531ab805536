#include "board/BoardBrick.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "board/LinkAttempt.h"
#include "board/SerialPort.h"
#include "firmata/Handshake.h"
#include "firmata/Messages.h"

namespace dorvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long after the link opens the board may still answer the handshake's questions.
constexpr std::chrono::milliseconds kLateAnswers{1000};

// How long closing waits for the board to answer a question sent after its
// stop. A board that answered has taken the stop, whatever lies between: a
// bridge (ser2net) may drop what it still holds when the connection closes.
constexpr std::chrono::milliseconds kStopHeardWait{500};

// Sends the stop, then waits until the board has read it, or kStopHeardWait.
void SendStopAndHearIt(Transport& link, firmata::Bytes stop)
{
    const firmata::Bytes ask = firmata::AskFirmware();
    stop.insert(stop.end(), ask.begin(), ask.end());
    link.Write(stop);
    firmata::Parser parser;
    std::vector<firmata::Reply> replies;
    std::array<std::uint8_t, 256> buffer{};
    const auto deadline = Clock::now() + kStopHeardWait;
    try {
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            const std::size_t n = link.Read(buffer, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            parser.Feed(std::span(buffer).first(n), replies);
            if (std::ranges::any_of(replies, [](const auto& r) { return std::holds_alternative<firmata::FirmwareReport>(r); }))
                return;
        }
    } catch (const TransportError&) {
        // The stop went out; a link that ends now cannot say more of it.
    }
}

// How long a wait for the board goes on before the front end is asked whether to keep searching.
constexpr std::chrono::milliseconds kSearchWaitSlice{50};

}  // namespace

BoardBrick::BoardBrick(std::vector<SerialDevice> devices, firmata::BoardConfig wiring, std::chrono::milliseconds answerWait,
                       int baud)
    : answerWait_(answerWait), board_(std::move(wiring)), baud_(baud), usbDevices_(&ListUsbSerialDevices)
{
    for (std::size_t i = 0; i < devices.size() && i < ports_.size(); ++i)
        ports_[i].device = std::move(devices[i]);
}

BoardBrick::~BoardBrick()
{
    if (link_ && !lost_) {
        try {
            SendStopAndHearIt(*link_, board_.StopAll());
        } catch (const TransportError&) {
            // Nobody is left to tell.
        }
    }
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

void BoardBrick::Lose(const std::string& why)
{
    // The port goes at once, so that an unplugged board can come back
    // under the same name and the device is not held by a dead link.
    const std::string device = link_->device();
    lost_ = why;
    outputsUnknown_ = true;
    link_->Abandon();
    link_.reset();
    reconnecting_ = Reconnecting{std::chrono::system_clock::now(), 0};
    nextAttempt_ = Clock::now() + kReconnectEvery;
    SetFinding(*linkPort_, PortFinding::Lost, *lost_);
    Notify(BrickChange::Link);
    throw BrickError("The link to the board on " + device + " was lost; reconnecting.");
}

std::optional<std::string> BoardBrick::DeviceToTry()
{
    SerialDevice& device = ports_[*linkPort_ - 1].device;
    if (device.named || device.serialNumber.empty())
        return device.path;
    // Its old name may have gone to another board plugged in meanwhile.
    for (const SerialDevice& found : usbDevices_()) {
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
    nextAttempt_ = Clock::now() + kReconnectEvery;
    SetFinding(*linkPort_, PortFinding::Lost, why.empty() ? *lost_ : *lost_ + " Trying again: " + why);
    Notify(BrickChange::Link);
}

void BoardBrick::Reconnect()
{
    if (!attempt_) {
        if (Clock::now() < nextAttempt_)
            return;
        ++reconnecting_->attempts;
        const std::optional<std::string> device = DeviceToTry();
        if (!device) {
            TryAgainLater({});
            return;
        }
        try {
            attempt_ = std::make_unique<LinkAttempt>(*device, baud_, answerWait_);
        } catch (const TransportError& e) {
            // A busy device, or one this user may not open: tried again quietly, the reason in its port's row.
            TryAgainLater(e.what());
            return;
        }
        Notify(BrickChange::Link);
    }
    // The poll tick runs on the window's thread: the attempt waits for nothing.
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
        Relink();
        return;
    }
}

void BoardBrick::Relink()
{
    const std::unique_ptr<LinkAttempt> attempt = std::move(attempt_);
    const firmata::BoardIdentity& found = attempt->identity();
    std::unique_ptr<Transport> port = attempt->TakePort();
    try {
        firmata::CheckAgainstBoard(board_.config(), found.capabilities);
        // A board kept stopped after a restart loop stays so until a command changes an output.
        port->Write(heldStopped_ ? board_.SetUpStopped() : board_.Restore());
    } catch (const firmata::BoardConfigError& e) {
        port->Abandon();
        TryAgainLater("the board on " + port->device() + " does not fit the wiring: " + e.what());
        return;
    } catch (const TransportError& e) {
        port->Abandon();
        TryAgainLater(e.what());
        return;
    }
    TakeLink(std::move(port), *linkPort_, found);
    Notify(BrickChange::Link);
    Notify(BrickChange::Outputs);
}

void BoardBrick::TakeLink(std::unique_ptr<Transport> port, std::int32_t portNo, const firmata::BoardIdentity& found)
{
    link_ = std::move(port);
    linkPort_ = portNo;
    linkOpened_ = Clock::now();
    watch_ = {};
    lost_.reset();
    reconnecting_.reset();
    outputsUnknown_ = false;
    firmware_ = Firmware{found.firmware.name, found.firmware.major, found.firmware.minor, found.version.major,
                         found.version.minor};
    SetFinding(portNo, PortFinding::Open);
}

void BoardBrick::WriteOrLose(const firmata::Bytes& bytes)
{
    if (bytes.empty())
        return;
    try {
        link_->Write(bytes);
    } catch (const TransportError& e) {
        Lose(e.what());
    }
}

void BoardBrick::Service()
{
    if (!linkPort_)
        return;
    if (lost_) {
        Reconnect();
        return;
    }
    const auto sinceOpen = std::chrono::floor<std::chrono::milliseconds>(Clock::now() - linkOpened_);
    bool restarted = false;
    std::array<std::uint8_t, 256> buffer{};
    try {
        while (const std::size_t n = link_->Read(buffer, std::chrono::milliseconds(0)))
            restarted = watch_.Feed(std::span(buffer).first(n), sinceOpen).restarted || restarted;
    } catch (const TransportError& e) {
        Lose(e.what());
    }
    if (watch_.Silent(sinceOpen)) {
        Lose("The board on " + link_->device() + " answered nothing for " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(firmata::LinkWatch::kSilenceLoses).count()) +
             " seconds.");
    }
    WriteOrLose(watch_.Questions(sinceOpen));
    // Answers to questions the handshake asked again may still come in just
    // after it: they read as an announcement.
    if (!restarted || sinceOpen < kLateAnswers)
        return;

    ++restarts_;
    lastRestart_ = std::chrono::system_clock::now();
    const auto now = Clock::now();
    recentRestarts_.push_back(now);
    while (now - recentRestarts_.front() > kRestartWindow)
        recentRestarts_.pop_front();
    if (recentRestarts_.size() < kRestartsThatStop) {
        WriteOrLose(board_.Restore());
        Notify(BrickChange::Link);
        return;
    }
    recentRestarts_.clear();
    heldStopped_ = true;
    WriteOrLose(board_.SetUpStopped());
    Notify(BrickChange::Link);
    throw BrickError("The board restarted " + std::to_string(kRestartsThatStop) + " times in " +
                     std::to_string(kRestartWindow.count()) +
                     " seconds; its motors stay stopped. Check the vehicle's batteries.");
}

template <typename Command>
bool BoardBrick::Send(Command command)
{
    if (!linkPort_)
        return false;
    const auto before = Outputs();
    firmata::Bytes bytes = command(board_);
    const bool changed = before != Outputs();
    // Held stopped after a restart loop, the board gets the whole state again
    // with the first command that changes an output.
    if (heldStopped_ && changed && !lost_) {
        heldStopped_ = false;
        bytes = board_.Restore();
    } else if (heldStopped_) {
        bytes.clear();
    }
    // A lost link was told of once, by the command that found it lost; later
    // commands only keep what the program wants of each output, quietly, so that
    // a tick that repeats them brings no box each time.
    const bool sent = !lost_;
    if (sent)
        WriteOrLose(bytes);
    if (changed)
        Notify(BrickChange::Outputs);
    return sent;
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
    if (linkPort_) {
        // A lost link has no port left; its state goes with it.
        attempt_.reset();
        reconnecting_.reset();
        SetFinding(*linkPort_, PortFinding::Lost, *lost_);
        linkPort_.reset();
        lost_.reset();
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
    std::unique_ptr<Transport> opened;
    std::optional<std::string> failure;
    try {
        attempt = std::make_unique<LinkAttempt>(device, baud_, answerWait_);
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
            firmata::CheckAgainstBoard(board_.config(), attempt->identity().capabilities);
            opened = attempt->TakePort();
            opened->Write(board_.Setup());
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
    recentRestarts_.clear();
    restarts_ = 0;
    lastRestart_.reset();
    heldStopped_ = false;
    TakeLink(std::move(opened), port, attempt->identity());
    Notify(BrickChange::Link);
    if (outputsBefore != Outputs())
        Notify(BrickChange::Outputs);
    return true;
}

bool BoardBrick::CloseLink()
{
    if (!linkPort_)
        return false;
    const auto outputsBefore = Outputs();
    std::optional<std::string> failure = lost_;
    if (!failure) {
        try {
            SendStopAndHearIt(*link_, board_.StopAll());
        } catch (const TransportError& e) {
            failure = e.what();
        }
    } else {
        board_.StopAll();
    }
    // The port is released whatever happened, so the user can always quit.
    attempt_.reset();
    reconnecting_.reset();
    link_.reset();
    SetFinding(*linkPort_, failure ? PortFinding::Lost : PortFinding::Closed, failure.value_or(""));
    linkPort_.reset();
    lost_.reset();
    Notify(BrickChange::Link);
    if (outputsBefore != Outputs())
        Notify(BrickChange::Outputs);
    if (failure)
        throw BrickError(*failure + " Its outputs could not be stopped.");
    return true;
}

}  // namespace dorvane
