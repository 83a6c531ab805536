// Runs DorvaneJoystick.exe --brick board under Wine against the real
// StandardFirmata image on the emulated Uno, which board-test.sh plays on the
// Linux side as COM5 (or through ser2net), moves the scripted stick, works the
// windows by messages, and checks the board's pins in the emulator's record.
// What only the Linux side can do to the board (reset it, unplug it, plug it
// in again) is asked of the script through a file in the work folder.
//   board_driver <exe> <work folder> <row> [port]
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/HandlerBoundary.h"
#include "tests/support/DriverDrive.h"
#include "tests/support/ShieldDrive.h"
#include "tests/windows/DriverSupport.h"

namespace {

using namespace dorvane::testing::driver;
using namespace dorvane::testing::shield;
using dorvane::JoyReading;

// The board's pins take a while under Wine on a loaded machine: generous.
constexpr DWORD kPinWaitMs = 30000;
constexpr wchar_t kBoardCaption[] = L"Board";

const std::wstring kLostBox = L"The link to the board on COM5 was lost; reconnecting.";
const std::wstring kBackBox = L"The board on COM5 is back; its motors stay stopped.";
const std::wstring kTrippedBox = L"The board stopped its motors: it heard nothing from the program for 0.5 s. "
                                 L"Let go of the stick and push it again to drive on.";
const std::wstring kRestartLoopBox =
    L"The board restarted 3 times in 10 seconds; its motors stay stopped. Check the vehicle's batteries.";

std::wstring work;
// Why the row could not be run here, if it could not.
std::string skipped;

std::wstring InWork(const wchar_t* name)
{
    return work + L"\\" + name;
}

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(dorvane::Utf8(path));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One change of a watched pin: the board's simulated time, and its value.
struct Sample {
    long long micros;
    int value;
};

// Every watched pin's changes so far in the record the script names, its value at start first,
// read as the Linux tests read it: a shift register's latched bytes as its outputs, each a pin
// of its own (kShiftOutput + n).
std::map<int, std::vector<Sample>> Record()
{
    std::string recordPath = ReadText(InWork(L"record-path"));
    while (!recordPath.empty() && (recordPath.back() == '\n' || recordPath.back() == '\r'))
        recordPath.pop_back();
    std::map<int, std::vector<Sample>> samples;
    std::ifstream record(dorvane::Utf8(WinePath(dorvane::Wide(recordPath))));
    for (std::string line; std::getline(record, line);) {
        std::istringstream fields(line);
        long long micros = 0;
        std::string kind;
        int pin = 0;
        int value = 0;
        // The writer may be mid-line: a line without all four fields is not yet there.
        if (!(fields >> micros >> kind >> pin >> value) || kind == "rx")
            continue;
        if (kind != "shift") {
            samples[pin].push_back({micros, value});
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            auto& output = samples[kShiftOutput + bit];
            if (output.empty() || output.back().value != ((value >> bit) & 1))
                output.push_back({micros, (value >> bit) & 1});
        }
    }
    return samples;
}

// Every watched pin's latest value, if it has one yet.
std::map<int, int> LatestValues()
{
    std::map<int, int> latest;
    for (const auto& [pin, samples] : Record())
        latest[pin] = samples.back().value;
    return latest;
}

std::optional<Pins> LatestPins()
{
    const auto latest = LatestValues();
    Pins pins{};
    for (const PinRole& role : kPins) {
        const auto found = latest.find(role.pin);
        if (found == latest.end())
            return std::nullopt;
        pins.*role.output.*role.field = found->second;
    }
    return pins;
}

std::string Describe(const std::optional<Pins>& pins)
{
    if (!pins)
        return "no record yet";
    auto channel = [](const Channel& c) {
        return "dir " + std::to_string(c.dir) + " brake " + std::to_string(c.brake) + " pwm " + std::to_string(c.pwm);
    };
    return "A " + channel(pins->a) + ", C " + channel(pins->c);
}

bool WaitForPins(const Pins& expected, const std::string& what, DWORD timeoutMs = kPinWaitMs)
{
    if (WaitUntil([&] { return LatestPins() == expected; }, timeoutMs))
        return true;
    Fail(what + ": the pins show " + Describe(LatestPins()) + ", want " + Describe(expected));
    return false;
}

int PinValue(int pin)
{
    const auto latest = LatestValues();
    const auto found = latest.find(pin);
    return found == latest.end() ? -1 : found->second;
}

void WaitForPin(int pin, int value, const std::string& what)
{
    if (!WaitUntil([&] { return PinValue(pin) == value; }, kPinWaitMs))
        Fail(what + ": pin " + std::to_string(pin) + " is " + std::to_string(PinValue(pin)) + ", want " +
             std::to_string(value));
}

// Every PWM at 0 and every button pin low: how every way out leaves the board.
void ExpectAllStopped(const std::string& what)
{
    WaitUntil([] { return PinValue(kPwmA) == 0 && PinValue(kPwmC) == 0; }, kPinWaitMs);
    ExpectEqual(PinValue(kPwmA), 0, what + ": PWM of output A");
    ExpectEqual(PinValue(kPwmC), 0, what + ": PWM of output C");
    ExpectEqual(PinValue(kButton1Pin), 0, what + ": button 1's pin");
    ExpectEqual(PinValue(kButton2Pin), 0, what + ": button 2's pin");
}

// Asks the script to do to the board what only Linux can, and waits until it has.
void AskTheBoard(const char* request);

// In a run for pictures (DORVANE_BOARD_SHOTS names their folder), the script
// pictures the screen as it is now.
void Picture(const char* name)
{
    if (_wgetenv(L"DORVANE_BOARD_SHOTS"))
        AskTheBoard((std::string("picture ") + name).c_str());
}

// A reset, and the board's start-up seen in its pins: no PWM on output A.
void ResetTheBoard()
{
    AskTheBoard("reset");
    if (!WaitUntil([] { return PinValue(kPwmA) == 0; }, kPinWaitMs))
        Fail("the reset was not seen in the pins");
}

void AskTheBoard(const char* request)
{
    const std::wstring done = InWork(L"done");
    DeleteFileW(done.c_str());
    const std::wstring asking = InWork(L"request.new");
    std::ofstream(dorvane::Utf8(asking)) << request << "\n";
    MoveFileExW(asking.c_str(), InWork(L"request").c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!WaitUntil([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000))
        Fail(std::string("the script did not ") + request + " the board");
}

// The program with the stick the scripted winmm reads from a file.
class BoardApp {
public:
    explicit BoardApp(const std::wstring& exe, const std::wstring& arguments)
    {
        Stick(kCentre);
        SetEnvironmentVariableW(L"SCRIPTED_JOYSTICK_LIVE", InWork(L"stick").c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            Fail("cannot start " + dorvane::Utf8(exe));
            process_ = {};
        }
    }
    ~BoardApp()
    {
        if (process_.hProcess) {
            if (Running())
                TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    BoardApp(const BoardApp&) = delete;
    BoardApp& operator=(const BoardApp&) = delete;

    // Moved at once: the file is replaced whole, so a read never sees half a line.
    // While the program has it open for a read it cannot be replaced: tried again.
    void Stick(const JoyReading& reading, int buttons = 0)
    {
        const std::wstring next = InWork(L"stick.new");
        std::ofstream(dorvane::Utf8(next)) << reading.wXpos << " " << reading.wYpos << " " << buttons << "\n";
        const std::wstring stick = InWork(L"stick");
        Expect(WaitUntil([&] { return MoveFileExW(next.c_str(), stick.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }),
               "the stick moved");
    }

    // The program's one thread held and let go: a host that hangs, and is back.
    void Freeze() { SuspendThread(process_.hThread); }
    void Thaw() { ResumeThread(process_.hThread); }

    HWND Find(const wchar_t* caption) const
    {
        Search search{process_.dwProcessId, caption, nullptr};
        EnumWindows(&BoardApp::Visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND Main()
    {
        HWND main = nullptr;
        if (!WaitUntil([&] { return (main = Find(kCaption.c_str())) && IsWindowVisible(main); }))
            Fail("the main window did not appear");
        return main;
    }

    HWND FindBox() const
    {
        Search search{process_.dwProcessId, nullptr, nullptr};
        EnumWindows(&BoardApp::Visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits for the program's box, reads it and presses `button`.
    BoxContent DismissBox(int button = IDOK)
    {
        HWND box = nullptr;
        if (!WaitUntil([&] { return (box = FindBox()) != nullptr; }, kPinWaitMs)) {
            Fail("no message box appeared");
            return {};
        }
        const BoxContent content = ReadBox(box);
        PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
        WaitUntil([&] { return !IsWindow(box); });
        return content;
    }

    bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    DWORD WaitForExit()
    {
        if (WaitForSingleObject(process_.hProcess, kPinWaitMs) != WAIT_OBJECT_0) {
            Fail("the program did not end");
            return STILL_ACTIVE;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    HANDLE process() const { return process_.hProcess; }

private:
    struct Search {
        DWORD process;
        const wchar_t* caption;  // null: a message box
        HWND found;
    };

    static BOOL CALLBACK Visit(HWND window, LPARAM parameter)
    {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->process)
            return TRUE;
        const bool match = search->caption ? WindowText(window) == search->caption
                                           : ClassName(window) == L"#32770" && IsWindowVisible(window);
        if (!match)
            return TRUE;
        search->found = window;
        return FALSE;
    }

    PROCESS_INFORMATION process_{};
};

// The window that shows this text among the window's children, if any does.
HWND ChildWithText(HWND window, const std::wstring& text)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child) == text)
            return child;
    }
    return nullptr;
}

// What the Board window shows beginning so, as it shows it now; empty if nothing does.
std::wstring BoardLine(const BoardApp& app, const std::wstring& start)
{
    HWND board = app.Find(kBoardCaption);
    for (HWND child = board ? GetWindow(board, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = WindowText(child);
        if (text.rfind(start, 0) == 0)
            return text;
    }
    return {};
}

// Waits until the Board window shows a line beginning so.
void ExpectBoardLine(const BoardApp& app, const std::wstring& start, const std::string& what)
{
    if (!WaitUntil([&] { return !BoardLine(app, start).empty(); }, kPinWaitMs))
        Fail(what + ": the Board window shows no line beginning \"" + dorvane::Utf8(start) + "\"");
}

// The shield with a horn and a light on buttons 1 and 2.
std::string ShieldWiring()
{
    return "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n\n"
           "[C]\ndriver = direction-pwm\ndirection = 13\npwm = 11\nbrake = 8\n\n"
           "[buttons]\n1 = " +
           std::to_string(kButton1Pin) + "\n2 = " + std::to_string(kButton2Pin) + "\n";
}

std::wstring Arguments(const std::wstring& port, const std::string& wiring = ShieldWiring())
{
    const std::wstring path = InWork(L"wiring.conf");
    std::ofstream(dorvane::Utf8(path)) << wiring;
    std::wstring arguments = L"--brick board";
    if (!port.empty())
        arguments += L" --port " + port;
    return arguments + L" --board-config \"" + path + L"\"";
}

// Started, the board found and set up: every output stopped, the stick at rest.
HWND Start(BoardApp& app)
{
    HWND main = app.Main();
    Expect(app.Find(kBoardCaption) != nullptr, "the Board window is up");
    WaitForPins(kStopped, "set up after the search");
    return main;
}

void SetSpeed(HWND main, std::int16_t level)
{
    HWND speedBar = Components(main)["SpeedBar"];
    SendMessageW(speedBar, TBM_SETPOS, TRUE, level);
    SendMessageW(main, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(speedBar));
}

void CloseAndExpectStopped(BoardApp& app, HWND main)
{
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    ExpectAllStopped("closed");
}

void DriveForward(BoardApp& app)
{
    app.Stick(kForward);
    WaitForPins(kDriving, "stick forward");
}

// What the user does in one step of the shared drive.
void Take(BoardApp& app, HWND main, const DriveStep& step)
{
    switch (step.act) {
    case Act::Stick:
        app.Stick(step.stick);
        break;
    case Act::Speed:
        SetSpeed(main, step.speed);
        break;
    case Act::LeftReversed:
        SendMessageW(Components(main)["LReversed"], BM_CLICK, 0, 0);
        app.Stick(step.stick);
        break;
    }
}

// The shared drive from show to close, then the buttons, then the close box.
void DriveRow(const std::wstring& exe, const std::wstring& port)
{
    BoardApp app(exe, Arguments(port));
    HWND main = Start(app);
    const std::wstring device = port.rfind(L"tcp://", 0) == 0 ? port : L"COM5";
    ExpectBoardLine(app, L"open on " + device + L" (port 1)", "the link");
    ExpectBoardLine(app, L"StandardFirmata.ino 2.3, Firmata protocol 2.3", "the firmware");
    // Asked, it gives no echo: its own name says which firmware has none.
    ExpectBoardLine(app, L"no failsafe: StandardFirmata.ino", "the failsafe");
    Expect(BoardLine(app, L"no failsafe: ") == L"no failsafe: StandardFirmata.ino", "the failsafe line names the firmware");
    for (const DriveStep& step : kDriveSteps) {
        Take(app, main, step);
        if (!WaitForPins(step.pins, step.what))
            break;
    }
    // Each press toggles its button's pin; holding it changes nothing.
    app.Stick(kBack, 1);
    WaitForPin(kButton1Pin, 1, "button 1 pressed");
    // Button 2's pin shows a tick saw button 1 let go.
    app.Stick(kBack, 2);
    WaitForPin(kButton2Pin, 1, "button 2 pressed");
    ExpectEqual(PinValue(kButton1Pin), 1, "button 1 let go leaves its pin");
    app.Stick(kBack, 1 | 2);
    WaitForPin(kButton1Pin, 0, "button 1 pressed again");
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    Expect(LatestPins() == kClosedAfterDrive, "closed while both run: " + Describe(LatestPins()));
    ExpectAllStopped("closed");
}

// Our own firmware echoes the failsafe, armed with the wiring's default timeout, and drives as the other.
void FailsafeRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    ExpectBoardLine(app, L"DorvaneFirmata", "our firmware");
    ExpectBoardLine(app, L"failsafe: stops 0.5 s after the link goes quiet", "the failsafe armed");
    Expect(BoardLine(app, L"no failsafe").empty(), "no line says there is no failsafe");
    DriveForward(app);
    // The program hangs: the board stops itself, and the program, back, says so
    // until the stick moves.
    app.Freeze();
    WaitUntil([] { return PinValue(kPwmA) == 0 && PinValue(kPwmC) == 0; }, kPinWaitMs);
    app.Thaw();
    ExpectEqual(PinValue(kPwmA), 0, "the failsafe's stop: PWM of output A");
    ExpectEqual(PinValue(kPwmC), 0, "the failsafe's stop: PWM of output C");
    ExpectBoardLine(app, L"failsafe stopped the motors at ", "the failsafe's stop");
    if (WaitUntil([&] { return app.FindBox() != nullptr; }, kPinWaitMs))
        Picture("windows-failsafe-1-stopped");
    ExpectText(app.DismissBox().text, kTrippedBox, "the box of the failsafe's stop");
    Expect(!BoardLine(app, L"failsafe stopped the motors at ").empty(), "the line stays while the board is held");
    app.Stick(kBack);
    WaitForPins(Pins{Backward(173), Backward(173)}, "the stick moved: driving again");
    ExpectBoardLine(app, L"failsafe: stops 0.5 s after the link goes quiet", "the failsafe armed again");
    CloseAndExpectStopped(app, main);
}

// The other drivers, beside each other on outputs A and C where a wiring can have them so.
// A new driver's row is its wiring and its outputs' pieces (tests/support/DriverDrive.h).
const DriverRow kOtherDrivers[] = {
    Row("two-pwm and a servo", "[A]\ndriver = two-pwm\nin1 = 5\nin2 = 6\n\n[C]\ndriver = servo\npin = 9\nreversed = yes\n",
        TwoPwmOutput(5, 6), ServoOutput(9, true)),
    // A TB6612's standby holds both its motors: one pin for both outputs.
    Row("two-inputs with a shared standby",
        "[A]\ndriver = two-inputs\nin1 = 7\nin2 = 8\nenable = 3\nstandby = 4\n\n"
        "[C]\ndriver = two-inputs\nin1 = 12\nin2 = 13\nenable = 11\nstandby = 4\n",
        TwoInputsOutput(7, 8, 3, 4), TwoInputsOutput(12, 13, 11, 4)),
    // Not a servo beside it: StandardFirmata's port writes that shift the register's bits out
    // share PORTB with the servo headers' 9 and 10, and now and then undo the end of a pulse.
    Row("an L293D shield motor and two-pwm", "[A]\ndriver = l293d-shield\nmotor = M1\n\n[C]\ndriver = two-pwm\nin1 = 9\nin2 = 10\n",
        L293dShieldOutput(1), TwoPwmOutput(9, 10)),
    // Two motors of one I2C shield: its chip is set up once, by output A.
    Row("two motors of an I2C shield", "[A]\ndriver = pca9685-shield\nmotor = M1\n\n[C]\ndriver = pca9685-shield\nmotor = M2\n",
        Pca9685ShieldOutput(1), Pca9685ShieldOutput(2)),
};

std::string Describe(const Shown& shown)
{
    std::string text;
    for (const auto& [pin, value] : shown)
        text += (text.empty() ? "" : " ") + std::to_string(pin) + "=" + std::to_string(value);
    return text.empty() ? "no record yet" : text;
}

std::string List(const std::vector<int>& values)
{
    std::string text;
    for (const int value : values)
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    return text;
}

bool WaitForShown(const DriverRow& row, const Shown& expected, const std::string& what)
{
    if (WaitUntil([&] { return row.Matches(LatestValues(), expected); }, kPinWaitMs))
        return true;
    Fail(std::string(row.name) + ", " + what + ": the pins show " + Describe(LatestValues()) + ", want " +
         Describe(expected));
    return false;
}

// Once the link was open, each pin took the steps' values in turn and nothing between them (a
// servo's within its jitter): no glitch on the way.
void ExpectEveryValueInTurn(const DriverRow& row, const std::vector<Shown>& steps, long long linkOpen)
{
    for (const auto& [pin, samples] : Record()) {
        std::vector<int> expected;
        for (const Shown& shown : steps) {
            const auto value = shown.find(pin);
            if (value != shown.end() && (expected.empty() || expected.back() != value->second))
                expected.push_back(value->second);
        }
        std::vector<int> values;
        for (const Sample& sample : samples) {
            if (sample.micros <= linkOpen && !values.empty())
                values.back() = sample.value;
            else if (values.empty() || !row.IsServo(pin) || std::abs(values.back() - sample.value) > kServoTolerance)
                values.push_back(sample.value);
        }
        bool same = values.size() == expected.size();
        for (std::size_t i = 0; same && i < values.size(); ++i)
            same = row.Matches({{pin, values[i]}}, {{pin, expected[i]}});
        Expect(same, std::string(row.name) + ": pin " + std::to_string(pin) + " took " + List(values) + ", want " +
                         List(expected));
    }
}

// A wiring walked through the shared drive from show to close, on a board plugged in for it
// with its pins watched. On our firmware, before the close, the program freezes and the
// failsafe stops each driver by itself; back, the program drives on once the stick moves.
void WalkWiring(const std::wstring& exe, const DriverRow& row, bool ours)
{
    std::string plug = "plug";
    for (const std::string& option : row.Watches())
        plug += " " + option;
    AskTheBoard(plug.c_str());
    BoardApp app(exe, Arguments(L"COM5", row.wiring));
    HWND main = app.Main();
    std::vector<Shown> steps{row.shows({Braked(1), Braked(1)}, false)};
    if (!WaitForShown(row, steps.back(), "set up after the search"))
        return;
    long long linkOpen = 0;
    for (const auto& [pin, samples] : Record())
        linkOpen = std::max(linkOpen, samples.back().micros);
    for (const DriveStep& step : kDriveSteps) {
        Take(app, main, step);
        steps.push_back(row.shows(step.pins, false));
        if (!WaitForShown(row, steps.back(), step.what)) {
            if (HWND box = app.FindBox())
                Fail("a box is open: \"" + dorvane::Utf8(ReadBox(box).text) + "\"");
            return;
        }
        if (&step == &kDriveSteps[1])
            Picture((std::string("windows-drivers-") + row.name).c_str());
    }
    ExpectEveryValueInTurn(row, steps, linkOpen);
    if (ours) {
        ExpectBoardLine(app, L"failsafe: stops 0.5 s after the link goes quiet", "the failsafe armed");
        app.Freeze();
        WaitUntil([&] { return row.Matches(LatestValues(), row.tripped); }, kPinWaitMs);
        app.Thaw();
        Expect(row.Matches(LatestValues(), row.tripped), std::string(row.name) + ", the failsafe's stop: the pins show " +
                                                             Describe(LatestValues()) + ", want " + Describe(row.tripped));
        ExpectText(app.DismissBox().text, kTrippedBox, "the box of the failsafe's stop");
        // The left side still reversed, at level 0.
        app.Stick(kForward);
        WaitForShown(row, row.shows({Backward(64), Forward(64)}, false), "the stick moved: driving again");
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    WaitForShown(row, row.shows(ours ? Pins{Braked(0), Braked(1)} : kClosedAfterDrive, true), "closed while both run");
}

// Starts the program on a row's wiring, the board plugged in, and drives forward.
HWND StartDrivingForward(BoardApp& app, const DriverRow& row)
{
    HWND main = app.Main();
    WaitForShown(row, row.shows({Braked(1), Braked(1)}, false), "set up after the search");
    app.Stick(kForward);
    WaitForShown(row, row.shows(kDriving, false), "stick forward");
    return main;
}

// A fault nothing catches while the row's wiring drives: the crash stop leaves each driver stopped.
void CrashWiring(const std::wstring& exe, const DriverRow& row)
{
    BoardApp app(exe, Arguments(L"COM5", row.wiring));
    StartDrivingForward(app, row);
    HANDLE thread = CreateRemoteThread(app.process(), nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (!Expect(thread != nullptr, "a faulting thread in the program"))
        return;
    CloseHandle(thread);
    const Shown stopped = StoppedWhicheverWay(row);
    if (!WaitForShown(row, stopped, "after the crash"))
        return;
    // The program's own thread runs on while the system deals with the fault in the other.
    ExpectNothingFor(1000, std::string(row.name) + ": driven again after the crash stop",
                     [&] { return row.Matches(LatestValues(), stopped); });
}

// The values a pin took after the `from`th of its samples.
std::vector<int> ValuesSince(int pin, std::size_t from)
{
    std::vector<int> values;
    const auto record = Record();
    if (const auto found = record.find(pin); found != record.end()) {
        for (std::size_t i = from; i < found->second.size(); ++i)
            values.push_back(found->second[i].value);
    }
    return values;
}

std::size_t SamplesOf(int pin)
{
    return ValuesSince(pin, 0).size();
}

// The wiring's protection on Win32's timers: a start rises through the duties between, and a
// reversal stops first, then turns and rises again. Output A on two-pwm shows it on its inputs.
void GentleWiring(const std::wstring& exe, const DriverRow& row, int in1, int in2)
{
    BoardApp app(exe, Arguments(L"COM5", std::string(row.wiring) + "\n[protection]\nreversal-pause = 300\nramp = 800\n"));
    HWND main = app.Main();
    if (!WaitForShown(row, row.shows({Braked(1), Braked(1)}, false), "gentle: set up after the search"))
        return;
    const std::size_t started = SamplesOf(in1);
    app.Stick(kForward);
    WaitForShown(row, row.shows(kDriving, false), "gentle: stick forward");
    const std::vector<int> rising = ValuesSince(in1, started);
    Expect(rising.size() >= 3 && std::ranges::is_sorted(rising),
           "gentle: the start rises through the duties between: " + List(rising));
    const std::size_t reversed = SamplesOf(in2);
    const std::size_t runningForward = SamplesOf(in1);
    const DWORD asked = GetTickCount();
    app.Stick(kBack);
    // The board's time trails the wall clock on a busy machine: the pause is timed here.
    if (!Expect(WaitUntil([&] { return SamplesOf(in2) > reversed; }, kPinWaitMs), "gentle: the reversal turns"))
        return;
    Expect(GetTickCount() - asked >= 300, "gentle: the reversal turns once its pause is over");
    WaitForShown(row, row.shows({Backward(173), Backward(173)}, false), "gentle: stick back");
    const auto record = Record();
    const Sample stopped = record.at(in1).at(runningForward);
    const Sample turned = record.at(in2).at(reversed);
    Expect(stopped.value == 0 && turned.micros > stopped.micros, "gentle: the reversal stops output A before it turns");
    const std::vector<int> back = ValuesSince(in2, reversed);
    Expect(back.size() >= 3 && std::ranges::is_sorted(back), "gentle: and rises again once turned: " + List(back));
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    WaitForShown(row, StoppedWhicheverWay(row), "gentle: closed");
}

// StandardFirmata: each wiring walked, then crashed; the first with its protection too. Our
// firmware: each wiring walked with its failsafe's stop.
void OtherDriversRow(const std::wstring& exe, bool ours)
{
    // After a failure the rest would only wait out their deadlines.
    for (const DriverRow& row : kOtherDrivers) {
        WalkWiring(exe, row, ours);
        if (!ours && failures == 0 && &row == &kOtherDrivers[0])
            GentleWiring(exe, row, 5, 6);
        if (!ours && failures == 0)
            CrashWiring(exe, row);
        AskTheBoard("unplug");
        if (failures > 0)
            return;
    }
}

// The battery on A0 through a divider of 3, as the board reads it: its volts and level, low once
// it stays below empty, with one box.
void BatteryRow(const std::wstring& exe)
{
    const std::wstring wiring = InWork(L"battery.conf");
    std::ofstream(dorvane::Utf8(wiring)) << "[A]\ndriver = direction-pwm\ndirection = 12\npwm = 3\nbrake = 9\n\n"
                                            "[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n";
    AskTheBoard("adc A0=2.5");
    BoardApp app(exe, L"--brick board --port COM5 --board-config \"" + wiring + L"\"");
    HWND main = app.Main();
    ExpectBoardLine(app, L"7.49 V, 50%", "the battery's reading");
    AskTheBoard("adc A0=2.1");
    ExpectBoardLine(app, L"6.29 V, 0%: low", "the battery low");
    ExpectText(app.DismissBox().text,
               L"The vehicle's battery is low: 6.29 V, below the 6.60 V the wiring calls empty. Bring the vehicle back "
               L"and charge it.",
               "the box of the battery low");
    AskTheBoard("adc A0=2.0");
    ExpectBoardLine(app, L"6.00 V, 0%: low", "the battery lower still");
    Expect(app.FindBox() == nullptr, "no second box");
    CloseAndExpectStopped(app, main);
}

// A reset mid-drive is brought back to what the stick asks, with no box.
void ResetRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    DriveForward(app);
    ResetTheBoard();
    if (WaitUntil([&] { return !BoardLine(app, L"the board is restarting").empty(); }, kPinWaitMs))
        Picture("windows-reset-1-booting");
    WaitForPins(kDriving, "driving again after the reset");
    WaitUntil([&] { return !BoardLine(app, L"1, last ").empty() && BoardLine(app, L"1, last ").ends_with(L"restored"); });
    Picture("windows-reset-2-restored");
    Expect(app.FindBox() == nullptr, "no box after a reset");
    CloseAndExpectStopped(app, main);
}

// Unplugged and plugged in again under the same name: one box, clear of the
// Board window, that says so once the board is back; back stopped with the
// stick held, the window says so and why, and driving again once the stick is
// let go and pushed.
void ReplugRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    DriveForward(app);
    AskTheBoard("unplug");
    ExpectBoardLine(app, L"reconnecting on port 1 since ", "the lost link");
    HWND box = nullptr;
    if (!Expect(WaitUntil([&] { return (box = app.FindBox()) != nullptr; }, kPinWaitMs), "the box of the lost link"))
        return;
    ExpectText(ReadBox(box).text, kLostBox, "the box of the lost link");
    Picture("windows-replug-1-unplugged");
    RECT boxFrame{};
    RECT boardFrame{};
    RECT overlap{};
    GetWindowRect(box, &boxFrame);
    GetWindowRect(app.Find(kBoardCaption), &boardFrame);
    Expect(!IntersectRect(&overlap, &boxFrame, &boardFrame), "the box stands clear of the Board window");
    AskTheBoard("plug");
    WaitForPins(kStopped, "back, stopped, with the stick held");
    // Back, the loss is old news: the box says what the vehicle does now.
    Expect(WaitUntil([&] { return ReadBox(box).text == kBackBox; }, kPinWaitMs),
           "the box says the board is back: \"" + dorvane::Utf8(ReadBox(box).text) + "\"");
    ExpectBoardLine(app, L"held stopped since ", "the hold");
    Expect(BoardLine(app, L"held stopped since ").ends_with(L": the board is back after a lost link"),
           "the hold's cause: " + dorvane::Utf8(BoardLine(app, L"held stopped since ")));
    Picture("windows-replug-2-back");
    ExpectText(app.DismissBox().text, kBackBox, "the box of the board back");
    ExpectNothingFor(1500, "the held stick drove the board", [] { return LatestPins() == kStopped; });
    app.Stick(kBack);
    WaitForPins(Pins{Backward(173), Backward(173)}, "the stick moved: driving again");
    CloseAndExpectStopped(app, main);
}

// The text of a box's button.
std::wstring ButtonText(HWND box, int id)
{
    return WindowText(GetDlgItem(box, id));
}

// Closed while the link is lost: the box asks, Keep Open goes on trying and
// stops the board once it is back, and closing again then ends the program;
// or Close Anyway ends it at once.
void CloseLostRow(const std::wstring& exe, bool keepOpen)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    DriveForward(app);
    AskTheBoard("unplug");
    ExpectText(app.DismissBox().text, kLostBox, "the box of the lost link");
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    if (!Expect(WaitUntil([&] { return (box = app.FindBox()) != nullptr; }), "closing asks"))
        return;
    ExpectText(ButtonText(box, IDYES), L"Keep Open", "the default button");
    ExpectText(ButtonText(box, IDNO), L"Close Anyway", "the other button");
    const BoxContent asked = ReadBox(box);
    ExpectText(asked.caption, kAppTitle, "box caption");
    Expect(asked.text.find(dorvane::Wide(dorvane::kCloseAnywayQuestion)) != std::wstring::npos,
           "the box asks: \"" + dorvane::Utf8(asked.text) + "\"");
    PostMessageW(box, WM_COMMAND, keepOpen ? IDYES : IDNO, 0);
    if (!keepOpen) {
        ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
        return;
    }
    Expect(WaitUntil([&] { return !IsWindow(box); }) && app.Running(), "kept open");
    AskTheBoard("plug");
    WaitForPins(kStopped, "back, stopped");
    CloseAndExpectStopped(app, main);
}

// Three restarts within 10 s: every PWM 0 and one box.
void RestartLoopRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    DriveForward(app);
    const DWORD start = GetTickCount();
    ResetTheBoard();
    WaitForPins(kDriving, "driving again after the first reset");
    ResetTheBoard();
    WaitForPins(kDriving, "driving again after the second reset");
    ResetTheBoard();
    if (GetTickCount() - start >= 10000) {
        skipped = "the emulated board started over too slowly for three restarts within 10 s";
        PostMessageW(main, WM_CLOSE, 0, 0);
        app.WaitForExit();
        return;
    }
    if (WaitUntil([&] { return app.FindBox() != nullptr && !BoardLine(app, L"held stopped since ").empty(); },
                  kPinWaitMs))
        Picture("windows-restart-loop-1-held");
    ExpectText(app.DismissBox().text, kRestartLoopBox, "the restart loop's box");
    WaitForPins(kStopped, "stopped after the third restart");
    ExpectBoardLine(app, L"3, last ", "the restarts");
    Expect(BoardLine(app, L"3, last ").ends_with(L": motors stopped"), "the restarts say the motors are held stopped");
    ExpectBoardLine(app, L"held stopped since ", "the hold");
    Expect(BoardLine(app, L"held stopped since ").ends_with(L": the board restarts again and again"), "the hold's cause");
    ExpectNothingFor(1000, "a second box", [&] { return app.FindBox() == nullptr; });
    CloseAndExpectStopped(app, main);
}

// The session ends while driving with a button's pin high: the board is stopped.
void SessionEndRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    app.Stick(kForward, 1);
    WaitForPin(kButton1Pin, 1, "button 1 pressed");
    WaitForPins(kDriving, "stick forward");
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, kWaitMs, &answer);
    Expect(answer != 0, "the program agrees to the session's end");
    SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, kWaitMs, &answer);
    app.WaitForExit();
    ExpectAllStopped("after the session's end");
}

// A suspend stops every output and button pin; the stick held drives nothing
// until it changes.
void SuspendRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    HWND main = Start(app);
    app.Stick(kForward, 1);
    WaitForPin(kButton1Pin, 1, "button 1 pressed");
    WaitForPins(kDriving, "stick forward");
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(main, WM_POWERBROADCAST, PBT_APMSUSPEND, 0, SMTO_BLOCK, kWaitMs, &answer);
    WaitForPins(kStopped, "stopped for the suspend");
    WaitForPin(kButton1Pin, 0, "button 1's pin low for the suspend");
    SendMessageTimeoutW(main, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, SMTO_BLOCK, kWaitMs, &answer);
    ExpectBoardLine(app, L"held stopped since ", "the hold");
    Expect(BoardLine(app, L"held stopped since ").ends_with(L": the computer went to sleep"), "the hold's cause");
    Picture("windows-suspend-1-held");
    ExpectNothingFor(1500, "the stick held through the resume drove the board", [] { return LatestPins() == kStopped; });
    app.Stick(kBack);
    WaitForPins(Pins{Backward(173), Backward(173)}, "the stick moved: driving again");
    CloseAndExpectStopped(app, main);
}

