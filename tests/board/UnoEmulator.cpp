// An Uno for tests: a firmware image on simavr's ATmega328P at 16 MHz, UART0 bridged to a
// pseudo-terminal, and a record of the watched pins.
//
//   uno_emulator --firmware HEX --pty LINK [--record FILE] [--digital 8,12] [--pwm 3,11]
//                [--free-run | --speed FRACTION] [--boot-delay MS] [--record-serial]
//
// Each record line is "<simulated microseconds> digital|pwm <pin> <value>": a level 0/1, or a
// PWM duty 0-255. Every watched pin gets a line at time 0, then one per change. With
// --record-serial, each byte the host sends is a line "<simulated microseconds> rx 0 <byte>"
// (the byte in decimal) as it reaches the UART: how long a board went without hearing from its
// host, and what it was sent, to be counted. The core is
// held to the wall clock unless --free-run; --speed 0.5 holds it to half the wall clock's pace,
// as a slow board or a loaded host runs. SIGTERM or SIGINT ends it with the record flushed;
// SIGUSR1 resets the MCU, as a brown-out or the reset button does; SIGUSR2 hangs the firmware,
// as a fault that leaves it stuck in a loop: only its watchdog, if it runs one, brings it back.
// --boot-delay holds the MCU in reset for MS of simulated time at start and after every reset,
// as a slow bootloader does: no pin moves, nothing is answered, and the bytes the host sends
// meanwhile are lost.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_hex.h>
#include <sim_io.h>
#include <uart_pty.h>
}

// The pty part declares its fifo's type; its functions are for each user to define.
DEFINE_FIFO(uint8_t, uart_pty_fifo);

namespace {

constexpr uint32_t kClockHz = 16'000'000;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

volatile std::sig_atomic_t resetRequested = 0;

void RequestReset(int) { resetRequested = 1; }

volatile std::sig_atomic_t hangRequested = 0;

void RequestHang(int) { hangRequested = 1; }

struct PinPort {
    char port;
    int bit;
};

// The Uno's digital pin numbers: D0-D7 on port D, D8-D13 on port B, A0-A5 (D14-D19) on port C.
std::optional<PinPort> UnoPin(int pin)
{
    if (pin >= 0 && pin <= 7)
        return PinPort{'D', pin};
    if (pin >= 8 && pin <= 13)
        return PinPort{'B', pin - 8};
    if (pin >= 14 && pin <= 19)
        return PinPort{'C', pin - 14};
    return std::nullopt;
}

// Data-space addresses of the ATmega328P's port registers.
uint16_t DdrAddress(char port) { return port == 'B' ? 0x24 : port == 'C' ? 0x27 : 0x2A; }
uint16_t PortAddress(char port) { return DdrAddress(port) + 1; }

// The compare unit behind each PWM pin: its timer's control register A (which holds the unit's
// compare output mode bits) and its compare register.
struct CompareUnit {
    int pin;
    uint16_t tccrA;
    int comShift;
    uint16_t ocrLow;
    uint16_t ocrHigh;  // 0 for the 8-bit timers
};

constexpr CompareUnit kCompareUnits[] = {
    {3, 0xB0, 4, 0xB4, 0},     // OC2B
    {5, 0x44, 4, 0x48, 0},     // OC0B
    {6, 0x44, 6, 0x47, 0},     // OC0A
    {9, 0x80, 6, 0x88, 0x89},  // OC1A
    {10, 0x80, 4, 0x8A, 0x8B}, // OC1B
    {11, 0xB0, 6, 0xB3, 0},    // OC2A
};

const CompareUnit* CompareUnitOf(int pin)
{
    for (const auto& unit : kCompareUnits)
        if (unit.pin == pin)
            return &unit;
    return nullptr;
}

// Writes the record. A pin's new value is written once it has held for kSettle: the firmware
// changes a pin in a few register writes (compare mode, then compare value; timer off, then
// port bit), and the levels between them last a few microseconds, far too short for a motor
// driver to follow. One Firmata command takes over 500 us on the wire at 57600 baud, so no
// two of a host's changes fall inside one window.
class Recorder {
public:
    static constexpr avr_cycle_count_t kSettle = kClockHz / 10'000;  // 100 us

    explicit Recorder(std::FILE* out) : out_(out) {}

