#include "firmata/BoardConfig.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "firmata/Driver.h"
#include "text/Printable.h"

namespace dorvane::firmata {

namespace {

constexpr std::string_view kBuiltInName = "built-in wiring";
// On an Uno, A0 to A5 are digital pins 14 to 19.
constexpr int kUnoFirstAnalogPin = 14;
// Enough of what the file holds to find the place; a line may be the whole file.
constexpr std::size_t kMostQuoted = 32;

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string Quoted(std::string_view s) { return "'" + text::Printable(s, kMostQuoted) + "'"; }

// The file is read section by section; each output section is checked whole
// when it ends, since its keys may come in any order.
class Reader {
public:
    explicit Reader(const std::string& fileName) : fileName_(fileName) { config_.source = fileName; }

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
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++number;
            if (const auto hash = line.find('#'); hash != std::string_view::npos)
                line = line.substr(0, hash);
            line = Trim(line);
            if (!line.empty())
                ReadLine(line, number);
        }
        EndSection();
        return std::move(config_);
    }

private:
    enum class Section { None, Output, Buttons, Failsafe, Protection };

    struct Value {
        std::string key;
        std::uint16_t value = 0;
        int line = 0;
    };

    struct Pending {
        int output = 0;
        int headerLine = 0;
        std::optional<const OutputDriver*> driver;  // nullptr: none
        std::vector<Value> values;
        int driverLine = 0;
    };

    // A shield's motor an output named, so that no other output names it on the same shield.
    struct Motor {
        const OutputDriver* driver = nullptr;
        std::uint16_t number = 0;
        std::string output;
        int line = 0;
    };

    [[noreturn]] void Fail(int line, const std::string& reason) const { throw BoardConfigError(fileName_, line, reason); }

    void ReadLine(std::string_view line, int number)
    {
        if (line.front() == '[') {
            if (line.back() != ']')
                Fail(number, "a section header needs its closing ']'");
            EndSection();
            StartSection(Trim(line.substr(1, line.size() - 2)), number);
            return;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            Fail(number, "expected 'key = value'");
        const auto key = Trim(line.substr(0, equals));
        const auto value = Trim(line.substr(equals + 1));
        if (section_ == Section::None)
            Fail(number, "key " + Quoted(key) + " comes before any section ([A], [B], [C], [buttons], [failsafe] or [protection])");
        if (section_ == Section::Buttons)
            ReadButton(key, value, number);
        else if (section_ == Section::Failsafe)
            ReadFailsafe(key, value, number);
        else if (section_ == Section::Protection)
            ReadProtection(key, value, number);
        else
            ReadOutputKey(key, value, number);
    }

    void StartSection(std::string_view name, int number)
    {
        std::string title;
        if (name.size() == 1 && name[0] >= 'A' && name[0] < 'A' + kOutputCount) {
            section_ = Section::Output;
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
        } else {
            Fail(number, "unknown section " + Quoted("[" + std::string(name) + "]") +
                             " (expected [A], [B], [C], [buttons], [failsafe] or [protection])");
        }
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
        const int button = key[0] - '1';
        if (config_.buttons[button])
            Fail(number, "button " + std::string(key) + " is named twice");
        const auto pin = ReadPin(value, number);
        Use(pin, PinMode::Output, "button " + std::string(key), number);
        config_.buttons[button] = pin;
    }

    void ReadFailsafe(std::string_view key, std::string_view value, int number)
    {
        if (key != "timeout")
            Fail(number, "unknown key " + Quoted(key) + " in [failsafe] (expected timeout)");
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
        std::chrono::milliseconds* time = key == "reversal-pause" ? &config_.protection.reversalPause
                                          : key == "ramp"         ? &config_.protection.ramp
                                                                  : nullptr;
        if (!time)
            Fail(number, "unknown key " + Quoted(key) + " in [protection] (expected reversal-pause or ramp)");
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

    void ReadOutputKey(std::string_view key, std::string_view value, int number)
    {
        if (key == "driver") {
            if (pending_.driver)
                Fail(number, "'driver' is named twice");
            pending_.driverLine = number;
            if (value == "none") {
                pending_.driver = nullptr;
            } else if (const OutputDriver* driver = FindDriver(value)) {
                pending_.driver = driver;
            } else {
                std::string expected;
                for (const std::string_view name : DriverNames())
                    expected += std::string(name) + ", ";
                expected.replace(expected.size() - 2, 2, " or none");
                Fail(number, "unknown driver " + Quoted(value) + " (expected " + expected + ")");
            }
            return;
        }
        const DriverKey* known = AnyDriversKey(key);
        if (!known)
            Fail(number, "unknown key " + Quoted(key));
        for (const auto& seen : pending_.values) {
            if (seen.key == key)
                Fail(number, Quoted(key) + " is named twice");
        }
        pending_.values.push_back({std::string(key), ReadValue(*known, value, number), number});
    }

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
        }
        return ReadPin(value, number);
    }

