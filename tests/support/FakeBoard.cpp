#include "tests/support/FakeBoard.h"

#include <array>

#include <cerrno>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/FirmataBytes.h"

namespace dorvane::testing {

namespace {

void Append(firmata::Bytes& to, const firmata::Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

firmata::Bytes VersionReply(bool ours)
{
    return ours ? firmata::Bytes{0xF9, 0x02, 0x05} : firmata::Bytes{0xF9, 0x02, 0x03};
}

firmata::Bytes FirmwareReply(bool ours)
{
    return ours ? firmata::testbytes::FirmwareReply(1, 1, "DorvaneFirmata")
                : firmata::testbytes::FirmwareReply(2, 3, "StandardFirmata.ino");
}

firmata::Bytes Announcement(bool ours)
{
    firmata::Bytes bytes = VersionReply(ours);
    Append(bytes, FirmwareReply(ours));
    return bytes;
}

// A name in /tmp that no other process has, as short and as narrow as a terminal's, for a
// window to show it whole. It stays ours while this process lives, by a lock on a file beside
// it: a brick here may try a vanished board's name again, and a linked board comes back under
// it, long after the name itself went.
std::string ReserveName()
{
    static std::mutex mutex;
    static std::vector<int> held;
    std::mt19937 pick(std::random_device{}());
    for (int tries = 0; tries < 10'000; ++tries) {
        const std::string name = "/tmp/tty" + std::to_string(1000 + pick() % 9000);
        const int lockFile = ::open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFile < 0)
            continue;
        if (::flock(lockFile, LOCK_EX | LOCK_NB) == 0) {
            // A name left by a process that died is skipped, as is one taken without the lock.
            const int reserved = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (reserved >= 0) {
                ::close(reserved);
                std::lock_guard lock(mutex);
                held.push_back(lockFile);
                return name;
            }
        }
        ::close(lockFile);
    }
    throw std::runtime_error("no name for the board");
}

}  // namespace

FakeBoard::FakeBoard(Behaviour behaviour) : behaviour_(std::move(behaviour))
{
    Start();
}

void FakeBoard::Start()
{
    OpenPty();
    thread_ = std::thread(&FakeBoard::Run, this);
}

void FakeBoard::ComeBack()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        received_.clear();
        pinHistory_.clear();
        failsafeTimeout_ = {};
        tripped_ = false;
        inSysex_ = false;
        silent_ = false;
        restarting_ = false;
    }
    Start();
}

void FakeBoard::FallSilent()
{
    std::lock_guard lock(mutex_);
    silent_ = true;
}

// With no answers and no link, the parser still records what arrives, while Run() sends noise in
// place of replies.
FakeBoard::FakeBoard(Flood flood) : behaviour_{.answers = false}, flood_(std::mt19937(flood.seed))
{
    OpenPty();
    // The flood must never hold the board's thread while the brick is not reading.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread(&FakeBoard::Run, this);
}

void FakeBoard::OpenPty()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string pts = ::ptsname(master_);
    // Raw from the start, so that nothing the board sends is echoed back to it
    // before the brick sets the port up.
    const int slave = ::open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);
    // Every board is reached through a name of its own, which goes when it vanishes: a
    // pseudo-terminal's number is handed to the next one opened, by any process, and a brick
    // trying a vanished board again there would find another test's board, or an emulated
    // one. Linked, the board keeps its name when it comes back, as a board's udev name does;
    // else it comes back as a new device under a new name.
    if (device_.empty() || !behaviour_.linked)
        device_ = ReserveName();
    // Replaced in one step, as udev does, so that the brick never finds it half made.
    const std::string temporary = device_ + ".new";
    std::filesystem::remove(temporary);
    std::filesystem::create_symlink(pts, temporary);
    std::filesystem::rename(temporary, device_);
}

FakeBoard::~FakeBoard()
{
    Vanish();
}

void FakeBoard::Vanish()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable())
        thread_.join();
    // Unplugged, a board's name goes with it, before its terminal's number is
    // free: left, it would lead to whatever terminal is next given that number.
    std::error_code ignored;
    std::filesystem::remove(device_, ignored);
    if (master_ >= 0)
        ::close(std::exchange(master_, -1));
}

void FakeBoard::Restart()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    pinHistory_.clear();
    // A reset leaves the failsafe disarmed.
    failsafeTimeout_ = {};
    tripped_ = false;
    restarting_ = true;
}

std::vector<firmata::Bytes> FakeBoard::ArmsHeard()
{
    std::lock_guard lock(mutex_);
    return arms_;
}

