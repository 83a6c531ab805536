// Runs DorvaneJoystick.exe under Wine, works its window by messages the way
// the user and the system would, and checks what reached the stand-in control.
//   window_driver <exe> <scenario> [row]
// Host paths (/...) are taken as Wine's Z: drive.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/WindowTable.h"
#include "windows/com/ComSupport.h"
#include "tests/support/RadioArrowKeys.h"
#include "tests/windows/DriverSupport.h"

namespace {

using namespace dorvane::testing::driver;

// Call lines as the stand-in logs them.
std::string Put(int port)
{
    return "ComPortNo(1) PROPERTYPUT lcid=0 named=DISPID_PROPERTYPUT [I4 " + std::to_string(port) + "]";
}
std::string OpenLink()
{
    return "OpenLink(22) METHOD lcid=0 []";
}
std::string CloseLink()
{
    return "CloseLink(85) METHOD lcid=0 []";
}
std::string Power(const std::string& list, int level)
{
    return "MotorsPower(21) METHOD lcid=0 [BSTR " + list + ", I2 2, I2 " + std::to_string(level) + "]";
}
std::string Motors(const char* member, int id, const std::string& list)
{
    return std::string(member) + "(" + std::to_string(id) + ") METHOD lcid=0 [BSTR " + list + "]";
}
std::string Button(int button)
{
    return "ButtonAction(14) METHOD lcid=0 [I2 " + std::to_string(button) + "]";
}

// The calls of a search that ends at `answeringPort`. For 3 the result is six lines, a put and an
// open for ports 1, 2 and 3. For 0 no port matches and all eight lines for ports 1 to 4 are
// returned.
std::vector<std::string> PortSearch(int answeringPort)
{
    std::vector<std::string> calls;
    for (int port = 1; port <= 4; ++port) {
        calls.push_back(Put(port));
        calls.push_back(OpenLink());
        // The break comes after both pushes because the answering port is itself set and opened
        // before the search can end.
        if (port == answeringPort)
            break;
    }
    return calls;
}

// Start-up with the brick on port 1 and the stored defaults.
std::vector<std::string> StartupCalls()
{
    auto calls = PortSearch(1);
    calls.push_back(Power("02", 4));
    return calls;
}

#pragma pack(push, 2)
// One entry of an icon group as it lies in the resource, 14 bytes long. Without the packing of 2
// the DWORD member would round the size up to 16, and the second and later entries would be read
// from the wrong place.
struct IconDirectoryEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
// The header takes 6 bytes and the entries follow directly. With default alignment they would be
// looked for at offset 8.
struct IconDirectory {
    WORD reserved;
    WORD type;
    WORD count;
    // Declared with one element but as long as `count` says; the loop in HasMainIcon reads on into
    // the resource behind it.
    IconDirectoryEntry entries[1];
};
#pragma pack(pop)

// The title bar's icon is the class icon, which another process cannot read
// under Wine; look at the resource it is loaded from.
bool HasMainIcon(const std::wstring& exe)
{
    // Mapped as data, so none of the program's code runs here. A failure at any step leaves a null
    // pointer that passes down the chain to `directory`; the loop then does not run and the answer
    // is false.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC resource = module ? FindResourceW(module, L"MAINICON", RT_GROUP_ICON) : nullptr;
    const auto* directory = resource ? static_cast<const IconDirectory*>(LockResource(LoadResource(module, resource)))
                                     : nullptr;
    bool found = false;
    for (WORD i = 0; directory && i < directory->count; ++i) {
        const IconDirectoryEntry& entry = directory->entries[i];
        // Sixteen colours may be given as a colour count of 16 or as 4 bits per pixel, since 2 to
        // the power of 4 is 16. Either is accepted.
        found = found || (entry.width == 32 && entry.height == 32 && (entry.colours == 16 || entry.bitCount == 4));
    }
    // Released after the loop because `directory` points into the mapped module.
    if (module)
        FreeLibrary(module);
    return found;
}

// One run of the program with a fresh stand-in log.
class App {
public:
    using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

    // Starts the program with `environment` added to the driver's own. The variables are set in
    // this process, inherited by the child because CreateProcessW gets no environment block, and
    // then removed, so that the next App does not inherit them. They are removed and not restored:
    // a value the driver itself was started with under one of these names is gone afterwards.
    App(const std::wstring& exe, Environment environment, WORD showCommand = SW_SHOWNORMAL,
        const std::wstring& arguments = {})
    {
        static int runs = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps drivers running side by side apart, and the counter keeps the runs
        // within one driver apart.
        log_ = std::wstring(temp) + L"dorvane-standin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++runs) + L".log";
        DeleteFileW(log_.c_str());
        environment.emplace_back(L"STANDIN_LOG", log_);

        for (const auto& [name, value] : environment)
            SetEnvironmentVariableW(name.c_str(), value.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Without this flag wShowWindow is ignored, and MinimisedScenario would get an ordinary
        // start.
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = showCommand;
        // The quotes keep a path with spaces together as the first argument. The text is held in a
        // string of its own because CreateProcessW may write to the buffer it is given.
        std::wstring commandLine = L"\"" + exe + L"\"";
        if (!arguments.empty())
            commandLine += L" " + arguments;
        if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            Fail("cannot start " + dorvane::Utf8(exe));
            // Null handles mark a program that never started. The destructor then has nothing to
            // end or close, and WaitForExit reports a failure of its own.
            process_ = {};
        }
        for (const auto& [name, value] : environment)
            SetEnvironmentVariableW(name.c_str(), nullptr);
    }