    void EndSection()
    {
        if (section_ == Section::Output)
            EndOutput();
        section_ = Section::None;
    }

    void EndOutput()
    {
        const Pending& p = pending_;
        const std::string name = "output " + std::string(1, static_cast<char>('A' + p.output));
        const OutputDriver* driver = p.driver.value_or(nullptr);
        const std::string driverName = driver ? std::string(driver->Name()) : "none";
        if (!p.driver && !p.values.empty())
            Fail(p.headerLine, name + " names pins but no 'driver'");
        const std::span<const DriverKey> keys = driver ? driver->Keys() : std::span<const DriverKey>{};

        OutputPins pins;
        pins.driver = driver ? driver->Id() : Driver::None;
        for (const Value& entry : p.values) {
            const auto known = std::ranges::find(keys, std::string_view(entry.key), &DriverKey::name);
            if (known == keys.end())
                Fail(entry.line, "key " + Quoted(entry.key) + " does not belong to driver " + driverName);
            if (known->kind == DriverKey::Kind::Pin)
                Use(static_cast<std::uint8_t>(entry.value), known->mode, name + " " + entry.key, entry.line, known->shared);
            if (known->kind == DriverKey::Kind::Motor)
                NameMotor(driver, entry.value, name, entry.line);
            known->set(pins, entry.value);
        }
        for (const DriverKey& k : keys) {
            const bool named = std::ranges::any_of(p.values, [&](const Value& entry) { return entry.key == k.name; });
            if (k.required && !named)
                Fail(p.headerLine, name + ": driver " + driverName + " needs " + Quoted(k.name));
        }
        if (driver) {
            if (const std::string problem = driver->Problem(pins); !problem.empty())
                Fail(p.headerLine, name + ": " + problem);
            for (const FixedPin& fixed : driver->FixedPins(pins)) {
                const auto named = std::ranges::find(p.values, std::string_view(fixed.key), &Value::key);
                const int line = named != p.values.end() ? named->line : p.driverLine;
                Use(fixed.pin, fixed.mode, name + " " + std::string(fixed.role), line, fixed.shared);
            }
        }
        config_.outputs[p.output] = pins;
    }

    void NameMotor(const OutputDriver* driver, std::uint16_t number, const std::string& output, int line)
    {
        for (const Motor& named : motors_) {
            if (named.driver == driver && named.number == number)
                Fail(line, "motor M" + std::to_string(number) + " is already driven by " + named.output + " (line " +
                               std::to_string(named.line) + ")");
        }
        motors_.push_back({driver, number, output, line});
    }

    // A shared key's pin named again under that key is the same use.
    void Use(std::uint8_t pin, PinMode mode, std::string role, int line, bool shared = false)
    {
        const std::string key = role.substr(role.rfind(' ') + 1);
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

    const std::string& fileName_;
    BoardConfig config_;
    Section section_ = Section::None;
    Pending pending_;
    std::vector<std::string> seenSections_;
    std::vector<std::pair<std::uint8_t, std::string>> sharedPins_;
    std::vector<std::string> protectionKeys_;
    std::vector<Motor> motors_;
    int timeoutLine_ = 0;
};

std::string Describe(const std::string& file, int line, const std::string& reason)
{
    const std::string shown = text::Printable(file);
    return line > 0 ? shown + ":" + std::to_string(line) + ": " + reason : shown + ": " + reason;
}

}  // namespace

BoardConfigError::BoardConfigError(std::string file, int line, std::string reason)
    : std::runtime_error(Describe(file, line, reason)), file_(std::move(file)), line_(line), reason_(std::move(reason))
{
}

BoardConfig BoardConfig::BuiltIn()
{
    BoardConfig config;
    // The shield's channel A and channel B: the one place their pins are named.
    config.outputs[0] = {.driver = Driver::DirectionPwm, .pwm = 3, .direction = 12, .brake = 9};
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
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

BoardConfig ParseBoardConfig(std::string_view text, const std::string& fileName)
{
    return Reader(fileName).Read(text);
}

void CheckAgainstBoard(const BoardConfig& config, const Capabilities& board)
{
    const std::string file = config.source.empty() ? std::string(kBuiltInName) : config.source;
    for (const PinUse& use : config.uses) {
        std::string reason;
        if (use.pin >= board.pins.size())
            reason = "the board has no pin " + std::to_string(use.pin);
        else if (!board.Supports(use.pin, use.mode))
            reason = "pin " + std::to_string(use.pin) +
                     (use.mode == PinMode::Pwm     ? " cannot do PWM"
                      : use.mode == PinMode::Servo ? " cannot drive a servo"
                                                   : " cannot be a digital output") +
                     " on this board";
        if (!reason.empty())
            throw BoardConfigError(file, use.line, reason + " (" + use.role + ")");
    }
}

}  // namespace dorvane::firmata
