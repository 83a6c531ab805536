#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "firmata/Messages.h"

namespace dorvane::testing {

// A StandardFirmata board played on a pseudo-terminal: the brick opens its
// device as it would a USB serial port. It answers the version, firmware and
// capability questions, and the pin-state question from what it was sent, as
// StandardFirmata does, and records every other byte it receives. The
// failsafe's Arms are kept apart; told so, it speaks our own firmware's
// failsafe (echoes each Arm, and stops itself when the host falls silent).
class FakeBoard {
public:
    struct Behaviour {
        // How long the board stays in its bootloader after its port opens,
        // deaf to questions, before it announces itself as an Uno does.
        std::chrono::milliseconds resetDelay{0};
        bool answers = true;  // false: a device that is no Firmata board
        // Sent before the board's first reply after its port opens; a board that
        // does not answer sends it for every question instead.
        firmata::Bytes noise{};
        firmata::Capabilities capabilities{};
        // Keeps its path when it comes back, as a board's udev name does;
        // else it comes back under a new one, as a new device.
        bool linked = false;
        // Our own firmware: it names itself so and answers to the failsafe.
        bool failsafe = false;
    };

    // A device that answers nothing and sends random bytes from `seed`, as fast
    // as they are taken, while its port is open.
    struct Flood {
        unsigned seed;
    };

    explicit FakeBoard(Behaviour behaviour);
    explicit FakeBoard(Flood flood);
    ~FakeBoard();
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    const std::string& device() const { return device_; }

    // Waits until `count` bytes other than questions have come, or a second has passed.
    firmata::Bytes WaitForBytes(std::size_t count);
    firmata::Bytes Received();
    // Version, firmware and capability questions; pin-state questions apart.
    int QuestionsHeard();
    int PinQuestionsHeard();
    // Every failsafe Arm heard, whole, in order (a board without the failsafe ignores them).
    std::vector<firmata::Bytes> ArmsHeard();
    // How often the failsafe applied its stop state.
    int Trips();
    // Waits until the failsafe tripped `count` times, or `timeout` passed.
    bool WaitForTrips(int count, std::chrono::milliseconds timeout);
    // The pin's mode and value as the board holds them.
    firmata::PinState Pin(std::uint8_t pin);

    // The board goes away as an unplugged one does: its device ends.
    void Vanish();
    // The board restarts behind the open port, as in a brown-out: it forgets
    // what it was sent and announces itself unasked.
    void Restart();
    // The board stops answering and sending, its port open: out of range.
    void FallSilent();
    // The board sends these bytes unasked, as its input reports come.
    void SendUnasked(const firmata::Bytes& bytes);
    // A vanished board is plugged in again, answering as at first, having
    // forgotten what it was sent: a new device, under the same path if linked.
    void ComeBack();

private:
    void Run();
    void Hear(std::uint8_t byte, firmata::Bytes& replies);
    void OpenPty();
    void Start();
    void SendNoise();
    firmata::Bytes PinStateReply(std::uint8_t pin) const;
    firmata::PinState PinNow(std::uint8_t pin) const;
    void HearArm(firmata::Bytes& replies);
    void Trip(firmata::Bytes& replies);

    Behaviour behaviour_;
    int master_ = -1;
    std::string device_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool stop_ = false;
    firmata::Bytes received_;
    firmata::Bytes unasked_;
    // What set the pins since the board started: what it received, and the stops its failsafe applied.
    firmata::Bytes pinHistory_;
    std::vector<firmata::Bytes> arms_;
    std::chrono::milliseconds failsafeTimeout_{0};
    std::vector<firmata::PinValue> stopState_;
    std::chrono::steady_clock::time_point lastHeard_;
    bool tripped_ = false;
    int trips_ = 0;
    firmata::Bytes sysex_;
    bool inSysex_ = false;
    bool booted_ = false;
    bool noiseSent_ = false;
    bool restarting_ = false;
    bool silent_ = false;
    int questions_ = 0;
    int pinQuestions_ = 0;
    std::optional<std::mt19937> flood_;
};

}  // namespace dorvane::testing
