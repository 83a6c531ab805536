/*
 * Turns a wiring file's text into a BoardConfig in one pass, throwing BoardConfigError at the
 * first thing wrong. Button, failsafe and protection keys go into the config as they are read,
 * while an output's keys wait in pending_ and the battery's in battery_ until the next header or
 * the end of the text closes the section. Pins are claimed through one list of uses, so a clash is
 * found across sections. A finished config, read or built in, is then held against the pins a
 * board reports, which also settles the battery's analog input. That input is what later turns a
 * raw reading into millivolts.
 */
#include "firmata/BoardConfig.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "firmata/Driver.h"
#include "text/Printable.h"

namespace dorvane::firmata {

namespace {

// Stands where a file name would in board errors, as a config with an empty source came from no
// file.
constexpr std::string_view kBuiltInName = "built-in wiring";
// On an Uno, A0 to A5 are digital pins 14 to 19.
constexpr int kUnoFirstAnalogPin = 14;
// Enough of what the file holds to find the place; a line may be the whole file.
constexpr std::size_t kMostQuoted = 32;

// Dropping '\r' lets files with CRLF line ends read the same, since lines are split at '\n' alone.
// The result is a view into s, so it lives no longer than the text does.
std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    // Nothing but blanks: without this return, substr would be called with npos and throw.
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string Quoted(std::string_view s) { return "'" + text::Printable(s, kMostQuoted) + "'"; }

// "8.4" as 8400: a decimal number with up to three decimals, in thousandths.
std::optional<std::uint32_t> Thousandths(std::string_view value)
{
    const auto dot = value.find('.');
    // With no dot, find gives npos and this takes the whole value.
    const std::string_view whole = value.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : value.substr(dot + 1);
    const auto digits = [](std::string_view s) { return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); };
    // Six whole digits bound the result at 999999999, which fits 32 bits. Signs, exponents and a
    // second dot fail the digit tests; "8." needs the last test, because all_of accepts an empty
    // fraction.
    if (whole.empty() || whole.size() > 6 || !digits(whole) || fraction.size() > 3 || !digits(fraction) ||
        (dot != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    std::uint32_t milli = 0;
    for (const char c : whole)
        milli = milli * 10 + static_cast<std::uint32_t>(c - '0');
    milli *= 1000;
    // The first decimal is worth 100 thousandths, the next 10, the last 1: "6.65" gives 6000 + 600
    // + 50 = 6650.
    std::uint32_t scale = 100;
    for (const char c : fraction) {
        milli += static_cast<std::uint32_t>(c - '0') * scale;
        scale /= 10;
    }
    return milli;
}

// The file is read section by section; each output section is checked whole
// when it ends, since its keys may come in any order.
class Reader {
public:
    explicit Reader(const std::string& fileName) : fileName_(fileName) { config_.source = fileName; }

    // Good for one text per Reader: the config is moved out at the end, and the lists of sections
    // and keys already seen are not cleared.
    BoardConfig Read(std::string_view text)
    {
        // Some editors start a UTF-8 file with one.
        constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
        if (text.starts_with(kByteOrderMark))
            text.remove_prefix(kByteOrderMark.size());
        int number = 0;
        while (!text.empty()) {
            const auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // A final newline leaves the text empty and ends the loop, so it adds no line to the
            // count.
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            // Counted before comments and blank lines are dropped, so that the numbers in errors
            // match what an editor shows.
            ++number;
            // A '#' cuts the line wherever it stands, so no key or value can hold one.
            if (const auto hash = line.find('#'); hash != std::string_view::npos)
                line = line.substr(0, hash);
            line = Trim(line);
            if (!line.empty())
                ReadLine(line, number);
        }
        // The last section has no header after it to close it. This comes before the battery
        // check, which needs the uses of all outputs and buttons, whatever the order of the
        // sections.
        EndSection();
        CheckBatteryPin();
        // A chip that several outputs share is set up once, by the first of them, so that
        // the set-up of one never undoes another's.
        for (std::size_t i = 0; i < config_.outputs.size(); ++i) {
            // First means first in the order A, B, C, not in the file. With A and C at 0x60 and B
            // at 0x61, A and B set up their chips and C does not. For any other driver the flag
            // stays true and has no bearing.
            OutputPins& pins = config_.outputs[i];
            pins.setsUpChip = !std::any_of(config_.outputs.begin(), config_.outputs.begin() + i, [&](const OutputPins& earlier) {
                return pins.driver == Driver::Pca9685 && earlier.driver == Driver::Pca9685 && earlier.address == pins.address;
            });
        }
        // A member is not moved by a plain return; without std::move the whole config would be
        // copied.
        return std::move(config_);
    }

private:
    enum class Section { None, Output, Buttons, Failsafe, Protection, Battery };

    // A key already converted to its number. The line stays with it because some errors show up
    // only when the section ends.
    struct Value {
        std::string key;
        std::uint16_t value = 0;
        int line = 0;
    };

    struct Pending {
        int output = 0;
        int headerLine = 0;
        // Empty means no driver key was read, which differs from a driver given as none: keys
        // without a driver key get an error of their own.
        std::optional<const OutputDriver*> driver;  // nullptr: none
        std::vector<Value> values;
        // Blamed for a pin the driver brings along when no key in the section accounts for it.
        int driverLine = 0;
    };

    // A shield's motor an output named, so that no other output names it on the same shield.
    struct Motor {
        const OutputDriver* driver = nullptr;
        // Kept whole, because SameShield is asked with the pins of both outputs.
        OutputPins pins;
        std::string output;
        int line = 0;
    };

    // Being noreturn, it can end a branch that has no value to return, as in ReadValue, where the
    // next case would otherwise be entered.
    [[noreturn]] void Fail(int line, const std::string& reason) const { throw BoardConfigError(fileName_, line, reason); }

    // The line must be trimmed and not empty, as Read sees to; front() and back() rely on it.
    void ReadLine(std::string_view line, int number)
    {
        if (line.front() == '[') {
            // This also refuses a lone "[", so the name below is cut from at least two characters.
            // "[]" passes and fails later as an unknown section.
            if (line.back() != ']')
                Fail(number, "a section header needs its closing ']'");
            // The section before must be closed first, since StartSection overwrites section_ and
            // may replace pending_ or battery_.
            EndSection();
            StartSection(Trim(line.substr(1, line.size() - 2)), number);
            return;
        }
        // The first '=' splits the line; any further one belongs to the value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            Fail(number, "expected 'key = value'");
        const auto key = Trim(line.substr(0, equals));
        const auto value = Trim(line.substr(equals + 1));
        if (section_ == Section::None)
            Fail(number, "key " + Quoted(key) + " comes before any section ([A], [B], [C], [buttons], [failsafe], [protection] or [battery])");
        if (section_ == Section::Buttons)
            ReadButton(key, value, number);
        else if (section_ == Section::Failsafe)
            ReadFailsafe(key, value, number);
        else if (section_ == Section::Protection)
            ReadProtection(key, value, number);
        else if (section_ == Section::Battery)
            ReadBattery(key, value, number);
        else
            ReadOutputKey(key, value, number);
    }

    void StartSection(std::string_view name, int number)
    {
        std::string title;
        if (name.size() == 1 && name[0] >= 'A' && name[0] < 'A' + kOutputCount) {
            section_ = Section::Output;
            // The letter becomes the index into the config's outputs, so C gives 2. Replacing the
            // whole struct also drops the keys of the output before.
            pending_ = Pending{name[0] - 'A', number, std::nullopt, {}};
            title = "output " + std::string(name);
        } else if (name == "buttons") {
            section_ = Section::Buttons;
            title = "buttons";
        } else if (name == "failsafe") {
            section_ = Section::Failsafe;
            title = "failsafe";
        } else if (name == "protection") {
            section_ = Section::Protection;
            title = "protection";
        } else if (name == "battery") {
            section_ = Section::Battery;
            title = "battery";
            battery_ = Battery{};
            batteryKeys_.clear();
            batteryHeader_ = number;
        } else {
            Fail(number, "unknown section " + Quoted("[" + std::string(name) + "]") +
                             " (expected [A], [B], [C], [buttons], [failsafe], [protection] or [battery])");
        }
        // A second [A] would otherwise replace what the first one set. The section's state has
        // been reset by now, which does not matter, as the throw ends the reading.
        if (std::ranges::find(seenSections_, title) != seenSections_.end())
            Fail(number, "section " + Quoted("[" + std::string(name) + "]") + " appears twice");
        seenSections_.push_back(title);
    }

    std::uint8_t ReadPin(std::string_view value, int number) const
    {
        // The name printed beside an analog pin, which Firmata does not know.
        if (value.size() == 2 && (value[0] == 'A' || value[0] == 'a') && value[1] >= '0' && value[1] <= '5')
            Fail(number, "pin " + Quoted(value) + ": give the digital pin number (" + std::string(value) + " is " +
                             std::to_string(kUnoFirstAnalogPin + (value[1] - '0')) + " on an Uno)");
        // from_chars stops without an error at the first character that is no digit, so the test
        // of end is what refuses "12x". It does read a minus sign, hence the test for pins below
        // 0.
        int pin = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pin);
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() || pin < 0 || pin > kMaxPin)
            Fail(number, "pin " + Quoted(value) + " is not a pin number from 0 to " + std::to_string(kMaxPin));
        return static_cast<std::uint8_t>(pin);
    }