int FakeBoard::Trips()
{
    std::lock_guard lock(mutex_);
    return trips_;
}

bool FakeBoard::WaitForTrips(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return trips_ >= count; });
}

firmata::PinState FakeBoard::Pin(std::uint8_t pin)
{
    std::lock_guard lock(mutex_);
    return PinNow(pin);
}

void FakeBoard::HearArm(firmata::Bytes& replies)
{
    arms_.push_back(sysex_);
    if (!behaviour_.failsafe)
        return;
    // F0 0A 00 t0 t1 {pin v0 v1}* F7
    const std::size_t pairBytes = sysex_.size() - 6;
    std::uint16_t timeout = 0;
    if (pairBytes % 3 == 0 && pairBytes / 3 <= firmata::kMaxFailsafePins) {
        timeout = static_cast<std::uint16_t>(sysex_[3] | (sysex_[4] << 7));
        stopState_.clear();
        for (std::size_t i = 5; i + 2 < sysex_.size(); i += 3)
            stopState_.push_back({sysex_[i], static_cast<std::uint16_t>(sysex_[i + 1] | (sysex_[i + 2] << 7))});
    }
    failsafeTimeout_ = std::chrono::milliseconds(timeout);
    if (booted_ && !silent_)
        Append(replies, firmata::testbytes::FailsafeEchoReply(
                            timeout, timeout ? std::span<const firmata::PinValue>(stopState_) : std::span<const firmata::PinValue>()));
}

void FakeBoard::Trip(firmata::Bytes& replies)
{
    // Each pair as its pin's mode stands: a PWM pin's duty, an output pin's level.
    for (const firmata::PinValue& pair : stopState_) {
        const firmata::PinState now = PinNow(pair.pin);
        if (now.mode == static_cast<std::uint8_t>(firmata::PinMode::Pwm) && pair.pin < 16) {
            Append(pinHistory_, firmata::AnalogWrite(pair.pin, pair.value));
        } else if (now.mode == static_cast<std::uint8_t>(firmata::PinMode::Output)) {
            const auto port = static_cast<std::uint8_t>(pair.pin / 8);
            std::uint8_t levels = 0;
            for (std::uint8_t bit = 0; bit < 8; ++bit) {
                const std::uint8_t p = static_cast<std::uint8_t>(port * 8 + bit);
                const bool high = p == pair.pin ? pair.value != 0 : PinNow(p).value != 0;
                levels = static_cast<std::uint8_t>(levels | (high ? 1U << bit : 0U));
            }
            Append(pinHistory_, firmata::DigitalPort(port, levels));
        }
    }
    tripped_ = true;
    ++trips_;
    Append(replies, firmata::testbytes::kFailsafeTripped);
}

firmata::Bytes FakeBoard::WaitForBytes(std::size_t count)
{
    std::unique_lock lock(mutex_);
    // Run() notifies on every pass, new bytes or not, so the count decides. After a timeout the
    // result may be shorter than asked.
    arrived_.wait_for(lock, std::chrono::seconds(1), [&] { return received_.size() >= count; });
    return received_;
}

firmata::Bytes FakeBoard::Received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

int FakeBoard::QuestionsHeard()
{
    std::lock_guard lock(mutex_);
    return questions_;
}

int FakeBoard::PinQuestionsHeard()
{
    std::lock_guard lock(mutex_);
    return pinQuestions_;
}

firmata::Bytes FakeBoard::PinStateReply(std::uint8_t pin) const
{
    return firmata::testbytes::PinStateReply(PinNow(pin));
}

firmata::PinState FakeBoard::PinNow(std::uint8_t pin) const
{
    // The pins as StandardFirmata keeps them, from everything that set them since the board
    // started: every pin an output at 0; a port message sets the pins in output mode, an
    // analog message the pins in PWM mode.
    std::array<std::uint8_t, 128> modes{};
    std::array<std::uint32_t, 128> values{};
    modes.fill(static_cast<std::uint8_t>(firmata::PinMode::Output));
    const firmata::Bytes& in = pinHistory_;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t command = in[i];
        if (command == 0xF4 && i + 2 < in.size()) {
            modes[in[i + 1] & 0x7F] = in[i + 2];
            i += 2;
        } else if ((command & 0xF0) == 0x90 && i + 2 < in.size()) {
            const unsigned levels = in[i + 1] | (in[i + 2] << 7);
            for (unsigned bit = 0; bit < 8; ++bit) {
                const unsigned p = (command & 0x0F) * 8 + bit;
                if (p < modes.size() && modes[p] == static_cast<std::uint8_t>(firmata::PinMode::Output))
                    values[p] = (levels >> bit) & 1U;
            }
            i += 2;
        } else if ((command & 0xF0) == 0xE0 && i + 2 < in.size()) {
            const unsigned p = command & 0x0F;
            if (modes[p] == static_cast<std::uint8_t>(firmata::PinMode::Pwm))
                values[p] = in[i + 1] | (in[i + 2] << 7);
            i += 2;
        }
    }
    return {pin, modes[pin & 0x7F], values[pin & 0x7F]};
}

