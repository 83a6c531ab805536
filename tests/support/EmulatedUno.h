#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace dorvane::testing {

// Why a test program that needs the firmware image `hex` cannot run, if it cannot: the fetch's
// own reason where it left one. Such a program prints "SKIPPED: <reason>" and exits 77.
inline std::optional<std::string> MissingFirmware(const std::string& hex)
{
    if (std::filesystem::exists(hex))
        return std::nullopt;
    std::string reason = "no StandardFirmata image at " + hex;
    std::ifstream why(std::filesystem::path(hex).parent_path() / "skip-reason");
    if (std::string fetched; std::getline(why, fetched) && !fetched.empty())
        reason = fetched;
    return reason;
}

// One change of a watched pin: simulated time since the board started, and its level (0/1)
// or PWM duty (0-255).
struct PinSample {
    std::chrono::microseconds time;
    int value;
    bool operator==(const PinSample&) const = default;
};

// How the emulated board keeps time: `speed` is its pace against the wall clock (below 1: a slow
// board or a loaded host), `bootDelay` the simulated time it stays in reset at start and after
// each Reset(), as a slow bootloader holds a board.
struct EmulatedUnoTiming {
    double speed = 1;
    std::chrono::milliseconds bootDelay{0};
};

// An emulated Uno running a firmware image under dorvane-emulated-uno, as a child process: its serial
// port is a pty reached at PortPath(), and Record() reads back what the watched pins did.
class EmulatedUno {
public:
    EmulatedUno(std::string program, std::string firmware, std::vector<int> digitalPins, std::vector<int> pwmPins,
                EmulatedUnoTiming timing = {})
        : program_(std::move(program)), firmware_(std::move(firmware)), digital_(std::move(digitalPins)),
          pwm_(std::move(pwmPins)), timing_(timing)
    {
    }
    ~EmulatedUno()
    {
        Stop();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    EmulatedUno(const EmulatedUno&) = delete;
    EmulatedUno& operator=(const EmulatedUno&) = delete;

    // Starts the board and waits until its port can be opened. On failure Error() says why.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(10)) { return StartAt({}, timeout); }

    // Starts the board with its port published at `link` (empty: a path of its own), taking
    // the name over from a board still running there, as udev points a name at the device
    // plugged in last. Waits until the name leads to the new board's port.
    bool StartAt(std::string link, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "emulated-uno.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return Fail("cannot make a temporary directory");
        dir_ = pattern;
        port_ = link.empty() ? (dir_ / "ttyUno").string() : std::move(link);
        record_ = (dir_ / "record").string();
        return Spawn(timeout);
    }

    // Stops the board and starts it again under the same port path, as a board
    // unplugged and plugged in again comes back under its udev name; the record
    // starts over. Waits until the new port can be opened.
    bool StartAgain(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        Stop();
        // Gone while unplugged, the path leads to the new board once it is back.
        std::error_code ignored;
        std::filesystem::remove(port_, ignored);
        return Spawn(timeout);
    }

    // The pace and boot of the next start.
    void SetTiming(EmulatedUnoTiming timing) { timing_ = timing; }

    const std::string& PortPath() const { return port_; }
    const std::string& Error() const { return error_; }

    // Every watched pin's changes so far, its value at start first.
    std::map<int, std::vector<PinSample>> Record() const
    {
        std::map<int, std::vector<PinSample>> record;
        EachLine([&](long long micros, const std::string& kind, int pin, int value) {
            if (kind != "rx" && kind != "shift")
                record[pin].push_back({std::chrono::microseconds(micros), value});
        });
        return record;
    }

    // When each byte from the host reached the board, once RecordSerial was asked for before Start.
    std::vector<std::chrono::microseconds> Received() const
    {
        std::vector<std::chrono::microseconds> times;
        EachLine([&](long long micros, const std::string& kind, int, int) {
            if (kind == "rx")
                times.emplace_back(micros);
        });
        return times;
    }
    void RecordSerial() { recordSerial_ = true; }
    // The bytes from the host, in the order they reached the board, once RecordSerial was asked for.
    std::vector<std::uint8_t> ReceivedBytes() const
    {
        std::vector<std::uint8_t> bytes;
        EachLine([&](long long, const std::string& kind, int, int value) {
            if (kind == "rx")
                bytes.push_back(static_cast<std::uint8_t>(value));
        });
        return bytes;
    }

    // Records the byte a 74HC595 on these pins latched too, once set before Start.
    void WatchShiftRegister(int latch, int clock, int data) { shift_ = {latch, clock, data}; }
    // Each byte it latched so far; none before its first latch.
    std::vector<PinSample> Latched() const
    {
        std::vector<PinSample> latched;
        EachLine([&](long long micros, const std::string& kind, int, int value) {
            if (kind == "shift")
                latched.push_back({std::chrono::microseconds(micros), value});
        });
        return latched;
    }
    // Records the servo pulse widths on `pins` too, in µs, once set before Start.
    void WatchServos(std::vector<int> pins) { servo_ = std::move(pins); }
    // Puts a PCA9685 at each I2C address on the bus, once set before Start; its channels are
    // recorded under Pca9685Channel's numbers, as shares of the period on in 4096ths.
    void AddPca9685(std::vector<int> addresses) { pca9685_ = std::move(addresses); }
    static constexpr int Pca9685Channel(int address, int channel) { return address * 100 + channel; }

    std::vector<PinSample> Samples(int pin) const
    {
        auto record = Record();
        auto found = record.find(pin);
        return found == record.end() ? std::vector<PinSample>{} : found->second;
    }

    // Waits until the pin's latest recorded value is `value`.
    bool WaitForValue(int pin, int value, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto samples = Samples(pin);
            if (!samples.empty() && samples.back().value == value)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Sets the volts at analog input `channel` (A0: 0), 0 to 5, on the started board; the
    // other inputs keep theirs.
    void SetAnalogInput(int channel, double volts)
    {
        analog_[channel] = volts;
        std::string text;
        for (const auto& [input, v] : analog_)
            text += "A" + std::to_string(input) + "=" + std::to_string(v) + "\n";
        // Whole or not at all: the board reads the file as it runs.
        const std::filesystem::path control = dir_ / "adc";
        const std::filesystem::path next = dir_ / "adc.next";
        std::ofstream(next) << text;
        std::filesystem::rename(next, control);
    }

    // Waits until the firmware has started and announced itself (its version report, which
    // this takes from the port: a host asks for it anyway), as a board that ran before its
    // port was opened.
    bool WaitForStart(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        const int fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        termios raw{};
        if (::tcgetattr(fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(fd, TCSANOW, &raw);
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t bytes[256];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            for (ssize_t i = 0; i < got; ++i)
                started = started || bytes[i] == 0xF9;
            if (got <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
        return started;
    }

    // Resets the MCU, as a brown-out does: the firmware starts over, its pins as at power-up.
    void Reset() const
    {
        if (pid_ > 0)
            ::kill(pid_, SIGUSR1);
    }

    // Leaves the firmware stuck in a loop, as a fault would: only a watchdog brings it back.
    void Hang() const
    {
        if (pid_ > 0)
            ::kill(pid_, SIGUSR2);
    }

    // Ends the board with SIGTERM, so its record is complete, or with SIGKILL if it hangs.
    // Returns its exit status, -1 if it was not running or did not exit normally.
    int Stop()
    {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Each whole line of the record: its time in µs, its kind, its pin and its value. The
    // writer may be mid-line: a line without all four fields is not yet there.
    template <typename Take>
    void EachLine(Take take) const
    {
        std::ifstream in(record_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            long long micros = 0;
            std::string kind;
            int pin = 0;
            int value = 0;
            if (fields >> micros >> kind >> pin >> value)
                take(micros, kind, pin, value);
        }
    }

    // Runs the emulator on the port path and record chosen, and waits until the port can be opened.
    bool Spawn(std::chrono::milliseconds timeout)
    {
        // The port of a board that had the name before, which this one's takes over.
        const std::string replaced = LinkTarget();
        std::vector<std::string> args{program_, "--firmware", firmware_, "--pty", port_, "--record", record_,
                                      "--adc-control", (dir_ / "adc").string()};
        if (!digital_.empty())
            args.insert(args.end(), {"--digital", JoinPins(digital_)});
        if (!pwm_.empty())
            args.insert(args.end(), {"--pwm", JoinPins(pwm_)});
        if (!servo_.empty())
            args.insert(args.end(), {"--servo", JoinPins(servo_)});
        if (!pca9685_.empty())
            args.insert(args.end(), {"--pca9685", JoinPins(pca9685_)});
        if (!shift_.empty())
            args.insert(args.end(), {"--shift", JoinPins(shift_)});
        if (timing_.speed != 1)
            args.insert(args.end(), {"--speed", std::to_string(timing_.speed)});
        if (timing_.bootDelay.count() > 0)
            args.insert(args.end(), {"--boot-delay", std::to_string(timing_.bootDelay.count())});
        if (recordSerial_)
            args.push_back("--record-serial");
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (const int error = ::posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv.data(), environ)) {
            pid_ = -1;
            return Fail("cannot start " + program_ + ": " + std::strerror(error));
        }

        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!std::filesystem::exists(port_) || LinkTarget() == replaced) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Fail(program_ + " ended before its port appeared");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Stop();
                return Fail(program_ + " made no port in time");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string LinkTarget() const
    {
        std::error_code none;
        return std::filesystem::read_symlink(port_, none).string();
    }

    static std::string JoinPins(const std::vector<int>& pins)
    {
        std::string joined;
        for (int pin : pins)
            joined += (joined.empty() ? "" : ",") + std::to_string(pin);
        return joined;
    }

    bool Fail(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    std::string program_;
    std::string firmware_;
    std::vector<int> digital_;
    std::vector<int> pwm_;
    std::vector<int> servo_;
    std::map<int, double> analog_;
    std::vector<int> pca9685_;
    std::vector<int> shift_;
    EmulatedUnoTiming timing_;
    bool recordSerial_ = false;
    std::filesystem::path dir_;
    std::string port_;
    std::string record_;
    std::string error_;
    pid_t pid_ = -1;
};

}  // namespace dorvane::testing