    void ReadButton(std::string_view key, std::string_view value, int number)
    {
        if (key.size() != 1 || key[0] < '1' || key[0] >= '1' + kButtonCount)
            Fail(number, "unknown key " + Quoted(key) + " in [buttons] (expected 1, 2, 3 or 4)");
        // Buttons count from 1 in the file and from 0 in the array: key 4 is index 3.
        const int button = key[0] - '1';
        if (config_.buttons[button])
            Fail(number, "button " + std::string(key) + " is named twice");
        const auto pin = ReadPin(value, number);
        // Claiming the pin first means a clash throws before the button is stored.
        Use(pin, PinMode::Output, "button " + std::string(key), number);
        config_.buttons[button] = pin;
    }

    void ReadFailsafe(std::string_view key, std::string_view value, int number)
    {
        if (key != "timeout")
            Fail(number, "unknown key " + Quoted(key) + " in [failsafe] (expected timeout)");
        // Lines count from 1, so 0 can stand for a timeout not read yet.
        if (timeoutLine_)
            Fail(number, "'timeout' is named twice");
        long long ms = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() || ms < kFailsafeShortest.count() ||
            ms > kFailsafeLongest.count())
            Fail(number, "timeout " + Quoted(value) + " is not a number of milliseconds from " +
                             std::to_string(kFailsafeShortest.count()) + " to " + std::to_string(kFailsafeLongest.count()));
        config_.failsafeTimeout = std::chrono::milliseconds(ms);
        timeoutLine_ = number;
    }