// A fault nothing catches, in a thread of the program's: the filter stops the board.
void CrashRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L"COM5"));
    Start(app);
    app.Stick(kForward, 1);
    WaitForPin(kButton1Pin, 1, "button 1 pressed");
    WaitForPins(kDriving, "stick forward");
    // A thread that starts at address 0 faults at its first instruction.
    HANDLE thread = CreateRemoteThread(app.process(), nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (!Expect(thread != nullptr, "a faulting thread in the program"))
        return;
    CloseHandle(thread);
    // The process is held at the fault by the system's debugger, if at all, with
    // nothing of the program left running but the filter.
    ExpectAllStopped("after the crash");
}

// Without --port the ports are the COM ports Windows lists, which is where the board is.
void ListedRow(const std::wstring& exe)
{
    BoardApp app(exe, Arguments(L""));
    HWND main = Start(app);
    DriveForward(app);
    CloseAndExpectStopped(app, main);
}

// Closed from the Board window while the first search waits on a port that
// never answers: the windows answer meanwhile, and the program ends without
// trying the next port.
void SearchCloseRow(const std::wstring& exe, const std::wstring& ports)
{
    BoardApp app(exe, Arguments(ports));
    HWND board = nullptr;
    Expect(WaitUntil([&] { return (board = app.Find(kBoardCaption)) && IsWindowVisible(board); }),
           "the Board window shows the search");
    const std::wstring log = InWork(L"listener.log");
    Expect(WaitUntil([&] { return ReadText(log).find("accept 1") != std::string::npos; }),
           "the search connected to port 1");
    Expect(WaitUntil([&] { return ChildWithText(board, dorvane::Wide("searching ports 1 to 4\u2026")) != nullptr; }),
           "the Board window says the search runs");
    DWORD_PTR answer = 0;
    Expect(SendMessageTimeoutW(board, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &answer) != 0,
           "the Board window answers while the search waits");
    Expect(app.Find(kCaption.c_str()) == nullptr || !IsWindowVisible(app.Find(kCaption.c_str())),
           "the main window waits for the search");
    PostMessageW(board, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    Expect(ReadText(log).find("accept 2") == std::string::npos, "the closed search never tried port 2");
}

struct CommandLineRow {
    std::wstring arguments;
    DWORD exitCode;
    std::wstring textHas;
    bool icon;
};

// Help, the version and bad arguments end the program with a box; no window appears.
void CommandLineRows(const std::wstring& exe, const std::string& row)
{
    const std::map<std::string, CommandLineRow> rows = {
        {"help", {L"--help", 0, L"--brick <kind>", true}},
        {"version", {L"--version", 0, L"1.0.0", true}},
        {"unknown_brick", {L"--brick bogus", 2, L"bogus", true}},
        {"port_without_board", {L"--port COM5", 2, L"--brick board", true}},
        {"too_many_ports", {L"--brick board --port COM5 --port COM6 --port COM7 --port COM8 --port COM9", 2, L"--port",
                            true}},
        {"bad_wiring", {L"--brick board --board-config \"" + InWork(L"bad.conf") + L"\"", 2, L"bad.conf", true}},
    };
    std::ofstream(dorvane::Utf8(InWork(L"bad.conf"))) << "[A]\ndriver = warp\n";
    const CommandLineRow& expected = rows.at(row);
    BoardApp app(exe, expected.arguments);
    const BoxContent box = app.DismissBox();
    ExpectText(box.caption, kAppTitle, "box caption");
    Expect(box.text.find(expected.textHas) != std::wstring::npos,
           "the box says \"" + dorvane::Utf8(expected.textHas) + "\": \"" + dorvane::Utf8(box.text) + "\"");
    if (row == "help") {
        // Laid out for the box, which wraps every line to its own width: an
        // option's names, then its description whole, never columns for it to break.
        Expect(box.text.find(L"\n--baud <rate>\nThe serial devices' rate, for the board brick (default 57600).\n") !=
                   std::wstring::npos,
               "an option's description whole under its names: \"" + dorvane::Utf8(box.text) + "\"");
        Expect(box.text.find(L"\n ") == std::wstring::npos, "no line of the help is indented as a column");
    }
    ExpectEqual(app.WaitForExit(), expected.exitCode, "exit code");
    Expect(app.Find(kCaption.c_str()) == nullptr, "no window");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::printf("usage: board_driver <exe> <work folder> <row> [port]\n");
        return 2;
    }
    const std::wstring exe = WinePath(argv[1]);
    work = WinePath(argv[2]);
    const std::string row = dorvane::Utf8(argv[3]);
    const std::wstring port = argc > 4 ? argv[4] : L"COM5";
    const std::map<std::string, std::function<void()>> rows = {
        {"drive", [&] { DriveRow(exe, port); }},
        {"failsafe", [&] { FailsafeRow(exe); }},
        {"drivers", [&] { OtherDriversRow(exe, false); }},
        {"drivers_failsafe", [&] { OtherDriversRow(exe, true); }},
        {"battery", [&] { BatteryRow(exe); }},
        {"reset", [&] { ResetRow(exe); }},
        {"replug", [&] { ReplugRow(exe); }},
        {"restart_loop", [&] { RestartLoopRow(exe); }},
        {"session_end", [&] { SessionEndRow(exe); }},
        {"suspend", [&] { SuspendRow(exe); }},
        {"crash", [&] { CrashRow(exe); }},
        {"listed", [&] { ListedRow(exe); }},
        {"search_close", [&] { SearchCloseRow(exe, port); }},
        {"close_lost_keep_open", [&] { CloseLostRow(exe, true); }},
        {"close_lost_close_anyway", [&] { CloseLostRow(exe, false); }},
    };
    if (const auto found = rows.find(row); found != rows.end())
        found->second();
    else
        CommandLineRows(exe, row);
    if (!skipped.empty() && failures == 0) {
        std::printf("SKIPPED: %s\n", skipped.c_str());
        return 77;
    }
    std::printf("board %s: %s\n", row.c_str(), failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
