// An Arduino Uno on this computer: a firmware image on simavr's ATmega328P at 16 MHz, UART0
// bridged to a pseudo-terminal, and what its pins do, in words for a user or as a record for
// the tests. `dorvane-emulated-uno --help` tells its command line.
//
// The record's lines are "<simulated microseconds> digital|pwm|servo|shift <pin> <value>": a
// level 0/1, a PWM duty 0-255, the width in microseconds of a servo's pulses, measured from the
// pin's edges, or the byte a 74HC595 on the latch pin named (with its clock and data pins)
// latched, rebuilt from their edges; "<simulated microseconds> pca9685 <address * 100 +
// channel> <share>" for each channel of a PWM chip on the I2C bus, the share of each period it
// is on in 4096ths. Every watched pin gets a line at time 0, then one per change; a shift
// register's first line is its first latch. With
// --record-serial, each byte the host sends is a line "<simulated microseconds> rx 0 <byte>"
// (the byte in decimal) as it reaches the UART: how long a board went without hearing from its
// host, and what it was sent, to be counted. The core is held to the wall clock unless
// --free-run; --speed 0.5 holds it to half the wall clock's pace, as a slow board or a loaded
// host runs. SIGTERM or SIGINT ends it with the record flushed; SIGUSR1 resets the MCU, as a
// brown-out or the reset button does; SIGUSR2 hangs the firmware, as a fault that leaves it
// stuck in a loop: only its watchdog, if it runs one, brings it back. --boot-delay holds the
// MCU in reset for MS of simulated time at start and after every reset, as a slow bootloader
// does: no pin moves, nothing is answered, and the bytes the host sends meanwhile are lost.
// --adc sets the volts at the analog inputs, and --adc-control names a file of the same settings,
// one a line, which is read again whenever it changes.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

extern "C" {
#include <avr_adc.h>
#include <avr_ioport.h>
#include <avr_twi.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_io.h>
#include <uart_pty.h>
}

#include "board/posix/WiringFile.h"
#include "emulator/IntelHex.h"
#include "emulator/Link.h"
#include "emulator/Options.h"
#include "emulator/Pca9685.h"
#include "emulator/ShiftRegister.h"
#include "emulator/Uno.h"
#include "emulator/Words.h"
#include "text/Printable.h"

// The pty part declares its fifo's type; its functions are for each user to define.
DEFINE_FIFO(uint8_t, uart_pty_fifo);

namespace {

using namespace dorvane::emulator;
using dorvane::text::Printable;

constexpr uint32_t kClockHz = 16'000'000;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

volatile std::sig_atomic_t resetRequested = 0;

void RequestReset(int) { resetRequested = 1; }

volatile std::sig_atomic_t hangRequested = 0;

void RequestHang(int) { hangRequested = 1; }

// A pin's new value counts once it has held for kSettle: the firmware changes a pin in a few
// register writes (compare mode, then compare value; timer off, then port bit), and the
// levels between them last a few microseconds, far too short for a motor driver to follow.
// One Firmata command takes over 500 us on the wire at 57600 baud, so no two of a host's
// changes fall inside one window.
class Settler {
public:
    static constexpr avr_cycle_count_t kSettle = kClockHz / 10'000;  // 100 us
    using Committed = std::function<void(avr_cycle_count_t since, int pin, uint32_t value)>;

    explicit Settler(Committed commit) : commit_(std::move(commit)) {}

    void Watch(int pin, uint32_t value) { tracks_.push_back(Track{pin, value}); }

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

    // Commits every change that has held since `now - kSettle`, or every change at all at the end.
    void Settle(avr_cycle_count_t now, bool final = false)
    {
        for (auto& track : tracks_)
            if (track.pending && (final || now - track.since >= kSettle))
                Commit(track);
    }

private:
    struct Track {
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
        commit_(track.since, track.pin, track.value);
    }