    // The key as any driver names it, with how its value reads; the driver
    // may come after its keys, so whose key it is waits for the section's end.
    static const DriverKey* AnyDriversKey(std::string_view key)
    {
        // The first driver that has the name decides how the value reads, so a name two drivers
        // share, as in1 is, must have the same kind and limits in both. The pointer returned leads
        // into that driver's Keys, which have to outlive this call.
        for (const std::string_view name : DriverNames()) {
            for (const DriverKey& known : FindDriver(name)->Keys()) {
                if (known.name == key)
                    return &known;
            }
        }
        return nullptr;
    }

    void ReadProtection(std::string_view key, std::string_view value, int number)
    {
        // Picks the field to fill; a null pointer doubles as the sign of an unknown key.
        std::chrono::milliseconds* time = key == "reversal-pause" ? &config_.protection.reversalPause
                                          : key == "ramp"         ? &config_.protection.ramp
                                                                  : nullptr;
        if (!time)
            Fail(number, "unknown key " + Quoted(key) + " in [protection] (expected reversal-pause or ramp)");
        // The field itself cannot tell whether it was named, since 0 is both its default and a
        // value the file may give.
        if (std::ranges::find(protectionKeys_, key) != protectionKeys_.end())
            Fail(number, Quoted(key) + " is named twice");
        protectionKeys_.push_back(std::string(key));
        long long ms = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() || ms < 0 || ms > kProtectionLongest.count())
            Fail(number, std::string(key) + " " + Quoted(value) + " is not a number of milliseconds from 0 to " +
                             std::to_string(kProtectionLongest.count()));
        *time = std::chrono::milliseconds(ms);
    }

    // The battery's numbers, in thousandths, with what the user is told of one out of its range.
    struct BatteryNumber {
        std::string_view key;
        // A pointer to the member, so that one piece of code can store every number in the table.
        std::uint32_t Battery::* field;
        std::uint32_t least;
        std::uint32_t most;
        const char* range;
    };
    // The limits are in thousandths and the texts in whole units, so the two must change together:
    // kBatteryMostMv, 100000, is the text's 100 volts.
    static constexpr BatteryNumber kBatteryNumbers[] = {
        {"divider", &Battery::dividerMilli, 1000, kDividerMostMilli, " is not a ratio from 1 to 100, (R1 + R2) / R2"},
        {"full", &Battery::fullMv, kBatteryLeastMv, kBatteryMostMv, " is not a number of volts from 0.1 to 100"},
        {"empty", &Battery::emptyMv, kBatteryLeastMv, kBatteryMostMv, " is not a number of volts from 0.1 to 100"},
        {"reference", &Battery::referenceMv, kReferenceLeastMv, kReferenceMostMv, " is not a number of volts from 1 to 5.5"},
    };

    void ReadBattery(std::string_view key, std::string_view value, int number)
    {
        // The pin is missing from the table, being no decimal number; it passes the next test by
        // name and is read at the end.
        const auto known = std::ranges::find(kBatteryNumbers, key, &BatteryNumber::key);
        if (key != "pin" && known == std::end(kBatteryNumbers))
            Fail(number, "unknown key " + Quoted(key) + " in [battery] (expected pin, divider, full, empty or reference)");
        if (std::ranges::find(batteryKeys_, key) != batteryKeys_.end())
            Fail(number, Quoted(key) + " is named twice");
        batteryKeys_.push_back(std::string(key));
        if (known != std::end(kBatteryNumbers)) {
            // A value that is no number and one out of range get the same message. A divider of
            // 0.5 reads as 500 and fails, its least being 1000.
            const auto milli = Thousandths(value);
            if (!milli || *milli < known->least || *milli > known->most)
                Fail(number, std::string(key) + " " + Quoted(value) + known->range);
            battery_.*known->field = *milli;
            return;
        }
        // The analog input's name, as printed beside it; or its digital pin, as elsewhere in the file.
        int input = -1;
        // ReadPin refuses such names, but here they are welcome: which pin A0 is gets settled by
        // the board's own report, not by assuming an Uno. A lone "A" is too short and goes to
        // ReadPin, which refuses it.
        if (value.size() >= 2 && (value[0] == 'A' || value[0] == 'a')) {
            const auto [end, error] = std::from_chars(value.data() + 1, value.data() + value.size(), input);
            if (error != std::errc{} || end != value.data() + value.size() || input < 0 || input > 15)
                Fail(number, "pin " + Quoted(value) + " is no analog input from A0 to A15, nor a pin number");
            battery_.pin = static_cast<std::uint8_t>(input);
            battery_.analogName = true;
        } else {
            battery_.pin = ReadPin(value, number);
        }
        // Kept in the battery because a clash over its pin shows up only after the whole file is
        // read, or once the board is known.
        battery_.line = number;
    }

    void EndBattery()
    {
        // The reference is not asked for, as it defaults to 5000 mV. A missing key has no line, so
        // the header's is given.
        for (const char* key : {"pin", "divider", "full", "empty"}) {
            if (std::ranges::find(batteryKeys_, key) == batteryKeys_.end())
                Fail(batteryHeader_, std::string("[battery] needs '") + key + "'");
        }
        if (battery_.emptyMv >= battery_.fullMv)
            Fail(batteryHeader_, "[battery]: empty (" + VoltsText(battery_.emptyMv) + ") must be below full (" +
                                     VoltsText(battery_.fullMv) + ")");
        // Above the reference, every reading would be the top one: full and nearly empty alike.
        const std::uint64_t atPin = std::uint64_t{battery_.fullMv} * 1000 / battery_.dividerMilli;
        // With full at 8.4 V and a divider of 3, the pin sees 8400 * 1000 / 3000 = 2800 mV, below
        // a 5000 mV reference. With a divider of 1 it would see 8400 mV, and the section is
        // refused.
        if (atPin > battery_.referenceMv)
            Fail(batteryHeader_, "[battery]: full (" + VoltsText(battery_.fullMv) + ") through the divider is " +
                                     VoltsText(static_cast<std::uint32_t>(atPin)) + " at the pin, above the board's " +
                                     VoltsText(battery_.referenceMv) + " reference: give the divider's ratio");
        // Stored only now, so a battery in the config has passed the checks above.
        config_.battery = battery_;
    }

    // Named by its digital number, the battery's pin is checked as every other; by its analog
    // name, once the board says which pin that is.
    void CheckBatteryPin() const
    {
        // An analog name cannot be compared with digital pin numbers yet; BatteryInput does that
        // check later.
        if (!config_.battery || config_.battery->analogName)
            return;
        // The battery's pin is never added to the uses, so it cannot clash with itself here, and
        // Use cannot see it; hence this separate pass.
        for (const PinUse& use : config_.uses) {
            if (use.pin == config_.battery->pin)
                Fail(config_.battery->line, "pin " + std::to_string(use.pin) + " is already used for " + use.role +
                                                " (line " + std::to_string(use.line) + ")");
        }
    }

    void ReadOutputKey(std::string_view key, std::string_view value, int number)
    {
        if (key == "driver") {
            if (pending_.driver)
                Fail(number, "'driver' is named twice");
            pending_.driverLine = number;
            if (value == "none") {
                // Assigning nullptr fills the optional, so a second driver key is still caught
                // after none.
                pending_.driver = nullptr;
            } else if (const OutputDriver* driver = FindDriver(value)) {
                pending_.driver = driver;
            } else {
                std::string expected;
                for (const std::string_view name : DriverNames())
                    expected += std::string(name) + ", ";
                // Each name was added with ", " after it, so the last two characters make way for
                // the ending. This relies on DriverNames giving at least one name.
                expected.replace(expected.size() - 2, 2, " or none");
                Fail(number, "unknown driver " + Quoted(value) + " (expected " + expected + ")");
            }
            return;
        }
        // Tells only that some driver has this key. Whether it is the chosen driver's is checked
        // in EndOutput.
        const DriverKey* known = AnyDriversKey(key);
        if (!known)
            Fail(number, "unknown key " + Quoted(key));
        for (const auto& seen : pending_.values) {
            if (seen.key == key)
                Fail(number, Quoted(key) + " is named twice");
        }
        // The value is converted now, so that a malformed one is reported at once, with its own
        // line.
        pending_.values.push_back({std::string(key), ReadValue(*known, value, number), number});
    }

    // Gives each kind of value as one 16-bit number, which the key's set later puts in its field.
    // Pins leave the switch and are read by ReadPin at the end; the other kinds return or fail
    // inside their case.
    std::uint16_t ReadValue(const DriverKey& key, std::string_view value, int number) const
    {
        switch (key.kind) {
        case DriverKey::Kind::Pin:
            break;
        case DriverKey::Kind::Microseconds: {
            int us = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), us);
            if (value.empty() || error != std::errc{} || end != value.data() + value.size() || us < key.least || us > key.most)
                Fail(number, std::string(key.name) + " " + Quoted(value) + " is not a number of microseconds from " +
                                 std::to_string(key.least) + " to " + std::to_string(key.most));
            return static_cast<std::uint16_t>(us);
        }
        case DriverKey::Kind::Flag:
            if (value == "yes" || value == "true")
                return 1;
            if (value == "no" || value == "false")
                return 0;
            Fail(number, std::string(key.name) + " " + Quoted(value) + " is not yes or no");
        case DriverKey::Kind::Motor:
            if (value.size() == 2 && (value[0] == 'M' || value[0] == 'm') && value[1] >= '1' && value[1] <= '4')
                return static_cast<std::uint16_t>(value[1] - '0');
            Fail(number, std::string(key.name) + " " + Quoted(value) + " is not M1, M2, M3 or M4");
        case DriverKey::Kind::Address: {
            // Addresses 0x00-0x07 and 0x78-0x7F are reserved by the I2C bus.
            constexpr int kLowest = 0x08;
            constexpr int kHighest = 0x77;
            // from_chars does not accept a 0x prefix, even in base 16, so it is cut off first.
            // "0x60" and "96" name the same address, while "60" is decimal and means 0x3C.
            const bool hex = value.starts_with("0x") || value.starts_with("0X");
            const std::string_view digits = hex ? value.substr(2) : value;
            int address = -1;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), address, hex ? 16 : 10);
            if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || address < kLowest ||
                address > kHighest)
                Fail(number, std::string(key.name) + " " + Quoted(value) + " is not an I2C address from 0x08 to 0x77");
            return static_cast<std::uint16_t>(address);
        }
        }
        return ReadPin(value, number);
    }

    // Runs at every header and at the end of the text. The sections not named here have their keys
    // checked as they are read, and so need no closing step.
    void EndSection()
    {
        if (section_ == Section::Output)
            EndOutput();
        else if (section_ == Section::Battery)
            EndBattery();
        section_ = Section::None;
    }

    // The order matters: keys the file names are claimed and set first, then defaults fill the
    // gaps, and only then is the driver asked about the complete pins. The output is stored last,
    // once nothing has failed.
    void EndOutput()
    {
        const Pending& p = pending_;
        const std::string name = "output " + std::string(1, static_cast<char>('A' + p.output));
        // A section without a driver key counts as none here, so an empty [B] is accepted and
        // drives no pin.
        const OutputDriver* driver = p.driver.value_or(nullptr);
        const std::string driverName = driver ? std::string(driver->Name()) : "none";
        if (!p.driver && !p.values.empty())
            Fail(p.headerLine, name + " names pins but no 'driver'");
        // For none there are no keys at all, so any key in the section is refused as foreign
        // below.
        const std::span<const DriverKey> keys = driver ? driver->Keys() : std::span<const DriverKey>{};

        OutputPins pins;
        pins.driver = driver ? driver->Id() : Driver::None;
        for (const Value& entry : p.values) {
            const auto known = std::ranges::find(keys, std::string_view(entry.key), &DriverKey::name);
            if (known == keys.end())
                Fail(entry.line, "key " + Quoted(entry.key) + " does not belong to driver " + driverName);
            // Only pins are claimed; a motor number or an address must not block the pin of the
            // same number.
            if (known->kind == DriverKey::Kind::Pin)
                Use(static_cast<std::uint8_t>(entry.value), known->mode, name + " " + entry.key, entry.line, known->shared);
            known->set(pins, entry.value);
        }
        for (const DriverKey& k : keys) {
            const bool named = std::ranges::any_of(p.values, [&](const Value& entry) { return entry.key == k.name; });
            if (k.required && !named)
                Fail(p.headerLine, name + ": driver " + driverName + " needs " + Quoted(k.name));
            // A default pin is in use even though the file does not name it, so it is claimed too,
            // at the header's line. A negative fallback means there is none. Defaults of other
            // kinds come from the initial values in OutputPins.
            if (!named && k.kind == DriverKey::Kind::Pin && k.fallback >= 0) {
                const auto pin = static_cast<std::uint8_t>(k.fallback);
                Use(pin, k.mode, name + " " + std::string(k.name), p.headerLine, k.shared);
                k.set(pins, pin);
            }
        }
        if (driver) {
            // An empty string means the driver has no objection; any other text becomes the reason
            // in the error.
            if (const std::string problem = driver->Problem(pins); !problem.empty())
                Fail(p.headerLine, name + ": " + problem);
            // Once every key is in: which shield the motor is on may follow from another.
            for (const Value& entry : p.values) {
                // Always found: the first loop has already failed on a key the driver does not
                // have.
                const auto known = std::ranges::find(keys, std::string_view(entry.key), &DriverKey::name);
                if (known->kind == DriverKey::Kind::Motor)
                    NameMotor(driver, pins, name, entry.line);
            }
            for (const FixedPin& fixed : driver->FixedPins(pins)) {
                // These pins follow from the driver or from another key, so the line blamed is
                // that of the key if the file named it, and otherwise the driver's. Motors were
                // checked just before, so a motor named twice is reported as that and not as a
                // clash over its pin.
                const auto named = std::ranges::find(p.values, std::string_view(fixed.key), &Value::key);
                const int line = named != p.values.end() ? named->line : p.driverLine;
                Use(fixed.pin, fixed.mode, name + " " + std::string(fixed.role), line, fixed.shared);
            }
        }
        config_.outputs[p.output] = pins;
    }

    // The same motor number may come back under another driver, or on a shield that SameShield
    // tells apart from this one.
    void NameMotor(const OutputDriver* driver, const OutputPins& pins, const std::string& output, int line)
    {
        for (const Motor& named : motors_) {
            if (named.driver == driver && named.pins.motor == pins.motor && driver->SameShield(named.pins, pins))
                Fail(line, "motor M" + std::to_string(pins.motor) + " is already driven by " + named.output + " (line " +
                               std::to_string(named.line) + ")");
        }
        motors_.push_back({driver, pins, output, line});
    }

    // A shared key's pin named again under that key is the same use.
    void Use(std::uint8_t pin, PinMode mode, std::string role, int line, bool shared = false)
    {
        // The role's last word is the key: "output A sda" gives "sda". A role passed as shared
        // must therefore end in a name without spaces.
        const std::string key = role.substr(role.rfind(' ') + 1);
        // A repeated shared use returns before the clash check and is not listed again, so the
        // uses name the first output alone. The same pin under a different key finds no match here
        // and fails below.
        if (shared && std::ranges::find(sharedPins_, std::pair{pin, key}) != sharedPins_.end())
            return;
        for (const PinUse& use : config_.uses) {
            if (use.pin == pin)
                Fail(line, "pin " + std::to_string(pin) + " is already used for " + use.role + " (line " + std::to_string(use.line) + ")");
        }
        config_.uses.push_back({pin, mode, std::move(role), line});
        if (shared)
            sharedPins_.push_back({pin, key});
    }

    // A reference, so the caller's string must outlive the Reader.
    const std::string& fileName_;
    BoardConfig config_;
    Section section_ = Section::None;
    // Meaningful only while section_ is Output.
    Pending pending_;
    std::vector<std::string> seenSections_;
    std::vector<std::pair<std::uint8_t, std::string>> sharedPins_;
    std::vector<std::string> protectionKeys_;
    std::vector<Motor> motors_;
    int timeoutLine_ = 0;
    // Gathered here and copied to the config by EndBattery.
    Battery battery_;
    std::vector<std::string> batteryKeys_;
    int batteryHeader_ = 0;
};