    void Watch(const char* kind, int pin)
    {
        tracks_.push_back(Track{kind, pin});
        Write(0, tracks_.back());
    }

    void Change(avr_cycle_count_t cycle, int pin, uint32_t value)
    {
        for (auto& track : tracks_) {
            if (track.pin != pin)
                continue;
            if (track.pending && cycle - track.since >= kSettle)
                Commit(track);
            track.pending = value != track.value;
            track.since = cycle;
            track.next = value;
        }
    }

    void Received(avr_cycle_count_t cycle, uint32_t byte)
    {
        std::fprintf(out_, "%llu rx 0 %u\n", static_cast<unsigned long long>(cycle / (kClockHz / 1'000'000)), byte & 0xFF);
        std::fflush(out_);
    }

    // Writes every change that has held since `now - kSettle`, or every change at all at the end.
    void Settle(avr_cycle_count_t now, bool final = false)
    {
        for (auto& track : tracks_)
            if (track.pending && (final || now - track.since >= kSettle))
                Commit(track);
    }

private:
    struct Track {
        const char* kind;
        int pin;
        uint32_t value = 0;
        bool pending = false;
        avr_cycle_count_t since = 0;
        uint32_t next = 0;
    };

    void Commit(Track& track)
    {
        track.value = track.next;
        track.pending = false;
        Write(track.since, track);
    }

    void Write(avr_cycle_count_t cycle, const Track& track)
    {
        // A reader follows the record while the board runs, so every line goes out at once.
        std::fprintf(out_, "%llu %s %d %u\n", static_cast<unsigned long long>(cycle / (kClockHz / 1'000'000)),
                     track.kind, track.pin, track.value);
        std::fflush(out_);
    }

    std::FILE* out_;
    std::vector<Track> tracks_;
};

// Simulated time since start-up.
class BoardClock {
public:
    explicit BoardClock(avr_t* avr) : avr_(avr) {}
    avr_cycle_count_t Now() const { return avr_->cycle; }

private:
    avr_t* avr_;
};

struct DigitalWatch {
    Recorder* recorder;
    const BoardClock* clock;
    int pin;
};

// A pin's level as the ioport shows it; a timer-driven pin would show its waveform here.
void OnPinLevel(avr_irq_t*, uint32_t value, void* param)
{
    auto* watch = static_cast<DigitalWatch*>(param);
    watch->recorder->Change(watch->clock->Now(), watch->pin, (value & 0xFF) ? 1 : 0);
}

// The registers the PWM watches read, as the firmware last wrote them. simavr's timer may
// move a port's data bits while it drives a compare output, but the firmware's own writes are
// what the pin falls back to once the output is disconnected.
class RegisterShadow {
public:
    explicit RegisterShadow(avr_t* avr) : avr_(avr) {}

    // Calls `changed` after every firmware write to `address`.
    void Watch(uint16_t address, std::function<void()> changed)
    {
        auto [slot, fresh] = slots_.try_emplace(address);
        slot->second.listeners.push_back(std::move(changed));
        if (!fresh)
            return;
        slot->second.owner = this;
        slot->second.address = address;
        slot->second.value = avr_->data[address];
        avr_irq_register_notify(avr_iomem_getirq(avr_, address, nullptr, AVR_IOMEM_IRQ_ALL), &OnWrite,
                                &slot->second);
    }

    uint8_t operator[](uint16_t address) const { return slots_.at(address).value; }

private:
    struct Slot {
        RegisterShadow* owner = nullptr;
        uint16_t address = 0;
        uint8_t value = 0;
        std::vector<std::function<void()>> listeners;
    };

    static void OnWrite(avr_irq_t*, uint32_t value, void* param)
    {
        auto* slot = static_cast<Slot*>(param);
        slot->value = static_cast<uint8_t>(value);
        for (const auto& listener : slot->listeners)
            listener();
    }

