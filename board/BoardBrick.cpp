#include "board/BoardBrick.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "board/SerialPort.h"
#include "board/TcpPort.h"
#include "firmata/Handshake.h"
#include "firmata/Messages.h"

namespace dorvane {

namespace {

using Clock = std::chrono::steady_clock;

// How long after the link opens the board may still answer the handshake's questions.
constexpr std::chrono::milliseconds kLateAnswers{1000};

// How long a board on the network may take to accept the connection.
constexpr std::chrono::milliseconds kConnectWait{3000};

// How long a wait for the board goes on before the front end is asked whether to keep searching.
constexpr std::chrono::milliseconds kSearchWaitSlice{50};

}  // namespace

BoardBrick::BoardBrick(std::vector<SerialDevice> devices, firmata::BoardConfig wiring, std::chrono::milliseconds answerWait,
                       int baud)
    : answerWait_(answerWait), board_(std::move(wiring)), baud_(baud)
{
    for (std::size_t i = 0; i < devices.size() && i < ports_.size(); ++i)
        ports_[i].device = std::move(devices[i]);
}

BoardBrick::~BoardBrick()
{
    if (link_ && !lost_) {
        try {
            link_->Write(board_.StopAll());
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
    lost_ = why;
    outputsUnknown_ = true;
    link_.reset();
    SetFinding(*linkPort_, PortFinding::Lost, *lost_);
    Notify(BrickChange::Link);
    throw BrickError(*lost_);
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
    if (!link_ || lost_)
        return;
    bool restarted = false;
    std::array<std::uint8_t, 256> buffer{};
    try {
        while (const std::size_t n = link_->Read(buffer, std::chrono::milliseconds(0)))
            restarted = watch_.Feed(std::span(buffer).first(n)).restarted || restarted;
    } catch (const TransportError& e) {
        Lose(e.what());
    }
    // Answers to questions the handshake asked again may still come in just
    // after it: they read as an announcement.
    if (!restarted || Clock::now() - linkOpened_ < kLateAnswers)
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

std::unique_ptr<Transport> BoardBrick::OpenTransport(const std::string& device, std::string& whyNoAnswer) const
{
    if (!NamesTcpAddress(device))
        return SerialPort::Open(device, baud_);
    const std::optional<TcpAddress> address = ParseTcpAddress(device);
    if (!address) {
        whyNoAnswer = "not a network address";
        return nullptr;
    }
    // A board on the network does not reset when connected to: the wait is for
    // the connection alone, and the answer comes at once.
    return TcpPort::Connect(*address, kConnectWait, whyNoAnswer);
}

std::optional<firmata::BoardIdentity> BoardBrick::AwaitBoard(Transport& port)
{
    using std::chrono::milliseconds;
    firmata::Handshake handshake;
    std::array<std::uint8_t, 256> buffer{};
    const auto opened = Clock::now();
    for (;;) {
        if (handshake.Done())
            return handshake.identity();
        const auto now = std::chrono::floor<milliseconds>(Clock::now() - opened);
        if (now >= answerWait_)
            return std::nullopt;
        if (const firmata::Bytes questions = handshake.Questions(now); !questions.empty())
            port.Write(questions);
        const milliseconds wait = std::min({answerWait_, handshake.NextQuestions(), now + kSearchWaitSlice}) - now;
        const std::size_t n = port.Read(buffer, std::max(wait, milliseconds::zero()));
        handshake.Feed(std::span(buffer).first(n));
        if (keepSearching_ && !keepSearching_())
            return std::nullopt;
    }
}

bool BoardBrick::OpenLink()
{
    if (linkPort_ && !lost_)
        return true;
    if (linkPort_) {
        // A lost link has no port left; its state goes with it.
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
    std::unique_ptr<Transport> opened;
    std::optional<firmata::BoardIdentity> found;
    std::optional<std::string> failure;
    std::string whyNoAnswer;
    try {
        opened = OpenTransport(device, whyNoAnswer);
        if (opened) {
            SetFinding(port, PortFinding::Waiting);
            Notify(BrickChange::Link);
            found = AwaitBoard(*opened);
            if (!found && keepSearching_ && !keepSearching_()) {
                SetFinding(port, PortFinding::NotTried);
                Notify(BrickChange::Link);
                return false;
            }
        }
        if (found) {
            firmata::CheckAgainstBoard(board_.config(), found->capabilities);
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
    if (!found) {
        // A network port that could not connect says why; a device that is not there is no device.
        const bool answered = opened || !whyNoAnswer.empty();
        SetFinding(port, answered ? PortFinding::NoAnswer : PortFinding::NoDevice, whyNoAnswer);
        Notify(BrickChange::Link);
        return false;
    }

    link_ = std::move(opened);
    linkPort_ = port;
    linkOpened_ = Clock::now();
    watch_ = {};
    recentRestarts_.clear();
    restarts_ = 0;
    lastRestart_.reset();
    heldStopped_ = false;
    outputsUnknown_ = false;
    firmware_ = Firmware{found->firmware.name, found->firmware.major, found->firmware.minor, found->version.major,
                         found->version.minor};
    SetFinding(port, PortFinding::Open);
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
            link_->Write(board_.StopAll());
        } catch (const TransportError& e) {
            failure = e.what();
        }
    } else {
        board_.StopAll();
    }
    // The port is released whatever happened, so the user can always quit.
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