    Committed commit_;
    std::vector<Track> tracks_;
};

unsigned long long Microseconds(avr_cycle_count_t cycle)
{
    return static_cast<unsigned long long>(cycle / (kClockHz / 1'000'000));
}

// Writes the record: the tests' and scripts' account of the watched pins.
class Recorder {
public:
    explicit Recorder(std::FILE* out)
        : out_(out), settler_([this](avr_cycle_count_t since, int pin, uint32_t value) { Write(since, pin, value); })
    {
    }

    void Watch(const char* kind, int pin)
    {
        kinds_[pin] = {kind, pin};
        settler_.Watch(pin, 0);
        Write(0, pin, 0);
    }

    // The byte a shift register latched, named by its latch pin, which may be watched as a pin
    // too. Its outputs are unknown until its first latch, whose byte is its first line.
    void WatchShift(int latch)
    {
        kinds_[kShiftKey + latch] = {"shift", latch};
        settler_.Watch(kShiftKey + latch, kNeverLatched);
    }
    void Shifted(avr_cycle_count_t cycle, int latch, uint8_t byte) { settler_.Change(cycle, kShiftKey + latch, byte); }

    void Change(avr_cycle_count_t cycle, int pin, uint32_t value) { settler_.Change(cycle, pin, value); }
    void Settle(avr_cycle_count_t now, bool final = false) { settler_.Settle(now, final); }

    void Received(avr_cycle_count_t cycle, uint32_t byte)
    {
        std::fprintf(out_, "%llu rx 0 %u\n", Microseconds(cycle), byte & 0xFF);
        std::fflush(out_);
    }

private:
    static constexpr int kShiftKey = 1000;
    static constexpr uint32_t kNeverLatched = 0x100;

    void Write(avr_cycle_count_t cycle, int key, uint32_t value)
    {
        // A reader follows the record while the board runs, so every line goes out at once.
        const auto& [kind, pin] = kinds_.at(key);
        std::fprintf(out_, "%llu %s %d %u\n", Microseconds(cycle), kind, pin, value);
        std::fflush(out_);
    }

    std::FILE* out_;
    std::map<int, std::pair<const char*, int>> kinds_;  // what each key records, on which pin
    Settler settler_;
};

uint32_t Encode(const PinReading& reading)
{
    return uint32_t{reading.pulseUs} << 10 | reading.output << 9 | reading.pwm << 8 | reading.value;
}

PinReading Decode(uint32_t value)
{
    return {.output = (value >> 9 & 1) != 0, .pwm = (value >> 8 & 1) != 0, .value = static_cast<uint8_t>(value),
            .pulseUs = static_cast<uint16_t>(value >> 10)};
}

// Says what the pins do: after each slice of the board's time, a line for each output, button
// or state of other pins that changed, stamped with the time of the slice's last change.
class Teller {
public:
    Teller(std::FILE* out, dorvane::firmata::BoardConfig wiring)
        : out_(out), words_(std::move(wiring)), settler_([this](avr_cycle_count_t since, int pin, uint32_t value) {
              words_.Change(pin, Decode(value));
              last_ = std::max(last_, since);
          })
    {
    }