    // Ends a program that is still running, as after WindowScenario and StartupScenario, which do
    // not close the window themselves. The handles are closed in either case.
    ~App()
    {
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        DeleteFileW(log_.c_str());
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Reads the whole file anew at each call, so a caller sees what has been logged up to now.
    // Before the control has written anything there may be no file, and the result is empty.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::ifstream file(dorvane::Utf8(log_));
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    // The calls through IDispatch, without the hosting calls.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        for (const auto& line : Log()) {
            // Five characters is the length of "call ". Lines that start otherwise, such as "host
            // Close" or "coerced [...]", are passed over.
            if (line.rfind("call ", 0) == 0)
                calls.push_back(line.substr(5));
        }
        return calls;
    }

    // Waits for at least `count` calls and returns false when the deadline passes, without
    // counting a failure. Step relies on this: it ignores the answer and lets the comparison show
    // which calls are absent.
    bool WaitForCalls(std::size_t count)
    {
        return WaitUntil([&] { return Calls().size() >= count; });
    }

    // Matches the exact caption and does not ask whether the window is visible, so it serves both
    // for waiting until the window exists and for checking that none was made.
    HWND FindMain() const
    {
        return FindTopLevel([](HWND window) { return WindowText(window) == kCaption; });
    }

    HWND Main()
    {
        HWND main = nullptr;
        // The lambda stores the handle as it looks, so `main` holds the last window found. After a
        // timeout it is null, or a window that exists but is not shown.
        if (!WaitUntil([&] { return (main = FindMain()) && IsWindowVisible(main); }))
            Fail("the window did not appear");
        return main;
    }

    // #32770 is the window class of Win32 dialogs, message boxes included. Hidden ones are passed
    // over, so a box is not read before it is on screen.
    HWND FindBox() const
    {
        return FindTopLevel(
            [](HWND window) { return ClassName(window) == L"#32770" && IsWindowVisible(window); });
    }

    // Waits for a message box, reads it, and presses OK.
    BoxContent DismissBox(RECT* where = nullptr)
    {
        HWND box = nullptr;
        if (!WaitUntil([&] { return (box = FindBox()) != nullptr; })) {
            Fail("no message box appeared");
            // The empty content makes the caller's own checks of text and caption fail too.
            return {};
        }
        // The texts and the rectangle must be read before OK is pressed, since the window is gone
        // afterwards.
        const BoxContent content = ReadBox(box);
        if (where)
            GetWindowRect(box, where);
        // This is the message the OK button would send to the box. Waiting until the window is
        // destroyed lets a scenario call DismissBox twice in a row without reading the same box
        // again.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (!WaitUntil([&] { return !IsWindow(box); }))
            Fail("the message box did not close");
        return content;
    }

    // Every run without a joystick shows this once polling starts.
    void DismissJoystickMissing(RECT* where = nullptr)
    {
        // With a scripted joystick this box comes up after the last reading. Waiting for it
        // therefore also waits until the whole script has been played, and the scenarios compare
        // the calls after it.
        const BoxContent box = DismissBox(where);
        ExpectText(box.text, kJoystickMissing, "joystick box text");
        ExpectText(box.caption, kAppTitle, "joystick box caption");
        Expect(!box.icon, "the joystick box has no icon");
    }

    bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // On a timeout the result is STILL_ACTIVE, 259, which equals none of the expected exit codes,
    // so the caller's comparison fails as well.
    DWORD WaitForExit()
    {
        if (WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0) {
            Fail("the program did not end");
            return STILL_ACTIVE;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    // EnumWindows hands its callback one pointer-sized value, so the process to look in, the test
    // to apply and the place for the result travel together in this struct. `match` is a plain
    // function pointer, which is why the lambdas given to FindTopLevel capture nothing.
    struct Search {
        DWORD process;
        bool (*match)(HWND);
        HWND found;
    };

    static BOOL CALLBACK Visit(HWND window, LPARAM parameter)
    {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // The process is compared first because the desktop may hold windows of other programs
        // with the same class or caption. TRUE asks for the next window, and FALSE ends the
        // enumeration at the first match.
        if (owner != search->process || !search->match(window))
            return TRUE;
        search->found = window;
        return FALSE;
    }

    HWND FindTopLevel(bool (*match)(HWND)) const
    {
        // A local is enough, as EnumWindows does not return before the enumeration is over.
        Search search{process_.dwProcessId, match, nullptr};
        EnumWindows(&App::Visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::wstring log_;
    // Owns the process and thread handles until the destructor closes them; all zero when the
    // program could not be started.
    PROCESS_INFORMATION process_{};
};

// What the window table leaves to the Win32 window: each control's class, its
// button kind and whether it starts checked.
struct Win32Control {
    const wchar_t* className;
    LONG buttonType;
    bool checked;
};

// Marks a control that is not a button. Zero would not do, because BS_PUSHBUTTON is 0, and a style
// masked with BS_TYPEMASK cannot come out as -1.
constexpr LONG kNoButton = -1;
// Keyed by the names in kWindowTable. WindowScenario looks each of them up with at(), which throws
// when a name is absent, so a control added to the table needs a row here.
const std::map<std::string, Win32Control> kWin32Controls = {
    {"GroupBox1", {L"Button", BS_GROUPBOX, false}},
    {"LMotorA", {L"Button", BS_AUTORADIOBUTTON, true}},
    {"LMotorB", {L"Button", BS_AUTORADIOBUTTON, false}},
    {"LMotorC", {L"Button", BS_AUTORADIOBUTTON, false}},
    {"LReversed", {L"Button", BS_AUTOCHECKBOX, false}},
    {"GroupBox2", {L"Button", BS_GROUPBOX, false}},
    {"RMotorA", {L"Button", BS_AUTORADIOBUTTON, false}},
    {"RMotorB", {L"Button", BS_AUTORADIOBUTTON, false}},
    {"RMotorC", {L"Button", BS_AUTORADIOBUTTON, true}},
    {"RReversed", {L"Button", BS_AUTOCHECKBOX, false}},
    {"GroupBox3", {L"Button", BS_GROUPBOX, false}},
    {"SpeedBar", {TRACKBAR_CLASSW, kNoButton, false}},
};

// GetFocus answers for the calling thread's queue, so the focus of the program's window has to be
// asked of its thread. `cbSize` must be set for the call to succeed; on failure, or with no focus,
// the result is null.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// Runs one action and checks the calls it made, waiting for as many as expected.
void Step(App& app, const std::string& what, const std::function<void()>& action,
          const std::vector<std::string>& expected)
{
    // The count taken beforehand separates the action's calls from earlier ones. With nothing
    // expected, the wait below returns at once and catches what was logged before the action
    // returned. Such steps must therefore use SendMessage, which comes back after the handler has
    // run.
    const std::size_t before = app.Calls().size();
    action();
    app.WaitForCalls(before + expected.size());
    const auto calls = app.Calls();
    // Takes the calls up to the end of the log, not just as many as expected, so that a surplus
    // call fails the step.
    ExpectCalls({calls.begin() + static_cast<long>(before), calls.end()}, expected, what);
}

void StartNormally(App& app)
{
    // The calls may be compared only once the joystick box has been up: polling starts after the
    // show handler, and by then the port search and the first power command are in the log.
    app.Main();
    app.DismissJoystickMissing();
    ExpectCalls(app.Calls(), StartupCalls(), "start-up");
}

// Geometry, captions, defaults and keyboard navigation of the window table.
void WindowScenario(const std::wstring& exe, const std::string&)
{
    App app(exe, {});
    HWND main = app.Main();
    RECT box{};
    app.DismissJoystickMissing(&box);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Compares the middle of the box with the middle of the work area. The tolerance of two pixels
    // below leaves room for the rounding of odd sizes.
    const POINT offCentre{(box.left + box.right) / 2 - (work.left + work.right) / 2,
                          (box.top + box.bottom) / 2 - (work.top + work.bottom) / 2};
    Expect(std::abs(offCentre.x) <= 2 && std::abs(offCentre.y) <= 2,
           "the joystick box is centred on the screen (off by " + std::to_string(offCentre.x) + ", " +
               std::to_string(offCentre.y) + ")");

    RECT frame{};
    GetWindowRect(main, &frame);
    // ExpectEqual takes both values as one type, hence the braces that turn the table's numbers
    // into LONG here and below.
    ExpectEqual(frame.left, LONG{dorvane::kFormLeft}, "window left");
    ExpectEqual(frame.top, LONG{dorvane::kFormTop}, "window top");
    RECT client{};
    GetClientRect(main, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and the height.
    ExpectEqual(client.right, LONG{dorvane::kFormClientWidth}, "client width");
    ExpectEqual(client.bottom, LONG{dorvane::kFormClientHeight}, "client height");
    const LONG style = GetWindowLongW(main, GWL_STYLE);
    // WS_CAPTION consists of two bits, one of them WS_BORDER. A test for non-zero would pass for a
    // window with a border and no title bar, so the full value is compared.
    Expect((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU), "caption and system menu");
    Expect(!(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)), "fixed border, no minimise or maximise box");
    Expect(HasMainIcon(exe), "the exe carries MAINICON, 32 x 32 in 16 colours");

    // Components pairs children with table rows by position, so these checks also hold the
    // creation order to the table's order. A child that is absent comes out as a null handle, and
    // the checks on it fail.
    auto components = Components(main);
    for (const dorvane::StoredControl& control : dorvane::kWindowTable) {
        HWND child = components[control.Name];
        const std::string name = control.Name;
        const Win32Control& expected = kWin32Controls.at(name);
        ExpectText(ClassName(child), expected.className, name + " class");
        ExpectText(WindowText(child), dorvane::Wide(control.Caption), name + " caption");
        RECT bounds{};
        GetWindowRect(child, &bounds);
        // GetWindowRect gives screen coordinates. Passing the rectangle as two points moves both
        // of its corners into the client area of the form, where the stored bounds are measured.
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&bounds), 2);
        const dorvane::StoredRect stored = dorvane::BoundsInForm(control);
        ExpectEqual(bounds.left, LONG{stored.Left}, name + " left");
        ExpectEqual(bounds.top, LONG{stored.Top}, name + " top");
        ExpectEqual(bounds.right - bounds.left, LONG{stored.Width}, name + " width");
        ExpectEqual(bounds.bottom - bounds.top, LONG{stored.Height}, name + " height");
        if (expected.buttonType != kNoButton) {
            ExpectEqual(GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK, expected.buttonType, name + " kind");
            ExpectEqual(SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED, expected.checked, name + " checked");
        }
    }

    HWND speedBar = components["SpeedBar"];
    ExpectEqual(SendMessageW(speedBar, TBM_GETRANGEMIN, 0, 0), LRESULT{0}, "SpeedBar minimum");
    ExpectEqual(SendMessageW(speedBar, TBM_GETRANGEMAX, 0, 0), LRESULT{7}, "SpeedBar maximum");
    ExpectEqual(SendMessageW(speedBar, TBM_GETPOS, 0, 0), LRESULT{4}, "SpeedBar position");
    ExpectEqual(SendMessageW(speedBar, TBM_GETLINESIZE, 0, 0), LRESULT{1}, "SpeedBar line step");
    ExpectEqual(SendMessageW(speedBar, TBM_GETPAGESIZE, 0, 0), LRESULT{2}, "SpeedBar page step");
    // The positions 0 to 7 make eight tick marks, the two at the ends included.
    ExpectEqual(SendMessageW(speedBar, TBM_GETNUMTICS, 0, 0), LRESULT{8}, "SpeedBar tick marks");
    const LONG barStyle = GetWindowLongW(speedBar, GWL_STYLE);
    // TBS_BOTTOM is the absence of TBS_TOP and TBS_BOTH.
    Expect((barStyle & TBS_AUTOTICKS) && !(barStyle & (TBS_VERT | TBS_TOP | TBS_BOTH | TBS_ENABLESELRANGE)),
           "SpeedBar horizontal, ticks below, no selection range");

    // Tab goes through the tab stops in table order, entering each radio group at its checked button.
    const std::vector<std::string> tabOrder = {"LMotorA", "LReversed", "RMotorC", "RReversed", "SpeedBar", "LMotorA"};
    // Expect hands back its condition, so the walk is left out when the first focus is wrong,
    // where every later step would fail for the same reason.
    if (Expect(WaitUntil([&] { return FocusOf(main) == components["LMotorA"]; }), "LMotorA has the focus at start")) {
        for (std::size_t i = 1; i < tabOrder.size(); ++i) {
            HWND from = components[tabOrder[i - 1]];
            // Posted, so that the key passes through the program's message loop, where dialog
            // navigation takes place. A sent message would go straight to the control's window
            // procedure and bypass it.
            PostMessageW(from, WM_KEYDOWN, VK_TAB, 0);
            // The two top bits say that the key was down before and is now being released, as in a
            // real WM_KEYUP.
            PostMessageW(from, WM_KEYUP, VK_TAB, 0xC0000000);
            Expect(WaitUntil([&] { return FocusOf(main) == components[tabOrder[i]]; }),
                   "Tab from " + tabOrder[i - 1] + " reaches " + tabOrder[i]);
        }
    }

    Expect(app.FindBox() == nullptr, "the joystick box is shown once");
    ExpectCalls(app.Calls(), StartupCalls(), "no command after the joystick was found missing");
}

// One row of the start-up table. An empty `error` means that no error report is expected.
struct StartupRow {
    App::Environment environment;
    std::vector<std::string> calls;
    std::wstring error;
};

// The port search and the first power command, and how the control is hosted.
void StartupScenario(const std::wstring& exe, const std::string& row)
{
    // Port 0 stands for a brick that answers nowhere. The power command is expected even then,
    // after all eight calls of the search.
    auto search = [](int port) {
        auto calls = PortSearch(port);
        calls.push_back(Power("02", 4));
        return calls;
    };
    const std::map<std::string, StartupRow> rows = {
        {"port3", {{{L"STANDIN_OPEN_PORT", L"3"}}, search(3), L""}},
        {"noport", {{{L"STANDIN_OPEN_PORT", L"0"}}, search(0), L""}},
        {"port2_as_integer", {{{L"STANDIN_OPEN_PORT", L"2"}, {L"STANDIN_RESULT", L"I4"}}, search(2), L""}},
        // An error ends the search: no further port, no power command, and polling still starts.
        {"openlink_fails",
         {{{L"STANDIN_FAIL", L"OpenLink"}, {L"STANDIN_FAIL_TEXT", L"The port cannot be opened."}},
          {Put(1), OpenLink()},
          L"The port cannot be opened."}},
    };
    // A row name that is not in the table makes at() throw and ends the driver.
    const StartupRow& expected = rows.at(row);

    App app(exe, expected.environment);
    // The error report has to be dismissed ahead of the joystick box, since DismissBox takes
    // whichever box of the program it finds.
    if (!expected.error.empty()) {
        const BoxContent box = app.DismissBox();
        ExpectText(box.text, expected.error, "error report text");
        ExpectText(box.caption, kAppTitle, "error report caption");
        Expect(box.icon, "the error report shows an icon");
    }
    app.Main();
    app.DismissJoystickMissing();
    ExpectCalls(app.Calls(), expected.calls, "start-up calls");

    if (row == "port3") {
        // Hosted as a container does, before the first call.
        auto log = app.Log();
        // Resizing straight to five would pad a shorter log with empty lines. The minimum leaves
        // it as it is, and the comparison then shows what was really logged.
        log.resize(std::min<std::size_t>(log.size(), 5));
        ExpectCalls(log,
                    {"host OLE initialised", "host SetClientSite site",
                     "host Load 00 00 01 00 B9 03 00 00 69 03 00 00 00 00 00 00 02 00 01 00 00 00 61 00",
                     "host SetExtent 1 953x873", "call " + Put(1)},
                    "hosting");
    }
}

// What each settings control sends, as on the Linux build.
void SettingsScenario(const std::wstring& exe, const std::string&)
{
    App app(exe, {});
    HWND main = app.Main();
    app.DismissJoystickMissing();
    auto c = Components(main);

    auto step = [&](const std::string& what, const std::function<void()>& action,
                    const std::vector<std::string>& expected) { Step(app, what, action, expected); };
    // The click is sent, so its handler has finished when the action returns, which the steps that
    // expect no call depend on. `name` is captured by value because the inner lambda outlives the
    // parameter.
    auto click = [&](const char* name) { return [&, name] { SendMessageW(c[name], BM_CLICK, 0, 0); }; };
    // Sent straight to the slider, because here the trackbar's own key handling is under test and
    // not the dialog navigation in the message loop.
    auto key = [&](WORD vk) {
        return [&, vk] {
            SendMessageW(c["SpeedBar"], WM_KEYDOWN, vk, 0);
            SendMessageW(c["SpeedBar"], WM_KEYUP, vk, 0xC0000000);
        };
    };
    // TBM_SETPOS moves the thumb but notifies nobody, so the WM_HSCROLL that a drag would cause is
    // sent to the parent by hand. The position is set first because a handler may read it from the
    // slider and not from the message.
    auto scroll = [&](WORD code, int position) {
        SendMessageW(c["SpeedBar"], TBM_SETPOS, TRUE, position);
        SendMessageW(main, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(c["SpeedBar"]));
    };

    // A radio button sends the power for its own motor alone, here digit 1 for B, at the slider's
    // level of 4. The slider steps further down send both motors: with left B and right A chosen,
    // the list is "10".
    step("select left B", click("LMotorB"), {Power("1", 4)});
    step("click the checked left B", click("LMotorB"), {});
    step("tick left Reversed", click("LReversed"), {});
    Expect(SendMessageW(c["LReversed"], BM_GETCHECK, 0, 0) == BST_CHECKED, "LReversed ticked");
    step("untick left Reversed", click("LReversed"), {});
    step("select right A", click("RMotorA"), {Power("0", 4)});

    // The trackbar's own keyboard handling: one notification for the step, one that ends it.
    step("Right arrow on the slider", key(VK_RIGHT), {Power("10", 5), Power("10", 5)});
    // The page step is 2, so Page Down goes from 5 to 7 and Page Up later from 7 to 5. Home and
    // End go to the ends of the range, 0 and 7. These steps build on each other, and changing
    // their order changes the expected levels.
    step("Page Down on the slider", key(VK_NEXT), {Power("10", 7), Power("10", 7)});
    step("Home on the slider", key(VK_HOME), {Power("10", 0), Power("10", 0)});
    step("End on the slider", key(VK_END), {Power("10", 7), Power("10", 7)});
    step("Page Up on the slider", key(VK_PRIOR), {Power("10", 5), Power("10", 5)});
    step("Left arrow on the slider", key(VK_LEFT), {Power("10", 4), Power("10", 4)});
    // A drag from 4 to 6 as the trackbar reports it; a repeated position is sent again.
    step("drag the slider to 6",
         [&] {
             // Five notifications give five power commands, at levels 5, 6, 6, 6 and 6. The
             // program is expected to send one for each, whether or not the level has changed.
             scroll(TB_THUMBTRACK, 5);
             scroll(TB_THUMBTRACK, 6);
             scroll(TB_THUMBTRACK, 6);
             scroll(TB_THUMBPOSITION, 6);
             scroll(TB_ENDTRACK, 6);
         },
         {Power("10", 5), Power("10", 6), Power("10", 6), Power("10", 6), Power("10", 6)});

    step("close", [&] { PostMessageW(main, WM_CLOSE, 0, 0); }, {CloseLink()});
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
}

// Closing the window, a close the link refuses, and the end of the session.
void CloseScenario(const std::wstring& exe, const std::string& row)
{
    const bool closeFails = row == "closelink_fails";
    App::Environment environment;
    if (closeFails) {
        // A limit of one makes the first CloseLink fail and the second succeed, so the same window
        // can be closed after the refusal.
        environment = {{L"STANDIN_FAIL", L"CloseLink"},
                       {L"STANDIN_FAIL_TIMES", L"1"},
                       {L"STANDIN_FAIL_TEXT", L"The link to the brick is busy."}};
    }
    App app(exe, environment);
    HWND main = app.Main();
    StartNormally(app);
    // Start-up calls are counted once here, and the lambda below returns what came after them.
    const std::size_t startCalls = app.Calls().size();
    auto callsAfterStart = [&] {
        const auto calls = app.Calls();
        return std::vector<std::string>(calls.begin() + static_cast<long>(startCalls), calls.end());
    };

    if (row == "session_end") {
        // A non-zero answer agrees to the end of the session. WM_ENDSESSION with TRUE then says
        // that it is really ending, and the program is expected to exit with code 0 without a
        // CloseLink.
        Expect(SendMessageW(main, WM_QUERYENDSESSION, 0, 0) != 0, "the session may end");
        PostMessageW(main, WM_ENDSESSION, TRUE, 0);
        ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
        ExpectCalls(callsAfterStart(), {}, "the end of the session closes no link");
        return;
    }

    auto close = [&] {
        // SC_CLOSE is what the Close entry of the system menu sends. By default Windows turns it
        // into WM_CLOSE, so both ways should lead to the same calls.
        if (row == "system_menu")
            PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            PostMessageW(main, WM_CLOSE, 0, 0);
    };
    close();
    if (closeFails) {
        const BoxContent box = app.DismissBox();
        ExpectText(box.text, L"The link to the brick is busy.", "error report text");
        ExpectText(box.caption, kAppTitle, "error report caption");
        Expect(box.icon, "the error report shows an icon");
        // Checked after the report is dismissed: a refused close must leave both the process and
        // its window in place.
        Expect(app.Running() && IsWindowVisible(main), "the window stays open");
        ExpectCalls(callsAfterStart(), {CloseLink()}, "the refused close");
        close();
    }
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
    ExpectCalls(callsAfterStart(), closeFails ? std::vector{CloseLink(), CloseLink()} : std::vector{CloseLink()},
                "closing");
    // The container lets go of the control as the program ends.
    auto log = app.Log();
    // Keeps the last two lines. The minimum stops the iterator from going before the beginning
    // when the log is shorter than that.
    log.erase(log.begin(), log.end() - std::min<std::ptrdiff_t>(std::ssize(log), 2));
    ExpectCalls(log, {"host Close", "host SetClientSite none"}, "releasing the control");
}

// A brick error in a handler is reported with the control's text, or the
// system's text for the code, and the program goes on.
void ErrorScenario(const std::wstring& exe, const std::string& row)
{
    constexpr wchar_t kText[] = L"The brick does not answer.";
    constexpr HRESULT kCode = E_ACCESSDENIED;
    // No limit on the number of failures is given, so both the power command at start-up and the
    // one after the radio click fail. Without STANDIN_FAIL_HOW the text arrives directly in the
    // exception's description.
    App::Environment environment = {{L"STANDIN_FAIL", L"MotorsPower"}, {L"STANDIN_FAIL_TEXT", kText}};
    std::wstring expected = kText;
    if (row == "deferred") {
        environment.emplace_back(L"STANDIN_FAIL_HOW", L"deferred");
    } else if (row == "code") {
        wchar_t code[16];
        std::swprintf(code, 16, L"%08lX", static_cast<unsigned long>(kCode));
        environment.emplace_back(L"STANDIN_FAIL_HOW", L"code");
        environment.emplace_back(L"STANDIN_FAIL_CODE", code);
        wchar_t* buffer = nullptr;
        // The expected text is asked of the system and not written out, as its wording depends on
        // the system and its language. The call allocates the buffer, which LocalFree releases
        // below; if it fails, the buffer stays null and the text empty, which the check below
        // reports.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(kCode), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        expected = buffer ? buffer : L"";
        LocalFree(buffer);
        // System messages usually end in a line break, which the report is expected not to show.
        while (!expected.empty() && (expected.back() == L'\n' || expected.back() == L'\r' || expected.back() == L' '))
            expected.pop_back();
        Expect(!expected.empty(), "the system has a text for the code");
    }
    App app(exe, environment);

    // The first power command fails inside the show handler; the window comes up all the same.
    BoxContent box = app.DismissBox();
    ExpectText(box.text, expected, "report of the failed first power command");
    ExpectText(box.caption, kAppTitle, "error report caption");
    Expect(box.icon, "the error report shows an icon");
    HWND main = app.Main();
    app.DismissJoystickMissing();

    auto c = Components(main);
    // Posted, not sent: the handler puts up a message box and does not return until it is
    // dismissed. SendMessage would wait for that handler, and the driver would never get to
    // dismiss the box.
    PostMessageW(c["LMotorB"], BM_CLICK, 0, 0);
    box = app.DismissBox();
    ExpectText(box.text, expected, "report of the failed radio handler");
    Expect(SendMessageW(c["LMotorB"], BM_GETCHECK, 0, 0) == BST_CHECKED, "the button stays checked");

    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "the program went on and closes normally");
    // Failed commands are in the log like the others, so the list looks like that of a run without
    // errors.
    auto expectedCalls = StartupCalls();
    expectedCalls.push_back(Power("1", 4));
    expectedCalls.push_back(CloseLink());
    ExpectCalls(app.Calls(), expectedCalls, "calls");
}

// Started minimised. Without activation, polling runs at once and the brick is looked
// for when the window is restored; minimised otherwise, the show handler runs first,
// as in a normal start.
void MinimisedScenario(const std::wstring& exe, const std::string& row)
{
    const std::map<std::string, WORD> showCommands = {
        {"no_activate", SW_SHOWMINNOACTIVE}, {"minimized", SW_SHOWMINIMIZED}, {"minimize", SW_MINIMIZE}};
    const bool deferred = row == "no_activate";
    App app(exe, {}, showCommands.at(row));
    HWND main = nullptr;
    // Existence is enough here. Main would also ask for visibility, which is not what this
    // scenario is about.
    Expect(WaitUntil([&] { return (main = app.FindMain()) != nullptr; }), "the window exists");
    app.DismissJoystickMissing();
    Expect(IsIconic(main), "the window is minimised");
    // In the no_activate row the joystick box has been up and the log must still be empty, which
    // shows that polling began without the port search.
    ExpectCalls(app.Calls(), deferred ? std::vector<std::string>{} : StartupCalls(),
                deferred ? "nothing sent before the window is restored" : "the show handler ran before showing");

    PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (deferred) {
        // The show handler starts polling again, which finds the joystick still missing.
        app.DismissJoystickMissing();
    }
    Expect(WaitUntil([&] { return !IsIconic(main); }), "the window is restored");
    // Both rows end with the same list. In the deferred row the calls came with the restore; in
    // the others they were there before, and the restore must not repeat them.
    ExpectCalls(app.Calls(), StartupCalls(), "the show handler ran once");

    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
}

// The control is not registered in this prefix.
void UnregisteredScenario(const std::wstring& exe, const std::string&)
{
    App app(exe, {});
    const BoxContent box = app.DismissBox();
    ExpectText(box.caption, L"Application Error", "caption");
    // 80040154 is the code for a class that is not registered. The number or the words will do,
    // since the system may not have a text for the code.
    Expect(box.text.find(L"80040154") != std::wstring::npos || box.text.find(L"not registered") != std::wstring::npos,
           "the text names the missing class registration: \"" + dorvane::Utf8(box.text) + "\"");
    Expect(box.icon, "the box shows an icon");
    Expect(app.FindMain() == nullptr, "no window was made");
    ExpectEqual(app.WaitForExit(), DWORD{1}, "exit code");
}

// Readings for the test winmm.dll, one "x y buttons" a line; after the last one
// the joystick is gone.
class JoystickScript {
public:
    // The name depends on the process id alone, so two scripts alive at once in one driver would
    // share a file. The stream is a temporary that closes at the end of its statement, so the
    // readings are on disk before a program is started.
    explicit JoystickScript(const char* readings)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"dorvane-joystick-" + std::to_wstring(GetCurrentProcessId());
        std::ofstream(dorvane::Utf8(path_)) << readings;
    }
    // In the scenarios the script is declared before the App and so destroyed after it, which
    // keeps the file in place while the program runs.
    ~JoystickScript() { DeleteFileW(path_.c_str()); }
    JoystickScript(const JoystickScript&) = delete;
    JoystickScript& operator=(const JoystickScript&) = delete;

    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// The drive path end to end with a scripted joystick: a test winmm.dll beside the
// exe, loaded by the override WINEDLLOVERRIDES=winmm=n,b.
void ScriptedScenario(const std::wstring& exe, const std::string& row)
{
    // In the readings below, 32 is the enable button alone and 33 is 32 + 1, the enable button
    // with button 1. The plain joyGetPos of the test DLL masks out everything above the fourth
    // button, so through it the enable would never be seen.
    if (row == "enable_button") {
        // Button 6 is bit 5: the stick drives only while it is held, read through joyGetPosEx.
        const JoystickScript script("32768 0 0\n"     // pushed forward, not enabled: nothing drives
                                    "32768 0 32\n"    // enabled: forward
                                    "32768 0 33\n"    // and button 1
                                    "32768 0 1\n");   // let go of the enable: stopped
        App app(exe, {{L"SCRIPTED_JOYSTICK", script.Path()}}, SW_SHOWNORMAL, L"--enable-button 6");
        app.Main();
        app.DismissJoystickMissing();
        // Traced through the four readings: the first, not enabled, stops each motor by itself;
        // the second drives both forward; the third adds only the button action; the last, with
        // the enable let go, stops each motor again. With nothing running any more, losing the
        // joystick adds no call.
        auto expected = StartupCalls();
        for (const char* list : {"0", "2"})
            expected.push_back(Motors("MotorsOff", 18, list));
        for (const char* list : {"0", "2"}) {
            expected.push_back(Motors("MotorsForward", 19, list));
            expected.push_back(Motors("MotorsOn", 17, list));
        }
        expected.push_back(Button(1));
        for (const char* list : {"0", "2"})
            expected.push_back(Motors("MotorsOff", 18, list));
        ExpectCalls(app.Calls(), expected, "drive held by the enable button");
        return;
    }
    const JoystickScript script("32768 0 0\n"    // pushed forward
                                "32768 0 0\n"    // held: nothing new
                                "32768 0 1\n");  // button 1 pressed, then the joystick is gone
    const bool boxFirst = row == "error_box_holds_ticks";
    App::Environment environment = {{L"SCRIPTED_JOYSTICK", script.Path()}};
    if (boxFirst)
        environment.insert(environment.end(), {{L"STANDIN_FAIL", L"MotorsPower"}, {L"STANDIN_FAIL_TEXT", L"No power."}});
    App app(exe, environment);

    // The failed power command is logged like a successful one, so this list is already complete
    // when its report appears.
    auto expected = StartupCalls();
    if (boxFirst) {
        // The failed first power command's report is up while the timer runs; a tick
        // now would take the first reading and drive.
        HWND box = nullptr;
        Expect(WaitUntil([&] { return (box = app.FindBox()) != nullptr; }), "the error report appears");
        // Long enough for several ticks to come due. The check compares the whole list, so one
        // extra call of any kind ends the wait with a failure.
        ExpectNothingFor(1000, "a call while the report is on screen", [&] { return app.Calls() == expected; });
        ExpectCalls(app.Calls(), expected, "nothing while the report is on screen");
        ExpectText(app.DismissBox().text, L"No power.", "error report text");
    }
    app.Main();
    app.DismissJoystickMissing();
    // The first reading gives these four calls. The second repeats it and adds none, and the third
    // adds the button action alone because the stick has not moved.
    for (const char* list : {"0", "2"}) {
        expected.push_back(Motors("MotorsForward", 19, list));
        expected.push_back(Motors("MotorsOn", 17, list));
    }
    expected.push_back(Button(1));
    // Losing the joystick stops every running output in one call.
    expected.push_back(Motors("MotorsOff", 18, "02"));
    ExpectCalls(app.Calls(), expected, "scripted drive");
}

// A brick call that runs a message loop while it waits, inside the show handler
// ("show": the first power command) or inside a tick ("tick": the first
// MotorsForward). The ticks that come due meanwhile are dropped: a tick inside the
// tick would drive backwards between the outer tick's commands, which then store
// forwards over it.
void PumpingScenario(const std::wstring& exe, const std::string& row)
{
    const bool inShow = row == "show";
    // A vertical value of 0 is forward and 65535 is backward. The tick row needs the second
    // reading: a tick let in during the pumping call would take it and drive backward too early.
    const JoystickScript script(inShow ? "32768 0 0\n" : "32768 0 0\n32768 65535 0\n");
    App app(exe, {{L"SCRIPTED_JOYSTICK", script.Path()}, {L"STANDIN_PUMP", inShow ? L"MotorsPower" : L"MotorsForward"}});
    app.Main();
    app.DismissJoystickMissing();

    // The calls in order, with the moment the pumping call returned.
    std::vector<std::string> calls;
    int timers = -1;
    // Works on the full log and not on Calls, because the place of the "pumped" line among the
    // calls is what this scenario compares.
    for (const std::string& line : app.Log()) {
        if (line.rfind("call ", 0) == 0) {
            calls.push_back(line.substr(5));
        } else if (std::sscanf(line.c_str(), "pumped %d timer messages", &timers) == 1) {
            calls.push_back("(returned)");
        }
    }
    // Had no timer message been dispatched during the call, the order of calls would prove nothing
    // about dropped ticks.
    Expect(timers >= 2, "ticks came due while the call waited: " + std::to_string(timers));

    auto drive = [](const char* member, int id) {
        return std::vector<std::string>{Motors(member, id, "0"), Motors("MotorsOn", 17, "0"), Motors(member, id, "2"),
                                        Motors("MotorsOn", 17, "2")};
    };
    auto expected = StartupCalls();
    auto then = [&expected](const std::vector<std::string>& more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    if (inShow) {
        // The pumping power command is the last call of start-up, so its return comes right behind
        // that list and before any driving.
        then({"(returned)"});
        then(drive("MotorsForward", 19));
    } else {
        auto forward = drive("MotorsForward", 19);
        forward.insert(forward.begin() + 1, "(returned)");
        then(forward);
        then(drive("MotorsBackward", 20));
    }
    expected.push_back(Motors("MotorsOff", 18, "02"));
    ExpectCalls(calls, expected, "no tick inside the call");
}

// The control coerces every argument in place. The program hands it the arguments
// it owns and clears them after the call: what the control freed is not freed
// again, what it converted them to is freed once.
void CoerceScenario(const std::wstring& exe, const std::string&)
{
    App app(exe, {{L"STANDIN_COERCE", L"1"}, {L"OANOCACHE", L"1"}});
    HWND main = app.Main();
    app.DismissJoystickMissing();
    auto c = Components(main);
    Step(app, "select left B", [&] { SendMessageW(c["LMotorB"], BM_CLICK, 0, 0); }, {Power("1", 4)});
    // The list is "12" here, left B from the step before and right C from the defaults.
    Step(app, "Right arrow on the slider",
         [&] {
             SendMessageW(c["SpeedBar"], WM_KEYDOWN, VK_RIGHT, 0);
             SendMessageW(c["SpeedBar"], WM_KEYUP, VK_RIGHT, 0xC0000000);
         },
         {Power("12", 5), Power("12", 5)});
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");

    std::vector<std::string> coerced;
    std::vector<std::string> faults;
    // The two prefixes differ in their seventh character: "coerced " begins a list of converted
    // arguments, and "coerce: " a complaint about the caller.
    for (const std::string& line : app.Log()) {
        if (line.rfind("coerced ", 0) == 0)
            coerced.push_back(line);
        else if (line.rfind("coerce: ", 0) == 0)
            faults.push_back(line);
    }
    // One line for each of the seven calls, in order: port, open, power at start-up, power for
    // left B, two for the slider, close. In a power command the text "02" becomes the number 2,
    // and the numbers 2 and 4 become texts.
    ExpectCalls(coerced,
                {"coerced [BSTR 1]", "coerced []", "coerced [I4 2, BSTR 2, BSTR 4]", "coerced [I4 1, BSTR 2, BSTR 4]",
                 "coerced [I4 12, BSTR 2, BSTR 5]", "coerced [I4 12, BSTR 2, BSTR 5]", "coerced []"},
                "every argument was coerced in place");
    ExpectCalls(faults, {}, "arguments freed twice or never freed");
}

// The shared table of arrow keys on the radio groups, through the dialog manager.
void RadioKeysScenario(const std::wstring& exe, const std::string&)
{
    App app(exe, {});
    HWND main = app.Main();
    app.DismissJoystickMissing();
    auto c = Components(main);

    using dorvane::testing::ArrowKey;
    const std::map<ArrowKey, WORD> keys = {
        {ArrowKey::Left, VK_LEFT}, {ArrowKey::Right, VK_RIGHT}, {ArrowKey::Up, VK_UP}, {ArrowKey::Down, VK_DOWN}};
    // Follows which motor is chosen on each side from row to row, since the program keeps its
    // state through the whole table. It has to begin with the window's defaults, A and C.
    int checked[2] = {0, 2};  // the left and right tags
    for (const dorvane::testing::RadioArrowKey& row : dorvane::testing::kRadioArrowKeys) {
        const int side = row.side == 'L' ? 0 : 1;
        // Side L with tag 1 gives "LMotorB".
        auto button = [&](int tag) { return c[std::string(1, row.side) + "Motor" + char('A' + tag)]; };
        std::vector<std::string> expected;
        // The click that puts the focus on the starting button sends a power command only if that
        // button was not checked already. For example, left A at the start gives none, and moving
        // from it to B then expects "1" followed by "12" from the slider.
        if (checked[side] != row.from)
            expected.push_back(Power(std::to_string(row.from), 4));
        checked[side] = row.to;
        expected.push_back(Power(std::to_string(row.to), 4));
        // The slider's end-of-move notification behind the key marks when the key was handled.
        expected.push_back(Power(std::to_string(checked[0]) + std::to_string(checked[1]), 4));
        HWND from = button(row.from);
        const WORD key = keys.at(row.key);
        Step(app, row.name,
             [&] {
                 // The click is sent, so the starting button is set before the key arrives. The
                 // other three messages are posted and keep their order in the queue, which puts
                 // the slider's notification behind the key.
                 SendMessageW(from, BM_CLICK, 0, 0);
                 PostMessageW(from, WM_KEYDOWN, key, 0);
                 PostMessageW(from, WM_KEYUP, key, 0xC0000000);
                 PostMessageW(main, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(c["SpeedBar"]));
             },
             expected);
        Expect(SendMessageW(button(row.to), BM_GETCHECK, 0, 0) == BST_CHECKED && FocusOf(main) == button(row.to),
               std::string(row.name) + ": the button is checked and has the focus");
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    ExpectEqual(app.WaitForExit(), DWORD{0}, "exit code");
}

}  // namespace

// Runs one scenario in each process, since the failure count is global. The exit code is 0 when
// all checks held, 1 when one or more failed, and 2 when the arguments name no scenario to run.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::printf("usage: window_driver <exe> <scenario> [row]\n");
        return 2;
    }
    // A host path such as /a/b.exe becomes Z:\a\b.exe; a path that does not begin with a slash
    // keeps its start.
    const std::wstring exe = WinePath(argv[1]);
    const std::string scenario = dorvane::Utf8(argv[2]);
    // Scenarios without rows ignore this value, so leaving it out is fine for them.
    const std::string row = argc > 3 ? dorvane::Utf8(argv[3]) : "";
    const std::map<std::string, void (*)(const std::wstring&, const std::string&)> scenarios = {
        {"window", WindowScenario},         {"startup", StartupScenario},   {"settings", SettingsScenario},
        {"close", CloseScenario},           {"errors", ErrorScenario},      {"minimised", MinimisedScenario},
        {"unregistered", UnregisteredScenario}, {"scripted", ScriptedScenario}, {"pumping", PumpingScenario},
        {"coerce", CoerceScenario},         {"radio_keys", RadioKeysScenario},
    };
    const auto found = scenarios.find(scenario);
    if (found == scenarios.end()) {
        std::printf("unknown scenario %s\n", scenario.c_str());
        return 2;
    }
    found->second(exe, row);
    std::printf("%s %s: %s\n", scenario.c_str(), row.c_str(), failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