    avr_t* avr_;
    std::map<uint16_t, Slot> slots_;  // node-based: the irq hooks keep pointers to the slots
};

// A PWM pin's duty as a motor driver would see it: the compare value while the timer drives
// the pin, else 0 or 255 from the port's level; 0 while the pin is not an output. The Arduino core makes analogWrite of 0 and
// 255 a plain low or high with the timer disconnected.
class PwmWatch {
public:
    PwmWatch(Recorder& recorder, const BoardClock& clock, RegisterShadow& registers, const CompareUnit& unit,
             PinPort pinPort)
        : recorder_(recorder), clock_(clock), registers_(registers), unit_(unit), pinPort_(pinPort)
    {
        for (uint16_t address : {unit.tccrA, unit.ocrLow, DdrAddress(pinPort.port), PortAddress(pinPort.port)})
            registers.Watch(address, [this] { Update(); });
        if (unit.ocrHigh)
            registers.Watch(unit.ocrHigh, [this] { Update(); });
    }

    void Update() { recorder_.Change(clock_.Now(), unit_.pin, Duty()); }

private:
    uint32_t Duty() const
    {
        const uint32_t ocr = registers_[unit_.ocrLow] | (unit_.ocrHigh ? registers_[unit_.ocrHigh] << 8 : 0);
        const uint8_t mask = 1 << pinPort_.bit;
        const bool output = registers_[DdrAddress(pinPort_.port)] & mask;
        if (!output)
            return 0;
        // Compare output mode 2 is non-inverting PWM, 3 inverting; 0 is disconnected, and so is 1
        // for every unit here but OCnA in a mode with OCRnA as top, which the Arduino core never uses.
        switch ((registers_[unit_.tccrA] >> unit_.comShift) & 3) {
        case 2:
            return std::min<uint32_t>(ocr, 255);
        case 3:
            return 255 - std::min<uint32_t>(ocr, 255);
        default:
            return (registers_[PortAddress(pinPort_.port)] & mask) ? 255 : 0;
        }
    }

    Recorder& recorder_;
    const BoardClock& clock_;
    RegisterShadow& registers_;
    const CompareUnit& unit_;
    PinPort pinPort_;
};

std::optional<std::vector<int>> ParsePins(const std::string& list)
{
    std::vector<int> pins;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long pin = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || !UnoPin(static_cast<int>(pin)))
            return std::nullopt;
        pins.push_back(static_cast<int>(pin));
    }
    return pins;
}

struct Options {
    std::string firmware;
    std::string ptyLink;
    std::string record;
    std::vector<int> digital;
    std::vector<int> pwm;
    bool freeRun = false;
    bool recordSerial = false;
    double speed = 1;
    avr_cycle_count_t bootDelay = 0;
};

int Usage(const char* why)
{
    std::fprintf(stderr, "uno_emulator: %s\n"
                         "usage: uno_emulator --firmware HEX --pty LINK [--record FILE] [--digital PINS] [--pwm PINS]\n"
                         "                    [--free-run | --speed FRACTION] [--boot-delay MS] [--record-serial]\n",
                 why);
    return 2;
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    bool speedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--free-run") {
            options.freeRun = true;
        } else if (arg == "--record-serial") {
            options.recordSerial = true;
        } else if (!hasValue) {
            Usage(("missing value or unknown option: " + arg).c_str());
            return std::nullopt;
        } else if (arg == "--firmware") {
            options.firmware = argv[++i];
        } else if (arg == "--pty") {
            options.ptyLink = argv[++i];
        } else if (arg == "--record") {
            options.record = argv[++i];
        } else if (arg == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(options.speed > 0) || !std::isfinite(options.speed)) {
                Usage(("bad speed: " + std::string(argv[i])).c_str());
                return std::nullopt;
            }
            speedGiven = true;
        } else if (arg == "--boot-delay") {
            char* end = nullptr;
            const long long ms = std::strtoll(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || ms < 0 || ms > 3'600'000) {
                Usage(("bad boot delay: " + std::string(argv[i])).c_str());
                return std::nullopt;
            }
            options.bootDelay = static_cast<avr_cycle_count_t>(ms) * (kClockHz / 1000);
        } else if (arg == "--digital" || arg == "--pwm") {
            auto pins = ParsePins(argv[++i]);
            if (!pins) {
                Usage(("bad pin list: " + std::string(argv[i])).c_str());
                return std::nullopt;
            }
            (arg == "--digital" ? options.digital : options.pwm) = *pins;
        } else {
            Usage(("unknown option: " + arg).c_str());
            return std::nullopt;
        }
    }
    if (options.firmware.empty() || options.ptyLink.empty()) {
        Usage("--firmware and --pty are required");
        return std::nullopt;
    }
    if (options.freeRun && speedGiven) {
        Usage("--free-run and --speed exclude each other");
        return std::nullopt;
    }
    for (int pin : options.pwm) {
        if (!CompareUnitOf(pin)) {
            Usage(("pin " + std::to_string(pin) + " has no PWM output").c_str());
            return std::nullopt;
        }
        if (std::find(options.digital.begin(), options.digital.end(), pin) != options.digital.end()) {
            Usage(("pin " + std::to_string(pin) + " is watched both as digital and as PWM").c_str());
            return std::nullopt;
        }
    }
    return options;
}