    void Watch(int pin) { settler_.Watch(pin, Encode(PinReading{})); }
    void WatchChip(std::uint8_t address) { words_.WatchChip(address); }
    // A chip's channel changes once per transaction on the bus: nothing to settle.
    void ChannelChange(avr_cycle_count_t cycle, std::uint8_t address, int channel, std::uint16_t share)
    {
        words_.ChannelChange(address, channel, share);
        last_ = std::max(last_, cycle);
    }
    void Change(avr_cycle_count_t cycle, int pin, const PinReading& reading)
    {
        settler_.Change(cycle, pin, Encode(reading));
    }
    // A shift register's latch: told with the pins' changes of the same slice.
    void Shifted(avr_cycle_count_t cycle, uint8_t byte)
    {
        words_.Shifted(byte);
        last_ = std::max(last_, cycle);
    }
    void Settle(avr_cycle_count_t now, bool final = false)
    {
        settler_.Settle(now, final);
        const auto lines = words_.Take();
        for (const std::string& line : lines)
            std::fprintf(out_, "%9.3f s  %s\n", double(last_) / kClockHz, line.c_str());
        if (!lines.empty())
            std::fflush(out_);
    }

private:
    std::FILE* out_;
    Words words_;
    avr_cycle_count_t last_ = 0;
    Settler settler_;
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

// A servo's pulse width from its pin's edges. The pulses' timer interrupt waits for any other
// under way (the serial port's), so a width wanders by a few microseconds: a change counts
// once it is more than kJitter from the width recorded.
struct ServoWatch {
    static constexpr unsigned kJitter = 10;
    std::function<void(avr_cycle_count_t now, unsigned width)> changed;
    const BoardClock* clock;
    bool high = false;
    avr_cycle_count_t rose = 0;
    unsigned width = 0;
};

void OnServoLevel(avr_irq_t*, uint32_t value, void* param)
{
    auto* watch = static_cast<ServoWatch*>(param);
    const bool high = (value & 0xFF) != 0;
    const avr_cycle_count_t now = watch->clock->Now();
    if (high && !watch->high) {
        watch->rose = now;
    } else if (!high && watch->high) {
        const auto width = static_cast<unsigned>((now - watch->rose + kClockHz / 2'000'000) / (kClockHz / 1'000'000));
        if (width + ServoWatch::kJitter < watch->width || width > watch->width + ServoWatch::kJitter) {
            watch->width = width;
            watch->changed(now, width);
        }
    }
    watch->high = high;
}

// One of a shift register's pins, whose level the register follows.
struct ShiftPinWatch {
    ShiftRegister* shift;
    void (ShiftRegister::*level)(bool high);
};

void OnShiftPinLevel(avr_irq_t*, uint32_t value, void* param)
{
    auto* watch = static_cast<ShiftPinWatch*>(param);
    (watch->shift->*watch->level)((value & 0xFF) != 0);
}

// The registers the pin watches read, as the firmware last wrote them. simavr's timer may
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
        slot->second.value = avr_->data[address];
        avr_irq_register_notify(avr_iomem_getirq(avr_, address, nullptr, AVR_IOMEM_IRQ_ALL), &OnWrite,
                                &slot->second);
    }

    uint8_t operator[](uint16_t address) const { return slots_.at(address).value; }

private:
    struct Slot {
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

// A pin as its registers set it up: output or not, and its level, or its duty while its
// timer drives it. Calls `changed` with it after each write to one of them.
class PinRegisters {
public:
    using Changed = std::function<void(const PinReading&)>;

    PinRegisters(RegisterShadow& registers, int pin, Changed changed)
        : registers_(registers), unit_(CompareUnitOf(pin)), pinPort_(*UnoPin(pin)), changed_(std::move(changed))
    {
        std::vector<uint16_t> addresses{DdrAddress(pinPort_.port), PortAddress(pinPort_.port)};
        if (unit_)
            addresses.insert(addresses.end(), {unit_->tccrA, unit_->ocrLow});
        if (unit_ && unit_->ocrHigh)
            addresses.push_back(unit_->ocrHigh);
        for (uint16_t address : addresses)
            registers.Watch(address, [this] { changed_(Read()); });
    }
    PinRegisters(const PinRegisters&) = delete;
    PinRegisters& operator=(const PinRegisters&) = delete;

