/*
 * Turns the command line into an Options value or an exit status. ParseOptions walks the arguments
 * once, handing lists to ParsePins, ParseAddresses and ParseAdc, which return nothing for text
 * they refuse. It then checks the options against one another, and only after that fills in the
 * watched pins, the link and the firmware where they are still empty. That order matters, since an
 * empty field is how it knows that nothing was named. Refusals go through Complain to standard
 * error.
 */
#include "emulator/Options.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "DorvaneJoystickVersion.h"
#include "board/posix/WiringFile.h"
#include "emulator/Uno.h"
#include "text/Printable.h"

namespace dorvane::emulator {
namespace {

using text::Printable;

// One bad item refuses the whole list. "4,12" gives 4 and 12 in that order, which --shift relies
// on; "4,,12" is refused for its empty item. An empty text has no items and gives an empty list,
// not a refusal.
std::optional<std::vector<int>> ParsePins(const std::string& list)
{
    std::vector<int> pins;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long pin = std::strtol(item.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so anything but the terminator there
        // means trailing text, as in "4x".
        if (item.empty() || *end != '\0' || !UnoPin(static_cast<int>(pin)))
            return std::nullopt;
        pins.push_back(static_cast<int>(pin));
    }
    return pins;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // The second search cannot fail, as the first found a character to keep. For "  A0 " it runs
    // from 2 to 3, a length of 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// 7-bit I2C addresses, each in hex (0x60) or decimal.
std::optional<std::vector<int>> ParseAddresses(const std::string& list)
{
    std::vector<int> addresses;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        // Base 0 lets the prefix choose the radix, so 0x60 and 96 are the same address.
        const long address = std::strtol(item.c_str(), &end, 0);
        // I2C reserves the addresses below 0x08 and above 0x77, so no ordinary chip answers there.
        if (item.empty() || *end != '\0' || address < 0x08 || address > 0x77)
            return std::nullopt;
        addresses.push_back(static_cast<int>(address));
    }
    return addresses;
}

// An unset variable and an empty one look the same to the callers, which fall back in both cases.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folder this program runs from.
std::filesystem::path OwnFolder()
{
    // On Linux this link leads to the running executable whatever the working folder or PATH.
    // Where it cannot be read the result is an empty path, which DefaultFirmwarePlaces checks for.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : self.parent_path();
}

// $XDG_RUNTIME_DIR/dorvane-emulated-uno, or /tmp/dorvane-emulated-uno-$USER where the
// session has no runtime folder: the same path each time, for the program's --port.
std::string DefaultLink()
{
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    // A relative value is passed over, as the link's place would then change with the working
    // folder.
    if (!runtime.empty() && runtime.front() == '/')
        return (std::filesystem::path(runtime) / kProgram).string();
    std::string user = Env("USER");
    // USER may be unset, as in a service, so the account database is asked next.
    if (user.empty()) {
        const passwd* account = ::getpwuid(::getuid());
        user = account ? account->pw_name : "";
    }
    // A slash in the name would lead the path into another folder. The numeric user id stands in
    // for such a name or for none, as /tmp/dorvane-emulated-uno-1000.
    if (user.empty() || user.find('/') != std::string::npos)
        user = std::to_string(::getuid());
    return "/tmp/" + std::string(kProgram) + "-" + user;
}

// Where our own firmware may be, in the order to look: in a build tree beside this
// program, installed under share/ beside its bin/.
std::vector<std::filesystem::path> DefaultFirmwarePlaces()
{
    // For a program in /usr/bin the second place is under /usr/share, the parent of bin being
    // /usr.
    const auto bin = OwnFolder();
    if (bin.empty())
        return {};
    return {bin / "firmware" / "DorvaneFirmata.hex",
            bin.parent_path() / "share" / "dorvane-joystick" / "firmware" / "DorvaneFirmata.hex"};
}

void PrintHelp()
{
    std::string firmware;
    for (const auto& place : DefaultFirmwarePlaces())
        firmware += "\n                         " + place.string();
    // The numbered arguments let the program's name be used several times while passed once; %2$s
    // is the list of firmware places and %3$s the default wiring file. A format with numbered
    // arguments must number all of them, and a literal percent sign is written twice.
    std::printf(
        "Usage: %1$s [OPTION]...\n"
        "An Arduino Uno emulated on this computer (simavr's ATmega328P at 16 MHz), to try\n"
        "Dorvane Joystick's board brick without a board. Its serial port is a pseudo-terminal\n"
        "reached at a path that stays the same, and it says in words what its pins and the\n"
        "motors behind them do: which pin is PWM at what duty, which level changed, and what\n"
        "each output of the wiring does (\"output A (left): forward at 57%%\").\n"
        "\n"
        "  --firmware FILE.hex    the firmware image to run, in Intel hex; by default our own\n"
        "                         firmware, DorvaneFirmata, from the first of:%2$s\n"
        "  --link PATH            where its serial port appears, as a link to the pseudo-terminal;\n"
        "                         by default $XDG_RUNTIME_DIR/%1$s, else\n"
        "                         /tmp/%1$s-$USER\n"
        "  --wiring FILE          the wiring file (board.conf) whose outputs and buttons to name;\n"
        "                         by default the program's, %3$s,\n"
        "                         else the built-in wiring (the Arduino motor shield)\n"
        "  --help                 shows this help and ends\n"
        "  --version              shows the version and ends\n"
        "\n"
        "Drive it: dorvane-joystick --virtual-stick --brick board --port PATH (the link it prints\n"
        "at start), with --board-config FILE when it follows a wiring file of --wiring.\n"
        "\n"
        "For scripts and tests:\n"
        "  --record FILE          writes a record of the watched pins instead of the words\n"
        "                         (- for standard output), one line per change:\n"
        "                         MICROSECONDS digital|pwm|servo|shift PIN VALUE\n"
        "  --digital PINS         the pins to watch as levels 0/1, as 4,12,13\n"
        "  --pwm PINS             the pins to watch as PWM duties 0-255 (of 3, 5, 6, 9, 10, 11);\n"
        "                         without --digital, --pwm, --servo and --pca9685 every pin\n"
        "                         is watched\n"
        "  --servo PINS           records the pins' servo pulse widths in us (0 before the first)\n"
        "  --shift LATCH,CLOCK,DATA  records the byte a 74HC595 on these pins latched, as\n"
        "                         MICROSECONDS shift LATCH BYTE, from its first latch on\n"
        "  --record-serial        records each byte the host sends too: MICROSECONDS rx 0 BYTE\n"
        "  --pca9685 ADDRESSES    a PCA9685 PWM chip at each I2C address (as 0x60,0x40) on the\n"
        "                         bus; its channels are recorded as MICROSECONDS pca9685\n"
        "                         ADDRESS*100+CHANNEL SHARE, the share of each period on in\n"
        "                         4096ths; the wiring's chips are there without it\n"
        "  --speed FRACTION       runs at this share of the wall clock's pace (default 1)\n"
        "  --free-run             runs as fast as it can, not held to the wall clock\n"
        "  --boot-delay MS        holds the board in reset for MS at start and after each reset\n"
        "  --adc A0=VOLTS,...     the volts at analog inputs A0 to A5 (0 to 5; 0 unless named,\n"
        "                         but the wiring's battery, which comes charged)\n"
        "  --adc-control FILE     a file of such settings, one a line, read again whenever it\n"
        "                         changes: a battery that runs down as the board runs\n"
        "  --pty PATH             the same as --link\n"
        "\n"
        "Signals: SIGINT (Ctrl+C) or SIGTERM ends it; SIGUSR1 resets the board, as its reset\n"
        "button does; SIGUSR2 hangs its firmware, which only a watchdog brings back.\n"
        "\n"
        "Exit status: 0 once ended by a signal, 1 when the board cannot run, 2 for a bad\n"
        "command line, firmware file or wiring file.\n",
        kProgram, firmware.c_str(), DefaultBoardConfigPath().c_str());
}

// Returns the exit status, so a caller can complain and leave in one statement. `why` is printed
// as it comes, so text from the user goes through Printable first.
int Usage(const std::string& why)
{
    Complain(why);
    std::fprintf(stderr, "Try '%s --help' for its options.\n", kProgram);
    return kExitBadArguments;
}

}  // namespace

// Reads "A0=2.5,A1=0" as 2.5 volts at input 0 and 0 at input 1. Inputs not named are absent from
// the map, an input named twice keeps its last value, and one bad setting refuses the whole text.
std::optional<std::map<int, double>> ParseAdc(const std::string& text)
{
    std::map<int, double> volts;
    std::string list = text;
    // Line breaks become commas, so settings one a line go through the same loop. The empty items
    // that blank lines leave are skipped.
    std::replace(list.begin(), list.end(), '\n', ',');
    std::string item;
    std::stringstream in(list);
    while (std::getline(in, item, ',')) {
        item = Trimmed(item);
        if (item.empty())
            continue;
        const auto equals = item.find('=');
        // The '=' must stand at 2 or later to leave room for the letter and at least one digit:
        // "A=3" has it at 1 and is refused.
        if (equals == std::string::npos || equals < 2 || (item[0] != 'A' && item[0] != 'a'))
            return std::nullopt;
        char* end = nullptr;
        const std::string input = Trimmed(item.substr(1, equals - 1));
        const long channel = std::strtol(input.c_str(), &end, 10);
        if (input.empty() || *end != '\0' || channel < 0 || channel >= kUnoAnalogInputs)
            return std::nullopt;
        const std::string value = Trimmed(item.substr(equals + 1));
        const double v = std::strtod(value.c_str(), &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused too: every
        // comparison with it is false.
        if (value.empty() || *end != '\0' || !(v >= 0 && v <= 5))
            return std::nullopt;
        volts[static_cast<int>(channel)] = v;
    }
    return volts;
}

void Complain(const std::string& what) { std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str()); }

std::string ProgramCommand()
{
    // In a checkout's build, through the script that builds it: the program is on no PATH there.
    std::error_code error;
    // Compares the folders themselves and not their spelling, so a symbolic link to the build
    // folder matches. On an error, as when the build folder does not exist, it gives false and the
    // installed name is used.
    if (std::filesystem::equivalent(OwnFolder(), DORVANE_BUILD_DIR, error))
        return (std::filesystem::path(DORVANE_SOURCE_DIR) / "scripts" / "run.sh").string();
    return "dorvane-joystick";
}


// The int is the status to exit with: 0 after the help or version text, otherwise that of the
// failure. Arguments are taken in order and the first bad one ends the walk, so a --help after it
// is not reached. An option given twice keeps its last value.
std::variant<Options, int> ParseOptions(int argc, char** argv)
{
    Options options;
    // Kept apart from the value, since --speed 1 gives the same number as the default.
    bool speedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each argv[++i] below relies on this having been checked. The next argument is taken as
        // the value whatever it looks like, even when it starts with dashes.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--version") {
            std::printf("%s %s\n", kProgram, DORVANE_VERSION_TEXT);
            return 0;
        } else if (arg == "--free-run") {
            options.freeRun = true;
        } else if (arg == "--record-serial") {
            options.recordSerial = true;
        } else if (arg != "--firmware" && arg != "--link" && arg != "--pty" && arg != "--wiring" &&
                   arg != "--record" && arg != "--speed" && arg != "--boot-delay" && arg != "--digital" &&
                   arg != "--pwm" && arg != "--servo" && arg != "--shift" && arg != "--adc" &&
                   arg != "--adc-control" && arg != "--pca9685") {
            // An option that takes a value has to be in the list above as well as have its branch.
            // Names outside it end here, before the test for a value, so a mistyped last option is
            // called unknown.
            return Usage("unknown option: " + Printable(arg));
        } else if (!hasValue) {
            // By now arg is one of the names listed above, so it needs no Printable.
            return Usage(arg + " needs a value");
        } else if (arg == "--firmware") {
            options.firmware = argv[++i];
        } else if (arg == "--link" || arg == "--pty") {
            options.link = argv[++i];
        } else if (arg == "--wiring") {
            options.wiring = argv[++i];
        } else if (arg == "--record") {
            options.record = argv[++i];
        } else if (arg == "--speed") {
            char* end = nullptr;
            options.speed = std::strtod(argv[++i], &end);
            // The negated comparison refuses "nan", and isfinite refuses "inf". An empty value
            // reads as 0 and fails the first comparison.
            if (*end != '\0' || !(options.speed > 0) || !std::isfinite(options.speed))
                return Usage("bad speed: " + Printable(argv[i]));
            speedGiven = true;
        } else if (arg == "--adc") {
            const auto volts = ParseAdc(argv[++i]);
            if (!volts)
                return Usage("bad analog inputs: " + Printable(argv[i]) + " (expected A0=VOLTS, 0 to 5, as A0=2.5,A1=0)");
            options.adc = *volts;
        } else if (arg == "--adc-control") {
            options.adcControl = argv[++i];
        } else if (arg == "--boot-delay") {
            char* end = nullptr;
            const long long ms = std::strtoll(argv[++i], &end, 10);
            // An empty value needs its own test, as it would read as 0, which is allowed. The most
            // is an hour; a number too large for strtoll comes back as its limit and fails the
            // same test.
            if (*argv[i] == '\0' || *end != '\0' || ms < 0 || ms > 3'600'000)
                return Usage("bad boot delay: " + Printable(argv[i]));
            options.bootDelay = std::chrono::milliseconds(ms);
        } else if (arg == "--pca9685") {
            auto addresses = ParseAddresses(argv[++i]);
            if (!addresses)
                return Usage("bad I2C address list: " + Printable(argv[i]));
            options.pca9685 = *addresses;
        } else {
            // What is left is --digital, --pwm, --shift or --servo, which share one form of list
            // and differ only in the field it goes to.
            auto pins = ParsePins(argv[++i]);
            if (!pins)
                return Usage("bad pin list: " + Printable(argv[i]));
            (arg == "--digital" ? options.digital
             : arg == "--pwm"   ? options.pwm
             : arg == "--shift" ? options.shift
                                : options.servo) = *pins;
        }
    }
    // The checks between options wait until all arguments are read, so the order in which they
    // were given does not matter.
    if (options.freeRun && speedGiven)
        return Usage("--free-run and --speed exclude each other");
    // A pin is recorded either as a level or as a duty, so it may stand in one of the two lists
    // only, and as a duty only where CompareUnitOf finds it a unit.
    for (int pin : options.pwm) {
        if (!CompareUnitOf(pin))
            return Usage("pin " + std::to_string(pin) + " has no PWM output");
        if (std::find(options.digital.begin(), options.digital.end(), pin) != options.digital.end())
            return Usage("pin " + std::to_string(pin) + " is watched both as digital and as PWM");
    }
    for (int pin : options.servo) {
        // Servo pins need no compare unit, but they must not be below kFirstFreePin or in either
        // list checked before.
        if (pin < kFirstFreePin || std::find(options.digital.begin(), options.digital.end(), pin) != options.digital.end() ||
            std::find(options.pwm.begin(), options.pwm.end(), pin) != options.pwm.end())
            return Usage("pin " + std::to_string(pin) + " cannot be watched as a servo");
    }
    // The count is tested first, so the three elements exist when they are read. Their order is
    // latch, clock, data: 12,13,11 latches on 12.
    if (!options.shift.empty() &&
        (options.shift.size() != 3 || options.shift[0] < kFirstFreePin || options.shift[1] < kFirstFreePin ||
         options.shift[2] < kFirstFreePin || options.shift[0] == options.shift[1] || options.shift[0] == options.shift[2] ||
         options.shift[1] == options.shift[2]))
        return Usage("--shift needs three pins of their own: latch, clock and data");
    // With nothing named, every pin from kFirstFreePin up is watched, each in exactly one list: as
    // a duty where it has a compare unit, as a level otherwise. Naming a single pin or chip turns
    // this off. It has to follow the checks above, which are for what the user named.
    if (options.digital.empty() && options.pwm.empty() && options.servo.empty() && options.shift.empty() &&
        options.pca9685.empty()) {
        for (int pin = kFirstFreePin; pin < kUnoPins; ++pin)
            (CompareUnitOf(pin) ? options.pwm : options.digital).push_back(pin);
    }
    if (options.link.empty())
        options.link = DefaultLink();
    // Our own firmware where none is named.
    if (options.firmware.empty()) {
        const auto places = DefaultFirmwarePlaces();
        // The first place that holds a file wins, so a build tree's firmware goes before an
        // installed one. The error code keeps a folder that cannot be looked into from throwing;
        // it counts as not found.
        const auto found = std::find_if(places.begin(), places.end(), [](const auto& place) {
            std::error_code ignored;
            return std::filesystem::is_regular_file(place, ignored);
        });
        if (found == places.end()) {
            std::string looked;
            for (const auto& place : places)
                looked += (looked.empty() ? "" : " or ") + place.string();
            Complain("our own firmware is not at " + looked +
                     "; name an image with --firmware FILE.hex (a build makes ours where gcc-avr, avr-libc "
                     "and arduino-core-avr are installed)");
            // Not a usage error: the command line was good, but there is no image to run.
            return kExitCannotRun;
        }
        options.firmware = found->string();
    }
    return options;
}

}  // namespace dorvane::emulator