std::string Describe(const std::string& file, int line, const std::string& reason)
{
    const std::string shown = text::Printable(file);
    return line > 0 ? shown + ":" + std::to_string(line) + ": " + reason : shown + ": " + reason;
}

}  // namespace

// The base class is constructed before the members, so Describe has used file and reason by the
// time they are moved from.
BoardConfigError::BoardConfigError(std::string file, int line, std::string reason)
    : std::runtime_error(Describe(file, line, reason)), file_(std::move(file)), line_(line), reason_(std::move(reason))
{
}

BoardConfig BoardConfig::BuiltIn()
{
    BoardConfig config;
    // The shield's channel A and channel B: the one place their pins are named.
    config.outputs[0] = {.driver = Driver::DirectionPwm, .pwm = 3, .direction = 12, .brake = 9};
    // Index 1, output B, keeps its default driver None and so has no pins.
    config.outputs[2] = {.driver = Driver::DirectionPwm, .pwm = 11, .direction = 13, .brake = 8};
    // Every pin above, in the order a wiring file naming them would give.
    for (std::size_t output = 0; output < config.outputs.size(); ++output) {
        const OutputPins& pins = config.outputs[output];
        if (pins.driver != Driver::DirectionPwm)
            continue;
        const std::string name = "output " + std::string(1, static_cast<char>('A' + output));
        config.uses.push_back({pins.direction, PinMode::Output, name + " direction", 0});
        config.uses.push_back({pins.pwm, PinMode::Pwm, name + " pwm", 0});
        if (pins.brake)
            config.uses.push_back({*pins.brake, PinMode::Output, name + " brake", 0});
    }
    return config;
}