    PinReading Read() const
    {
        const uint8_t mask = 1 << pinPort_.bit;
        PinReading reading{.output = (registers_[DdrAddress(pinPort_.port)] & mask) != 0};
        reading.value = (registers_[PortAddress(pinPort_.port)] & mask) ? 1 : 0;
        if (!unit_)
            return reading;
        const uint32_t ocr = std::min<uint32_t>(
            registers_[unit_->ocrLow] | (unit_->ocrHigh ? registers_[unit_->ocrHigh] << 8 : 0), 255);
        // Compare output mode 2 is non-inverting PWM, 3 inverting; 0 is disconnected, and so is 1
        // for every unit here but OCnA in a mode with OCRnA as top, which the Arduino core never uses.
        switch ((registers_[unit_->tccrA] >> unit_->comShift) & 3) {
        case 2:
            reading.pwm = true;
            reading.value = static_cast<uint8_t>(ocr);
            break;
        case 3:
            reading.pwm = true;
            reading.value = static_cast<uint8_t>(255 - ocr);
            break;
        default:
            break;
        }
        return reading;
    }

private:
    RegisterShadow& registers_;
    const CompareUnit* unit_;
    PinPort pinPort_;
    Changed changed_;
};

// The volts at the analog inputs, as --adc sets them and its control file changes them: the
// ADC converts what it was given last, against the Uno's 5 V.
class AnalogInputs {
public:
    static constexpr uint32_t kSupplyMillivolts = 5000;

    AnalogInputs(avr_t* avr, std::string control) : avr_(avr), control_(std::move(control))
    {
        avr_->vcc = avr_->avcc = avr_->aref = kSupplyMillivolts;
    }

    void Set(const std::map<int, double>& volts)
    {
        for (const auto& [channel, v] : volts)
            avr_raise_irq(avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0 + channel),
                          static_cast<uint32_t>(v * 1000 + 0.5));
    }

    // The control file read again if it changed; a file being written, or one that is no
    // list, is left for the next look.
    void Look()
    {
        if (control_.empty())
            return;
        std::ifstream in(control_);
        if (!in)
            return;
        std::stringstream text;
        text << in.rdbuf();
        if (text.str() == last_)
            return;
        if (const auto volts = ParseAdc(text.str())) {
            last_ = text.str();
            Set(*volts);
        }
    }

private:
    avr_t* avr_;
    std::string control_;
    std::string last_;
};

// A chip on the TWI: it sees the master's starts, bytes and stops, and answers with an
// acknowledge for its own address and its bytes, as simavr's master waits for.
struct TwiChip {
    Pca9685* chip;
    avr_irq_t* toMaster;
};

void OnTwi(avr_irq_t*, uint32_t value, void* param)
{
    auto* twi = static_cast<TwiChip*>(param);
    avr_twi_msg_irq_t message;
    message.u.v = value;
    const avr_twi_msg_t& bus = message.u.twi;
    if (bus.msg & TWI_COND_STOP)
        twi->chip->Stop();
    if (bus.msg & TWI_COND_START) {
        if (twi->chip->Start(bus.addr))
            avr_raise_irq(twi->toMaster, avr_twi_irq_msg(TWI_COND_ACK, bus.addr, 1));
        return;
    }
    if (!twi->chip->selected())
        return;
    const uint8_t address = twi->chip->address();
    if ((bus.msg & TWI_COND_WRITE) && twi->chip->Write(bus.data))
        avr_raise_irq(twi->toMaster, avr_twi_irq_msg(TWI_COND_ACK, address << 1, 1));
    if (bus.msg & TWI_COND_READ)
        avr_raise_irq(twi->toMaster, avr_twi_irq_msg(TWI_COND_READ, address << 1 | 1, twi->chip->Read()));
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

}  // namespace

int main(int argc, char** argv)
{
    auto parsed = ParseOptions(argc, argv);
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    Options& options = std::get<Options>(parsed);
    const bool words = options.record.empty();

    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (!avr) {
        Complain("simavr has no atmega328p");
        return kExitCannotRun;
    }
    avr_init(avr);
    avr->frequency = kClockHz;
    avr->log = LOG_ERROR;
    auto image = ReadFirmware(options.firmware, avr->flashend + 1);
    if (const std::string* why = std::get_if<std::string>(&image)) {
        Complain(*why);
        return kExitBadArguments;
    }
    for (auto& chunk : std::get<std::vector<HexChunk>>(image))
        avr_loadcode(avr, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), chunk.address);