void FakeBoard::Hear(std::uint8_t byte, firmata::Bytes& replies)
{
    const bool answering = booted_ && behaviour_.answers && !silent_;
    // Any byte feeds the failsafe.
    lastHeard_ = std::chrono::steady_clock::now();
    tripped_ = false;
    if (inSysex_) {
        sysex_.push_back(byte);
        if (byte != 0xF7)
            return;
        inSysex_ = false;
        if (sysex_.size() == 4 && sysex_[1] == 0x6D) {
            ++pinQuestions_;
            if (answering)
                Append(replies, PinStateReply(sysex_[2]));
        } else if (sysex_.size() >= 6 && sysex_[1] == 0x0A && sysex_[2] == 0x00) {
            HearArm(replies);
        } else if (sysex_ == firmata::AskFirmware() || sysex_ == firmata::AskCapabilities()) {
            ++questions_;
            if (answering && sysex_ == firmata::AskFirmware())
                Append(replies, FirmwareReply(behaviour_.failsafe));
            else if (answering)
                Append(replies, firmata::testbytes::CapabilityReply(behaviour_.capabilities));
        } else {
            Append(received_, sysex_);
            Append(pinHistory_, sysex_);
        }
        return;
    }
    if (byte == 0xF0) {
        inSysex_ = true;
        sysex_ = {byte};
    } else if (byte == 0xF9) {
        ++questions_;
        if (answering)
            Append(replies, VersionReply(behaviour_.failsafe));
        else if (!behaviour_.answers)
            Append(replies, behaviour_.noise);
    } else {
        received_.push_back(byte);
        pinHistory_.push_back(byte);
    }
}

void FakeBoard::SendNoise()
{
    std::uniform_int_distribution<int> byte(0, 255);
    firmata::Bytes noise(4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(byte(*flood_));
    // What the device cannot take now is lost, as a flooding device's bytes are.
    if (::write(master_, noise.data(), noise.size()) < 0 && errno != EAGAIN && errno != EIO)
        throw std::runtime_error("fake board cannot write");
}

void FakeBoard::SendUnasked(const firmata::Bytes& bytes)
{
    std::lock_guard lock(mutex_);
    Append(unasked_, bytes);
}

void FakeBoard::Run()
{
    using Clock = std::chrono::steady_clock;
    bool portOpen = false;
    Clock::time_point openedAt;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 5);
        // The master hangs up while no one has the device open.
        const bool open = !(p.revents & POLLHUP);
        firmata::Bytes replies;
        if (open && !portOpen) {
            openedAt = Clock::now();
            std::lock_guard lock(mutex_);
            booted_ = behaviour_.resetDelay.count() == 0;
            noiseSent_ = false;
        }
        portOpen = open;
        {
            std::lock_guard lock(mutex_);
            // What the brick wrote just before it closed the device is still to be read.
            if (p.revents & POLLIN) {
                std::uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i)
                    Hear(buffer[i], replies);
            }
            if (open && std::exchange(restarting_, false))
                Append(replies, Announcement(behaviour_.failsafe));
            if (open && !booted_ && Clock::now() - openedAt >= behaviour_.resetDelay) {
                booted_ = true;
                if (behaviour_.answers)
                    Append(replies, Announcement(behaviour_.failsafe));
            }
            if (behaviour_.failsafe && failsafeTimeout_.count() > 0 && !tripped_ &&
                Clock::now() - lastHeard_ >= failsafeTimeout_)
                Trip(replies);
            if (open && booted_)
                Append(replies, std::exchange(unasked_, {}));
            if (silent_)
                replies.clear();
        }
        if (!replies.empty() && behaviour_.answers && !std::exchange(noiseSent_, true))
            replies.insert(replies.begin(), behaviour_.noise.begin(), behaviour_.noise.end());
        arrived_.notify_all();
        if (!open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (flood_)
            SendNoise();
        else if (!replies.empty() && ::write(master_, replies.data(), replies.size()) < 0 && errno != EIO)
            throw std::runtime_error("fake board cannot write");
    }
}

}  // namespace dorvane::testing