bool LoadFirmware(avr_t* avr, const std::string& path)
{
    ihex_chunk_p chunks = nullptr;
    const int count = read_ihex_chunks(path.c_str(), &chunks);
    if (count <= 0) {
        std::fprintf(stderr, "uno_emulator: cannot read %s\n", path.c_str());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Intel hex from avr-objcopy keeps EEPROM and fuses far above flash; an Uno sketch has flash only.
        if (chunks[i].baseaddr + chunks[i].size > avr->flashend + 1) {
            std::fprintf(stderr, "uno_emulator: %s has data outside flash at 0x%x\n", path.c_str(),
                         chunks[i].baseaddr);
            free_ihex_chunks(chunks);
            return false;
        }
        avr_loadcode(avr, chunks[i].data, chunks[i].size, chunks[i].baseaddr);
    }
    free_ihex_chunks(chunks);
    return true;
}

// Sends the core round a jump to itself in flash's last word (a bootloader's, never a sketch's)
// for good: its interrupts are still served, its main loop never runs again.
void Hang(avr_t* avr)
{
    const avr_flashaddr_t at = avr->flashend - 1;
    avr->flash[at] = 0xFF;  // rjmp .-2 (0xCFFF), low byte first
    avr->flash[at + 1] = 0xCF;
    avr->pc = at;
}

// Drops what the host sent that the pty part holds for the UART, as a board in reset loses it.
// Read on this thread, as the part's own flush into the UART does: its thread only fills the fifo.
void DropReceived(uart_pty_t& pty)
{
    while (!uart_pty_fifo_isempty(&pty.pty.out))
        uart_pty_fifo_read(&pty.pty.out);
}

