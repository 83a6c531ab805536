#include "windows/JoystickForm.h"

#include <commctrl.h>

#include <algorithm>

#include <string_view>
#include <utility>

#include "core/BoxPlacement.h"
#include "core/DriveSettings.h"
#include "core/LinkCare.h"
#include "core/PollTick.h"
#include "core/WindowTable.h"
#include "windows/BoardWindow.h"
#include "windows/ChosenBrick.h"
#include "windows/com/ComSupport.h"

namespace dorvane {

namespace {

constexpr wchar_t kWindowClass[] = L"TJoystickForm";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kWindowExStyle = 0;

constexpr UINT_PTR JoyTimer = 1;
constexpr UINT_PTR LinkCareTimer = 2;
// Posted by the link's care: its report is shown from the message loop, outside the care's step.
constexpr UINT kShowCareReport = WM_APP + 1;

// Identifiers start above IDOK and IDCANCEL, which the dialog manager sends for
// Enter and Esc.
enum ControlId : int {
    kGroupBox1 = 100,
    kLMotorA = 110,
    kLReversed = 113,
    kGroupBox2 = 200,
    kRMotorA = 210,
    kRReversed = 213,
    kGroupBox3 = 300,
    kSpeedBar = 310,
};

// The stored fonts and pixels are at 96 dpi, whatever the screen's.
constexpr int kStoredDpi = 96;

// The box that asks whether to close on a lost link names its buttons as
// the choices, which MessageBox cannot by itself: a hook renames them once
// the box has set itself up, on this thread only.
HHOOK closeChoiceHook = nullptr;

// Widens the two buttons to their new captions, centred as the box had them,
// and the box with them where they need more room than it has.
void FitButtons(HWND box, HWND first, HWND second)
{
    HDC dc = GetDC(box);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(first, WM_GETFONT, 0, 0)));
    int textWidth = 0;
    for (HWND button : {first, second}) {
        wchar_t caption[32] = {};
        const int length = GetWindowTextW(button, caption, 32);
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption, length, &extent);
        textWidth = std::max(textWidth, static_cast<int>(extent.cx));
    }
    SelectObject(dc, previous);
    ReleaseDC(box, dc);

    RECT a{};
    RECT b{};
    GetWindowRect(first, &a);
    GetWindowRect(second, &b);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&a), 2);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&b), 2);
    // A button's caption keeps the margins a button has about its text.
    const int width = std::max(static_cast<int>(a.right - a.left), textWidth + 2 * GetSystemMetrics(SM_CXEDGE) + 16);
    const int gap = static_cast<int>(b.left - a.right);
    constexpr int kMargin = 12;
    const int needed = 2 * width + gap + 2 * kMargin;
    RECT client{};
    GetClientRect(box, &client);
    if (needed > client.right) {
        RECT frame{};
        GetWindowRect(box, &frame);
        const int grow = needed - static_cast<int>(client.right);
        SetWindowPos(box, nullptr, frame.left - grow / 2, frame.top, frame.right - frame.left + grow,
                     frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(box, &client);
    }
    const int left = (static_cast<int>(client.right) - (2 * width + gap)) / 2;
    SetWindowPos(first, nullptr, left, a.top, width, a.bottom - a.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(second, nullptr, left + width + gap, b.top, width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK NameCloseChoices(int code, WPARAM wParam, LPARAM lParam)
{
    // Once the box has laid itself out for its own captions.
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG) {
        HWND box = message->hwnd;
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        HWND keepOpen = GetDlgItem(box, IDYES);
        HWND closeAnyway = GetDlgItem(box, IDNO);
        if (std::wstring_view(className) == L"#32770" && keepOpen && closeAnyway) {
            SetWindowTextW(keepOpen, L"Keep Open");
            SetWindowTextW(closeAnyway, L"Close Anyway");
            FitButtons(box, keepOpen, closeAnyway);
        }
    }
    return CallNextHookEx(closeChoiceHook, code, wParam, lParam);
}

// The text of a box MessageBox makes: a static control of this identifier.
constexpr int kBoxTextId = 0xFFFF;

// Tells the form of each box of its thread as it comes up, sized and centred over its owner.
HHOOK boxHook = nullptr;
std::function<void(HWND)> boxUp;

LRESULT CALLBACK SeeBoxUp(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && boxUp) {
        wchar_t className[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), className, 16);
        if (std::wstring_view(className) == L"#32770")
            std::exchange(boxUp, nullptr)(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

ScreenRect Rect(const RECT& rect)
{
    return {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
            static_cast<int>(rect.bottom)};
}

bool IsChecked(HWND button)
{
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A class already registered for this instance is left as it is, since registering the same name
// twice would fail.
void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    if (GetClassInfoExW(instance, kWindowClass, &windowClass))
        return;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour as its index plus one here, so that index 0 is not mistaken for
    // no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
        throw ComError(HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace

TJoystickForm::TJoystickForm(HINSTANCE instance, std::wstring title, DriveState& state, ChosenBrick& brick,
                             JoystickReader& joystick)
    : instance_(instance),
      title_(std::move(title)),
      brick_(brick),
      state_(state),
      care_(brick.linkCare()),
      logic_(state, brick.control(), joystick, *this)
{
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterWindowClass(instance_, &TJoystickForm::WindowProc);

    RECT frame{0, 0, kFormClientWidth, kFormClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    if (!CreateWindowExW(kWindowExStyle, kWindowClass, Wide(kFormCaption).c_str(), kWindowStyle, kFormLeft,
                         kFormTop, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_,
                         this))
        throw ComError(HRESULT_FROM_WIN32(GetLastError()));
}

// The window goes before the font, because the child controls use the font as long as they live.
// After an ordinary close WM_NCDESTROY has already cleared window_, and only the font is left to
// delete.
TJoystickForm::~TJoystickForm()
{
    if (window_)
        DestroyWindow(window_);
    if (font_)
        DeleteObject(font_);
}

int TJoystickForm::Run(int showCommand)
{
    if (showCommand == SW_SHOWMINNOACTIVE) {
        // Started minimised without activation: polling runs now, the brick is
        // looked for once the user restores the window.
        formShowPending_ = true;
        ShowWindow(window_, SW_SHOWMINNOACTIVE);
    } else {
        // Any other start, minimised ones included, shows the window as a normal start does.
        RunFormShow();
        // Closed while the first search ran, the program ends without showing it.
        if (window_) {
            const bool minimised = showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE;
            ShowWindow(window_, minimised ? showCommand : SW_SHOWNORMAL);
            UpdateWindow(window_);
        }
    }

    MSG message{};
    BOOL received;
    while ((received = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (IsOwnDialogMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return received < 0 ? 1 : static_cast<int>(message.wParam);
}

bool TJoystickForm::IsOwnDialogMessage(MSG& message)
{
    if (window_ && IsDialogMessageW(window_, &message))
        return true;
    HWND board = boardWindow_ ? boardWindow_->handle() : nullptr;
    return board && IsDialogMessageW(board, &message);
}

bool TJoystickForm::PumpMessages()
{
    MSG message{};
    while (!closed_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop that ends the program.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // No tick and no care between the search's own calls.
        if (message.message == WM_TIMER && message.hwnd == window_)
            continue;
        if (IsOwnDialogMessage(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !closed_;
}

void TJoystickForm::Close()
{
    if (window_)
        SendMessageW(window_, WM_CLOSE, 0, 0);
}

void TJoystickForm::SearchAgain()
{
    if (boardWindow_)
        boardWindow_->SetSearching(true);
    boundary_.Run([&] { logic_.SearchBrick(SpeedPosition()); });
    if (boardWindow_)
        boardWindow_->SetSearching(false);
}

void TJoystickForm::CareForLink()
{
    // Once the window has closed the program is ending, with nothing left to tell.
    if (closed_)
        return;
    const bool free = boundary_.RunCare(*care_);
    // A care's box says what its report says now, and goes, as if its OK were
    // pressed, once that is nothing.
    if (box_ && boxNow_) {
        const std::optional<std::string> says = (*boxNow_)();
        if (!says) {
            PostMessageW(box_, WM_COMMAND, IDOK, 0);
            boxNow_ = nullptr;
        } else if (*says != boxSays_) {
            boxSays_ = *says;
            SetDlgItemTextW(box_, kBoxTextId, Wide(boxSays_).c_str());
        }
    }
    if (!free)
        return;
    PostMessageW(window_, kShowCareReport, 0, 0);
}

LRESULT CALLBACK TJoystickForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TJoystickForm*>(created->lpCreateParams);
        // CreateWindowExW has not returned yet, but WM_CREATE needs window_ as the parent of the
        // controls and the owner of the timer. Messages that arrive before WM_NCCREATE find no
        // form and get default handling.
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TJoystickForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TJoystickForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_CREATE:
        CreateComponents();
        StartTimer();
        if (care_)
            SetTimer(window_, LinkCareTimer, static_cast<UINT>(LinkCare::kCareEvery.count()), nullptr);
        return 0;

    case WM_COMMAND:
        if (lParam != 0)
            OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;

    case WM_HSCROLL:
        if (reinterpret_cast<HWND>(lParam) == SpeedBar)
            boundary_.Run([&] { logic_.SpeedBarChange(SpeedPosition()); });
        return 0;

    case WM_TIMER:
        // A box's own message loop delivers both, so the care goes on behind it.
        if (wParam == JoyTimer)
            boundary_.RunTick([&] { logic_.JoyTimerTimer(); });
        else if (wParam == LinkCareTimer && care_)
            CareForLink();
        return 0;

    case kShowCareReport:
        if (!closed_ && care_)
            boundary_.ShowCareReport(*care_);
        return 0;

    case WM_SIZE:
        if (formShowPending_ && wParam == SIZE_RESTORED) {
            formShowPending_ = false;
            RunFormShow();
        }
        return 0;

    case WM_ACTIVATE:
        // Keep the keyboard focus on the same control across deactivation, as a dialog does.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(window_, focus))
                focusBeforeDeactivate_ = focus;
        } else {
            HWND focus = focusBeforeDeactivate_ ? focusBeforeDeactivate_ : GetNextDlgTabItem(window_, nullptr, FALSE);
            if (focus)
                SetFocus(focus);
        }
        return 0;

    case WM_CLOSE:
        // A failed CloseLink keeps the window open unless the user closes anyway
        // on a lost link; closing again runs both steps again.
        if (boundary_.RunClose([&] { logic_.FormClose(); }, care_, [&] { logic_.FormKeptOpen(); }))
            DestroyWindow(window_);
        return 0;

    case WM_ENDSESSION:
        // The session is going away, with no close: the brick decides what must
        // still be stopped before Windows ends the process.
        if (wParam) {
            brick_.SessionEnding();
            DestroyWindow(window_);
        }
        return 0;

    case WM_POWERBROADCAST:
        // Stopped before the computer sleeps, and so after it wakes until the
        // stick changes: the drive path keeps the stick's last directions.
        if (wParam == PBT_APMSUSPEND && brick_.Suspending())
            state_.AllStopped();
        return TRUE;

    case WM_DESTROY:
        closed_ = true;
        KillTimer(window_, JoyTimer);
        KillTimer(window_, LinkCareTimer);
        PostQuitMessage(0);
        return 0;

    case WM_NCDESTROY: {
        HWND window = std::exchange(window_, nullptr);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TJoystickForm::CreateComponents()
{
    // A negative height asks for character height rather than cell height. For example, 8 points
    // at 96 dpi is 8 * 96 / 72, rounded to 11, and is passed as -11.
    font_ = CreateFontW(-MulDiv(kFormFontPoints, kStoredDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, Wide(kFormFontName).c_str());

    // WS_GROUP marks where a group starts, and creation order is tab order. The arrow keys
    // therefore stay within the three radio buttons, as the check box after them opens the next
    // group.
    constexpr DWORD groupBox = BS_GROUPBOX | WS_GROUP;
    constexpr DWORD radio = BS_AUTORADIOBUTTON;
    constexpr DWORD checkBox = BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP;

    GroupBox1 = CreateChild(WC_BUTTONW, "GroupBox1", groupBox, kGroupBox1);
    LMotorA = CreateChild(WC_BUTTONW, "LMotorA", radio | WS_GROUP | WS_TABSTOP, kLMotorA);
    LMotorB = CreateChild(WC_BUTTONW, "LMotorB", radio, kLMotorA + 1);
    LMotorC = CreateChild(WC_BUTTONW, "LMotorC", radio, kLMotorA + 2);
    LReversed = CreateChild(WC_BUTTONW, "LReversed", checkBox, kLReversed);

    GroupBox2 = CreateChild(WC_BUTTONW, "GroupBox2", groupBox, kGroupBox2);
    RMotorA = CreateChild(WC_BUTTONW, "RMotorA", radio | WS_GROUP, kRMotorA);
    RMotorB = CreateChild(WC_BUTTONW, "RMotorB", radio, kRMotorA + 1);
    RMotorC = CreateChild(WC_BUTTONW, "RMotorC", radio | WS_TABSTOP, kRMotorA + 2);
    RReversed = CreateChild(WC_BUTTONW, "RReversed", checkBox, kRReversed);

    GroupBox3 = CreateChild(WC_BUTTONW, "GroupBox3", groupBox, kGroupBox3);
    SpeedBar = CreateChild(TRACKBAR_CLASSW, "SpeedBar", TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM | WS_GROUP | WS_TABSTOP,
                           kSpeedBar);
    // The range is set before the position because the trackbar keeps its position within the
    // current range. Only the last message asks for a redraw.
    SendMessageW(SpeedBar, TBM_SETRANGE, FALSE, MAKELPARAM(0, kMaxPowerLevel));
    SendMessageW(SpeedBar, TBM_SETLINESIZE, 0, kSpeedBarLineSize);
    SendMessageW(SpeedBar, TBM_SETPAGESIZE, 0, kSpeedBarPageSize);
    SendMessageW(SpeedBar, TBM_SETPOS, TRUE, kSpeedBarPosition);

    // The stored checks agree with the initial DriveSettings; setting them runs no handler.
    const DriveSettings defaults;
    // A tag is an index into buttons, so the order A, B, C must match the order of the control
    // ids.
    leftMotor_ = {{LMotorA, LMotorB, LMotorC}, defaults.LeftMotor, &JoystickFormLogic::LMotorClick};
    rightMotor_ = {{RMotorA, RMotorB, RMotorC}, defaults.RightMotor, &JoystickFormLogic::RMotorClick};
    SendMessageW(leftMotor_.buttons[leftMotor_.checkedTag], BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(rightMotor_.buttons[rightMotor_.checkedTag], BM_SETCHECK, BST_CHECKED, 0);
}

// Every control is a child of the window itself, its group box included, placed
// where the window table puts it.
HWND TJoystickForm::CreateChild(const wchar_t* className, const char* name, DWORD style, int id)
{
    const StoredControl& control = StoredControlNamed(name);
    const StoredRect bounds = BoundsInForm(control);
    HWND child = CreateWindowExW(0, className, Wide(control.Caption).c_str(), WS_CHILD | WS_VISIBLE | style,
                                 bounds.Left, bounds.Top, bounds.Width, bounds.Height, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

void TJoystickForm::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    // The three radio ids of a side are consecutive, and the offset from the first is the tag: 111
    // - 110 gives 1, LMotorB. Id 113 is already LReversed, so a side has no room for a fourth
    // button.
    if (id >= kLMotorA && id < kLMotorA + kOutputCount)
        OnRadioClicked(leftMotor_, id - kLMotorA);
    else if (id >= kRMotorA && id < kRMotorA + kOutputCount)
        OnRadioClicked(rightMotor_, id - kRMotorA);
    else if (id == kLReversed)
        boundary_.Run([&] { logic_.LReversedClick(IsChecked(LReversed)); });
    else if (id == kRReversed)
        boundary_.Run([&] { logic_.RReversedClick(IsChecked(RReversed)); });
}

void TJoystickForm::OnRadioClicked(RadioGroup& group, std::int32_t tag)
{
    // A radio button also reports clicks that change nothing: on the checked
    // button, and when it merely gains the focus.
    HWND button = group.buttons[static_cast<std::size_t>(tag)];
    if (!IsChecked(button) || tag == group.checkedTag)
        return;
    // Recorded before the handler runs, so the tag matches the button shown as checked even if the
    // handler fails.
    group.checkedTag = tag;
    // Tab enters a group at its checked button.
    for (HWND member : group.buttons) {
        const LONG_PTR style = GetWindowLongPtrW(member, GWL_STYLE);
        SetWindowLongPtrW(member, GWL_STYLE, member == button ? style | WS_TABSTOP : style & ~WS_TABSTOP);
    }
    // The member pointer picks the left or right handler, which also gets the current speed
    // position.
    boundary_.Run([&] { (logic_.*group.handler)(tag, SpeedPosition()); });
}

void TJoystickForm::RunFormShow()
{
    // The Board window shows the search port by port, so it is up first.
    if (boardWindow_) {
        boardWindow_->ShowBeside(window_);
        boardWindow_->SetSearching(true);
    }
    boundary_.Run([&] { logic_.FormShow(SpeedPosition()); });
    if (boardWindow_)
        boardWindow_->SetSearching(false);
}

std::int16_t TJoystickForm::SpeedPosition() const
{
    return static_cast<std::int16_t>(SendMessageW(SpeedBar, TBM_GETPOS, 0, 0));
}

void TJoystickForm::StartTimer()
{
    // A window closed while its first search ran stays without polling.
    if (window_ && !closed_)
        SetTimer(window_, JoyTimer, kPollIntervalMs, nullptr);
}

void TJoystickForm::StopTimer()
{
    KillTimer(window_, JoyTimer);
}

int TJoystickForm::ShowBox(const std::string& text, UINT type)
{
    // The box holds off the Board window too, as it does the main one: no search
    // and no close from there comes between a handler and its box.
    HWND board = boardWindow_ ? boardWindow_->handle() : nullptr;
    const bool boardWasDisabled = board && EnableWindow(board, FALSE);
    boxUp = [this](HWND box) { BoxUp(box); };
    boxHook = SetWindowsHookExW(WH_CBT, &SeeBoxUp, nullptr, GetCurrentThreadId());
    const int choice = MessageBoxW(window_, Wide(text).c_str(), title_.c_str(), type);
    if (boxHook)
        UnhookWindowsHookEx(std::exchange(boxHook, nullptr));
    boxUp = nullptr;
    box_ = nullptr;
    if (board && !boardWasDisabled)
        EnableWindow(board, TRUE);
    return choice;
}

void TJoystickForm::BoxUp(HWND box)
{
    box_ = box;
    HWND board = boardWindow_ ? boardWindow_->handle() : nullptr;
    if (!board || !IsWindowVisible(board))
        return;
    RECT frame{};
    RECT main{};
    RECT status{};
    GetWindowRect(box, &frame);
    GetWindowRect(window_, &main);
    GetWindowRect(board, &status);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const ScreenRect placed = PlaceBox(frame.right - frame.left, frame.bottom - frame.top, Rect(main), Rect(status),
                                       Rect(monitor.rcWork));
    SetWindowPos(box, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TJoystickForm::ShowHandlerError(const std::string& text)
{
    ShowBox(text, MB_OK | MB_ICONERROR);
}

void TJoystickForm::ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& now)
{
    boxNow_ = &now;
    boxSays_ = text;
    ShowBox(text, MB_OK | MB_ICONERROR);
    boxNow_ = nullptr;
}

CloseChoice TJoystickForm::AskCloseAnyway(const std::string& text)
{
    // The vehicle may still be moving: a warning, though the box asks; Keep Open is the default.
    closeChoiceHook = SetWindowsHookExW(WH_CALLWNDPROCRET, &NameCloseChoices, nullptr, GetCurrentThreadId());
    const int choice = ShowBox(text + "\n\n" + kCloseAnywayQuestion, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1);
    if (closeChoiceHook)
        UnhookWindowsHookEx(std::exchange(closeChoiceHook, nullptr));
    return choice == IDNO ? CloseChoice::CloseAnyway : CloseChoice::KeepOpen;
}

void TJoystickForm::ShowJoystickMissing()
{
    // No owner, so the box is centred on the screen; task-modal still holds the window off.
    // Windows re-enables the window only after the box is gone, too late to get the
    // activation back by itself.
    HWND active = GetActiveWindow();
    MessageBoxW(nullptr, Wide(kJoystickMissingText).c_str(), title_.c_str(), MB_OK | MB_TASKMODAL);
    // Activation is restored only if this window had it before the box, so another window is not
    // displaced.
    if (active && active == window_)
        SetActiveWindow(active);
}

}  // namespace dorvane