    dorvane::firmata::BoardConfig wiring;
    if (words || options.wiring) {
        try {
            wiring = dorvane::LoadBoardConfig(options.wiring);
            dorvane::firmata::CheckAgainstBoard(wiring, UnoCapabilities());
        } catch (const dorvane::firmata::BoardConfigError& error) {
            Complain(error.what());
            return kExitBadArguments;
        }
    }

    std::error_code notThere;
    if (std::filesystem::exists(std::filesystem::symlink_status(options.link, notThere)) &&
        !std::filesystem::is_symlink(std::filesystem::symlink_status(options.link, notThere))) {
        Complain(Printable(options.link) + " is there and is no link: name another path with --link");
        return kExitCannotRun;
    }
    const LinkClaim claim(options.link);
    if (!claim.held()) {
        Complain("another emulated Uno runs on " + Printable(options.link) + ": name another path with --link");
        return kExitCannotRun;
    }

    // simavr's parts print on stdout; keep stdout for the record or the words alone.
    std::FILE* out = nullptr;
    if (words || options.record == "-") {
        out = ::fdopen(::dup(STDOUT_FILENO), "w");
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        out = std::fopen(options.record.c_str(), "w");
    }
    if (!out) {
        Complain(std::string("cannot write the record: ") + std::strerror(errno));
        return kExitCannotRun;
    }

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
    AnalogInputs analogInputs(avr, options.adcControl);
    // The wiring's battery comes charged, unless the command line says otherwise.
    if (const auto& battery = wiring.battery) {
        const int input = battery->analogName ? battery->pin : battery->pin - (kUnoPins - kUnoAnalogInputs);
        if (!options.adc.contains(input))
            options.adc[input] = double(battery->fullMv) / battery->dividerMilli;
    }
    analogInputs.Set(options.adc);
    analogInputs.Look();
    RegisterShadow registers(avr);
    std::vector<std::unique_ptr<PinRegisters>> pinWatches;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<Teller> teller;
    std::vector<std::unique_ptr<DigitalWatch>> digitalWatches;
    std::vector<std::unique_ptr<ServoWatch>> servoWatches;
    std::unique_ptr<ShiftRegister> shiftRegister;
    std::vector<ShiftPinWatch> shiftPins;
    const auto watchShift = [&](int latch, int clockPin, int data, ShiftRegister::Latched latched) {
        shiftRegister = std::make_unique<ShiftRegister>(std::move(latched));
        shiftPins = {{shiftRegister.get(), &ShiftRegister::Data}, {shiftRegister.get(), &ShiftRegister::Clock},
                     {shiftRegister.get(), &ShiftRegister::Latch}};
        const int pins[] = {data, clockPin, latch};
        for (std::size_t i = 0; i < shiftPins.size(); ++i) {
            const PinPort where = *UnoPin(pins[i]);
            avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(where.port), where.bit), &OnShiftPinLevel,
                                    &shiftPins[i]);
        }
    };
    const auto watchServo = [&](int pin, std::function<void(avr_cycle_count_t, unsigned)> changed) {
        const PinPort where = *UnoPin(pin);
        servoWatches.push_back(std::make_unique<ServoWatch>(ServoWatch{std::move(changed), &clock}));
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(where.port), where.bit), &OnServoLevel,
                                servoWatches.back().get());
    };
    if (words) {
        teller = std::make_unique<Teller>(out, wiring);
        if (const auto shift = dorvane::firmata::ShiftRegisterOf(wiring)) {
            watchShift(shift->latch, shift->clock, shift->data,
                       [&teller, &clock](uint8_t byte) { teller->Shifted(clock.Now(), byte); });
        }
        std::vector<int> pins = options.digital;
        pins.insert(pins.end(), options.pwm.begin(), options.pwm.end());
        std::sort(pins.begin(), pins.end());
        for (int pin : pins) {
            // A pin the wiring drives with servo pulses is told by their width, not by each edge.
            const bool servo = std::ranges::any_of(wiring.uses, [pin](const auto& use) {
                return use.pin == pin && use.mode == dorvane::firmata::PinMode::Servo;
            });
            teller->Watch(pin);
            if (servo) {
                watchServo(pin, [&teller, pin](avr_cycle_count_t now, unsigned width) {
                    teller->Change(now, pin, PinReading{.output = true, .pulseUs = static_cast<uint16_t>(width)});
                });
                continue;
            }
            pinWatches.push_back(std::make_unique<PinRegisters>(
                registers, pin, [&teller, &clock, pin](const PinReading& reading) {
                    teller->Change(clock.Now(), pin, reading);
                }));
        }
    } else {
        recorder = std::make_unique<Recorder>(out);
        for (int pin : options.digital) {
            const PinPort where = *UnoPin(pin);
            digitalWatches.push_back(std::make_unique<DigitalWatch>(DigitalWatch{recorder.get(), &clock, pin}));
            avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ(where.port), where.bit),
                                    &OnPinLevel, digitalWatches.back().get());
            recorder->Watch("digital", pin);
        }
        // A PWM pin's duty as a motor driver would see it: 0 while the pin is not an output.
        // The Arduino core makes analogWrite of 0 and 255 a plain low or high with the timer
        // disconnected.
        for (int pin : options.pwm) {
            pinWatches.push_back(std::make_unique<PinRegisters>(
                registers, pin, [&recorder, &clock, pin](const PinReading& reading) {
                    recorder->Change(clock.Now(), pin, reading.output ? reading.Duty() : 0);
                }));
            recorder->Watch("pwm", pin);
        }
        for (int pin : options.servo) {
            watchServo(pin, [&recorder, pin](avr_cycle_count_t now, unsigned width) { recorder->Change(now, pin, width); });
            recorder->Watch("servo", pin);
        }
        if (!options.shift.empty()) {
            const int latch = options.shift[0];
            watchShift(latch, options.shift[1], options.shift[2],
                       [&recorder, &clock, latch](uint8_t byte) { recorder->Shifted(clock.Now(), latch, byte); });
            recorder->WatchShift(latch);
        }
    }
    // The PWM chips on the I2C bus: those named, and in words those the wiring drives.
    std::vector<int> chipAddresses = options.pca9685;
    if (words) {
        for (const auto& pins : wiring.outputs) {
            if (pins.driver == dorvane::firmata::Driver::Pca9685)
                chipAddresses.push_back(pins.address);
        }
    }
    std::sort(chipAddresses.begin(), chipAddresses.end());
    chipAddresses.erase(std::unique(chipAddresses.begin(), chipAddresses.end()), chipAddresses.end());
    std::vector<std::unique_ptr<Pca9685>> chips;
    std::vector<std::unique_ptr<TwiChip>> twiChips;
    for (const int address : chipAddresses) {
        const auto at = static_cast<std::uint8_t>(address);
        Pca9685::Changed changed;
        if (teller) {
            teller->WatchChip(at);
            changed = [&teller, &clock, at](int channel, std::uint16_t share) {
                teller->ChannelChange(clock.Now(), at, channel, share);
            };
        } else {
            for (int channel = 0; channel < Pca9685::kChannels; ++channel)
                recorder->Watch("pca9685", address * 100 + channel);
            changed = [&recorder, &clock, address](int channel, std::uint16_t share) {
                recorder->Change(clock.Now(), address * 100 + channel, share);
            };
        }
        chips.push_back(std::make_unique<Pca9685>(at, std::move(changed)));
        twiChips.push_back(std::make_unique<TwiChip>(
            TwiChip{chips.back().get(), avr_io_getirq(avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_INPUT)}));
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_OUTPUT), &OnTwi, twiChips.back().get());
    }
    struct SerialWatch {
        Recorder* recorder;
        const BoardClock* clock;
    };
    static SerialWatch serialWatch{recorder.get(), &clock};
    if (options.recordSerial && recorder) {
        avr_irq_register_notify(
            avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT),
            [](avr_irq_t*, uint32_t value, void* param) {
                auto* watch = static_cast<SerialWatch*>(param);
                watch->recorder->Received(watch->clock->Now(), value);
            },
            &serialWatch);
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

    if (!PublishLink(pty.port[0].slavename, options.link))
        return kExitCannotRun;

    if (words) {
        const std::string link = Printable(options.link);
        std::fprintf(out, "An emulated Uno runs %s.\n", Printable(options.firmware).c_str());
        std::fprintf(out, "Its serial port: %s (the pseudo-terminal %s)\n", link.c_str(), pty.port[0].slavename);
        std::fprintf(out, "Drive it: %s --virtual-stick --brick board --port %s%s\n", ProgramCommand().c_str(),
                     link.c_str(), options.wiring ? (" --board-config " + Printable(*options.wiring)).c_str() : "");
        std::fprintf(out, "Wiring: %s\n", wiring.source.empty() ? "built-in (the Arduino motor shield)"
                                                                 : Printable(wiring.source).c_str());
        for (const std::string& line : Words(wiring).Wiring())
            std::fprintf(out, "  %s\n", line.c_str());
        std::fprintf(out, "Left and right are the sides the program's window drives by default. "
                          "Ctrl+C ends the board.\n");
        std::fflush(out);
    }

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
    const avr_cycle_count_t bootDelay = static_cast<avr_cycle_count_t>(options.bootDelay.count()) * (kClockHz / 1000);
    avr_cycle_count_t heldUntil = clock.Now() + bootDelay;
    int state = cpu_Running;
    const auto settle = [&](bool final) {
        if (recorder)
            recorder->Settle(clock.Now(), final);
        if (teller)
            teller->Settle(clock.Now(), final);
    };
    while (!stopRequested && state != cpu_Done && state != cpu_Crashed) {
        const avr_cycle_count_t sliceEnd = avr->cycle + kSlice;
        if (avr->cycle < heldUntil) {
            // Held in reset: no instruction runs and no pin moves; only the time passes.
            avr->cycle = std::min(sliceEnd, heldUntil);
            DropReceived(pty);
        }
        while (avr->cycle < sliceEnd && state != cpu_Done && state != cpu_Crashed)
            state = avr_run(avr);
        settle(false);
        if (resetRequested) {
            resetRequested = 0;
            avr_reset(avr);
            heldUntil = clock.Now() + bootDelay;
            state = cpu_Running;
        }
        if (hangRequested) {
            hangRequested = 0;
            Hang(avr);
        }
        // Every 20 ms of the board's time.
        if (clock.Now() / kSlice % 20 == 0)
            analogInputs.Look();
        if (!options.freeRun) {
            const auto simulated = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(clock.Now() - cycleStart) / kClockHz / options.speed));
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
    std::fprintf(stderr, "%s: %.3f s simulated in %.3f s%s\n", kProgram, simulatedSeconds, wallSeconds,
                 state == cpu_Crashed ? ", the core crashed" : "");
    settle(true);
    std::fclose(out);
    UnpublishLink(pty.port[0].slavename, options.link);
    // No uart_pty_stop: it signals its thread with SIGINT, which this program catches, and then
    // waits for it forever. The thread ends with the process, before any destructor can run
    // under it.
    std::_Exit(state == cpu_Crashed ? kExitCannotRun : 0);
}