// Publishes the pty under the caller's path in one step, so a waiter never sees a half-made link.
bool PublishLink(const std::string& target, const std::string& link)
{
    const std::string temporary = link + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "uno_emulator: cannot link %s to %s: %s\n", link.c_str(), target.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Whether `link` is a symbolic link to `target`.
bool LeadsTo(const std::string& link, const std::string& target)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = ParseOptions(argc, argv);
    if (!options)
        return 2;

    // simavr's parts print on stdout; keep stdout for the record alone.
    std::FILE* recordFile = nullptr;
    if (options->record.empty() || options->record == "-") {
        recordFile = ::fdopen(::dup(STDOUT_FILENO), "w");
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        recordFile = std::fopen(options->record.c_str(), "w");
    }
    if (!recordFile) {
        std::fprintf(stderr, "uno_emulator: cannot write the record: %s\n", std::strerror(errno));
        return 1;
    }
    Recorder recorder(recordFile);

    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (!avr) {
        std::fprintf(stderr, "uno_emulator: simavr has no atmega328p\n");
        return 1;
    }
    avr_init(avr);
    avr->frequency = kClockHz;
    avr->log = LOG_ERROR;
    if (!LoadFirmware(avr, options->firmware))
        return 1;

    // The pty part's thread runs until the process ends, so its state must outlive main's frame.
    static uart_pty_t pty{};
    uart_pty_init(avr, &pty);
    uart_pty_connect(&pty, '0');
    // UART0 would sleep the host thread while the firmware polls an empty receiver, and echo
    // its output to the console; the run loop below keeps time itself, and the pty has the bytes.
    uint32_t uartFlags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &uartFlags);
    uartFlags &= ~(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &uartFlags);

    BoardClock clock(avr);
    struct SerialWatch {
        Recorder* recorder;
        const BoardClock* clock;
    };
    static SerialWatch serialWatch{&recorder, &clock};
    if (options->recordSerial) {
        avr_irq_register_notify(
            avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT),
            [](avr_irq_t*, uint32_t value, void* param) {
                auto* watch = static_cast<SerialWatch*>(param);
                watch->recorder->Received(watch->clock->Now(), value);
            },
            &serialWatch);
    }
    std::vector<std::unique_ptr<DigitalWatch>> digitalWatches;
    for (int pin : options->digital) {
        const PinPort where = *UnoPin(pin);
        digitalWatches.push_back(std::make_unique<DigitalWatch>(DigitalWatch{&recorder, &clock, pin}));
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(where.port), where.bit), &OnPinLevel,
                                digitalWatches.back().get());
        recorder.Watch("digital", pin);
    }
    RegisterShadow registers(avr);
    std::vector<std::unique_ptr<PwmWatch>> pwmWatches;
    for (int pin : options->pwm) {
        pwmWatches.push_back(std::make_unique<PwmWatch>(recorder, clock, registers, *CompareUnitOf(pin), *UnoPin(pin)));
        recorder.Watch("pwm", pin);
    }

    struct sigaction action{};
    action.sa_handler = &RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction reset{};
    reset.sa_handler = &RequestReset;
    sigaction(SIGUSR1, &reset, nullptr);
    struct sigaction hang{};
    hang.sa_handler = &RequestHang;
    sigaction(SIGUSR2, &hang, nullptr);

    if (!PublishLink(pty.port[0].slavename, options->ptyLink))
        return 1;

    // A real Uno resets when a program opens its port (DTR). A pty carries no DTR, and the pty
    // part's master shows no hang-up even before any program has opened the terminal side, so
    // an open cannot be seen here: this board is one that was already running, or whose
    // auto-reset is cut. Its start-up report waits in the pty until a host reads it (or flushes
    // it); a host that asks gets the same answer.

    // Held to the wall clock, the host's timeouts in seconds mean what they would with a board.
    constexpr avr_cycle_count_t kSlice = kClockHz / 1000;
    auto wallStart = std::chrono::steady_clock::now();
    avr_cycle_count_t cycleStart = clock.Now();
    const auto runStart = wallStart;
    avr_cycle_count_t heldUntil = clock.Now() + options->bootDelay;
    int state = cpu_Running;
    while (!stopRequested && state != cpu_Done && state != cpu_Crashed) {
        const avr_cycle_count_t sliceEnd = avr->cycle + kSlice;
        if (avr->cycle < heldUntil) {
            // Held in reset: no instruction runs and no pin moves; only the time passes.
            avr->cycle = std::min(sliceEnd, heldUntil);
            DropReceived(pty);
        }
        while (avr->cycle < sliceEnd && state != cpu_Done && state != cpu_Crashed)
            state = avr_run(avr);
        recorder.Settle(clock.Now());
        if (resetRequested) {
            resetRequested = 0;
            avr_reset(avr);
            heldUntil = clock.Now() + options->bootDelay;
            state = cpu_Running;
        }
        if (hangRequested) {
            hangRequested = 0;
            Hang(avr);
        }
        if (!options->freeRun) {
            const auto simulated = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(clock.Now() - cycleStart) / kClockHz / options->speed));
            const auto ahead = wallStart + simulated - std::chrono::steady_clock::now();
            if (ahead > std::chrono::microseconds(0))
                std::this_thread::sleep_for(ahead);
            else if (ahead < -std::chrono::milliseconds(100)) {
                // Behind, on a busy machine: go on from here rather than race to catch up.
                wallStart = std::chrono::steady_clock::now();
                cycleStart = clock.Now();
            }
        }
    }

    const double simulatedSeconds = double(clock.Now()) / kClockHz;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    std::fprintf(stderr, "uno_emulator: %.3f s simulated in %.3f s%s\n", simulatedSeconds, wallSeconds,
                 state == cpu_Crashed ? ", the core crashed" : "");
    recorder.Settle(clock.Now(), true);
    std::fclose(recordFile);
    // The name goes with the board, unless a board started since has taken it over, as udev
    // points a name at the device plugged in last: that one keeps it.
    if (LeadsTo(options->ptyLink, pty.port[0].slavename))
        ::unlink(options->ptyLink.c_str());
    // No uart_pty_stop: it signals its thread with SIGINT, which this program catches, and then
    // waits for it forever. The thread ends with the process, before any destructor can run
    // under it.
    std::_Exit(state == cpu_Crashed ? 1 : 0);
}