std::string SecondsText(std::chrono::milliseconds time)
{
    const auto ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (const auto rest = ms % 1000) {
        // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", and in the end
        // "0.05 s". The time must not be negative.
        std::string fraction = std::to_string(1000 + rest).substr(1);
        // Stops by itself, because the rest is not 0 and so has a digit other than '0'.
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

BoardConfig ParseBoardConfig(std::string_view text, const std::string& fileName)
{
    // A new Reader for each call, so nothing carries over from one file to the next.
    return Reader(fileName).Read(text);
}

// Stops at the first use the board cannot meet. The battery's pin is not among the uses and is
// checked separately at the end.
void CheckAgainstBoard(const BoardConfig& config, const Capabilities& board)
{
    const std::string file = config.source.empty() ? std::string(kBuiltInName) : config.source;
    for (const PinUse& use : config.uses) {
        std::string reason;
        // Comes before the question to Supports, so that one is asked only about pins the board
        // has.
        if (use.pin >= board.pins.size())
            reason = "the board has no pin " + std::to_string(use.pin);
        else if (!board.Supports(use.pin, use.mode))
            reason = "pin " + std::to_string(use.pin) +
                     (use.mode == PinMode::Pwm     ? " cannot do PWM"
                      : use.mode == PinMode::Servo ? " cannot drive a servo"
                      : use.mode == PinMode::I2c   ? " cannot do I2C"
                                                   : " cannot be a digital output") +
                     " on this board";
        if (!reason.empty())
            throw BoardConfigError(file, use.line, reason + " (" + use.role + ")");
    }
    // Called for its errors alone; the input it returns is dropped here.
    if (config.battery)
        BatteryInput(config, board);
}

// The config must have a battery, which is dereferenced unchecked.
AnalogInput BatteryInput(const BoardConfig& config, const Capabilities& board)
{
    const std::string file = config.source.empty() ? std::string(kBuiltInName) : config.source;
    const Battery& battery = *config.battery;
    const auto analog = static_cast<std::uint8_t>(PinMode::Analog);
    std::optional<AnalogInput> found;
    std::uint8_t channel = 0;
    // The channel goes up only at pins that list the analog mode. On an Uno the first such pin is
    // 14, so A2 is reached at pin 16 with channel 2, and giving the pin as 16 finds the same
    // input. A pin without the mode is never matched, even when named by its number.
    for (std::size_t pin = 0; pin < board.pins.size() && pin <= kMaxPin && !found; ++pin) {
        const auto mode = std::ranges::find(board.pins[pin], analog, &Capabilities::Mode::mode);
        if (mode == board.pins[pin].end())
            continue;
        if (battery.analogName ? channel == battery.pin : pin == battery.pin)
            found = AnalogInput{static_cast<std::uint8_t>(pin), channel, mode->resolution};
        ++channel;
    }
    const std::string name = battery.analogName ? "A" + std::to_string(battery.pin) : "pin " + std::to_string(battery.pin);
    // Firmata's short analog report names channels 0 to 15.
    if (!found || found->channel > 15 || found->resolution == 0 || found->resolution > 16)
        throw BoardConfigError(file, battery.line, battery.analogName ? "the board has no analog input " + name + " (battery)"
                                                                      : name + " cannot read a voltage on this board (battery)");
    // With its name resolved to a pin, the battery can now be compared with the other uses. One
    // named by number went through this check when the file was read.
    if (battery.analogName) {
        for (const PinUse& use : config.uses) {
            if (use.pin == found->pin)
                throw BoardConfigError(file, battery.line, name + " is pin " + std::to_string(found->pin) +
                                                               " on this board, already used for " + use.role + " (line " +
                                                               std::to_string(use.line) + ")");
        }
    }
    return *found;
}

std::uint32_t BatteryMillivolts(const Battery& battery, const AnalogInput& input, std::uint16_t reading)
{
    // The highest reading, 1023 for 10 bits. BatteryInput refuses a resolution of 0, which would
    // make this 0 and the division below impossible.
    const std::uint64_t top = (std::uint64_t{1} << input.resolution) - 1;
    // A reading above the top counts as the top. The arithmetic needs 64 bits: a reading of 573 at
    // 5000 mV with a divider of 3 already scales to 8595000000.
    const std::uint64_t atPin = std::min<std::uint64_t>(reading, top) * battery.referenceMv;
    // Rounded to the nearest millivolt.
    const std::uint64_t scaled = atPin * battery.dividerMilli;
    // Half the divisor is added to round. The 573 above gives (8595000000 + 511500) / 1023000 =
    // 8402 mV.
    return static_cast<std::uint32_t>((scaled + top * 500) / (top * 1000));
}

std::string VoltsText(std::uint32_t millivolts)
{
    // Halves round up: 7415 mV becomes 742 hundredths. Rounding before the split lets it carry, so
    // 7996 mV reads "8.00 V".
    const std::uint32_t hundredths = (millivolts + 5) / 10;
    // Adding 100 keeps two digits: 8050 mV is 805 hundredths, whose rest of 5 gives "105" and then
    // "05", for "8.05 V".
    const std::string cents = std::to_string(100 + hundredths % 100).substr(1);
    return std::to_string(hundredths / 100) + "." + cents + " V";
}

}  // namespace dorvane::firmata
