/*
 * Shows a board's status in a fixed-size Win32 window: captioned lines, a list of outputs, a list
 * of ports and a search button. Creating the window runs WM_CREATE, which builds and measures the
 * controls; the constructor then sizes the frame, fills in the values and only after that starts
 * observing. Later changes arrive in StatusChanged, which updates the last button's line alone or
 * refreshes the other changing values through Show. An Emphasis is stored with each line or list
 * row and becomes a colour when Windows asks how to paint it. Search and close requests leave
 * through the two callbacks.
 */
#include "windows/BoardWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "windows/BoardTexts.h"
#include "core/WindowTable.h"
#include "windows/com/ComSupport.h"

namespace dorvane {

namespace {

using Emphasis = BoardStatus::Emphasis;

constexpr wchar_t kWindowClass[] = L"TBoardWindow";
constexpr wchar_t kCaption[] = L"Board";
// No sizing border and no maximize box: the controls are placed once, when the window is created,
// and nothing moves them afterwards.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = 0;

// The layout, in pixels at 96 dpi, as the main window's.
constexpr int kStoredDpi = 96;
constexpr int kClientWidth = 540;
constexpr int kGap = 8;
constexpr int kGroupInset = 8;
constexpr int kGroupTop = 18;
constexpr int kCaptionLeft = kGap + kGroupInset;
constexpr int kCaptionWidth = 64;
// Values start at 16 + 64 + 4 = 84 pixels. CreateLine leaves the caption's left margin free on the
// right too, so a value is 540 - 84 - 16 = 440 wide.
constexpr int kValueLeft = kCaptionLeft + kCaptionWidth + 4;
constexpr int kLineHeight = 16;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 23;
constexpr int kGapBesideMainWindow = 12;
constexpr COLORREF kTroubleColour = RGB(0xb3, 0x26, 0x1e);
constexpr COLORREF kGoodColour = RGB(0x1d, 0x7a, 0x34);
constexpr COLORREF kOffColour = RGB(0x6e, 0x6e, 0x6e);
constexpr COLORREF kWarningColour = RGB(0xa3, 0x5a, 0x00);

// Control ids. WM_COMMAND tests only kSearchAgain; WM_NOTIFY tells the lists apart by their window
// handles.
enum ControlId : int { kOutputs = 100, kPorts = 200, kSearchAgain = 300 };

std::wstring W(const std::string& text)
{
    return Wide(text);
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    // A class can be registered only once per module, so a second window in the same process uses
    // the one already there.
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
    // Windows takes a system colour as its index plus one in this field. It is the same colour
    // that WM_CTLCOLORSTATIC returns, so the labels blend into the window.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
        throw ComError(HRESULT_FROM_WIN32(GetLastError()));
}

void SetCell(HWND list, int row, int column, const std::string& text)
{
    // The item structure wants a writable buffer, hence a local copy. SendMessageW returns after
    // the list has taken the text, so the copy may go out of scope then.
    std::wstring wide = W(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SetTone(HWND list, int row, Emphasis emphasis)
{
    LVITEMW item{};
    // Only the row's parameter is written, so its text stays. The custom draw in HandleMessage
    // reads the emphasis back from there.
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = static_cast<LPARAM>(emphasis);
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// What the user must look at in red, a risk in amber, a good link in green, what is not in play in grey.
std::optional<COLORREF> ColourOf(Emphasis emphasis)
{
    // No colour means the control's own text colour is kept, which is what Plain and Busy get.
    switch (emphasis) {
    case Emphasis::Good:
    case Emphasis::Running:
        return kGoodColour;
    case Emphasis::Trouble:
    case Emphasis::Failed:
        return kTroubleColour;
    case Emphasis::Warning:
        return kWarningColour;
    case Emphasis::Off:
        return kOffColour;
    case Emphasis::Plain:
    case Emphasis::Busy:
        break;
    }
    return std::nullopt;
}

// A line in bold calls for the user's eye.
bool Bold(Emphasis emphasis)
{
    // Both of these have a colour in ColourOf, and WM_CTLCOLORSTATIC dereferences that colour
    // without a test. An emphasis added here needs a colour there too.
    return emphasis == Emphasis::Trouble || emphasis == Emphasis::Warning;
}

}  // namespace

TBoardWindow::TBoardWindow(HINSTANCE instance, const BoardBrick& brick, std::function<void()> searchAgain,
                           std::function<void()> close)
    : instance_(instance), watch_(brick), searchAgain_(std::move(searchAgain)), close_(std::move(close))
{
    // The list view class must be registered before the window is created, because WM_CREATE
    // already makes the two lists.
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterWindowClass(instance_, &TBoardWindow::WindowProc);
    // Sized once its contents are laid out.
    if (!CreateWindowExW(kWindowExStyle, kWindowClass, kCaption, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                         nullptr, nullptr, instance_, this))
        throw ComError(HRESULT_FROM_WIN32(GetLastError()));
    // CreateWindowExW has run WM_CREATE by the time it returns, so the client size is known here.
    // AdjustWindowRectEx adds caption and borders around it; FALSE says there is no menu.
    RECT frame{0, 0, clientWidth_, clientHeight_};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Show();
    // Comes last, so that changes reach only a window that is built and filled. If something above
    // throws, no observer is left registered, which matters because the destructor does not run
    // then.
    watch_.AddObserver(*this);
}

TBoardWindow::~TBoardWindow()
{
    // Observing ends first, so no change can arrive while the window and its fonts go away.
    watch_.RemoveObserver(*this);
    // Null when Windows has already destroyed the window, since WM_NCDESTROY clears it. The
    // controls go with their parent.
    if (window_)
        DestroyWindow(window_);
    // The fonts are deleted after the window, because its controls use them until they are
    // destroyed.
    if (font_)
        DeleteObject(font_);
    if (bold_)
        DeleteObject(bold_);
}

void TBoardWindow::ShowBeside(HWND main)
{
    RECT mainFrame{};
    GetWindowRect(main, &mainFrame);
    RECT own{};
    GetWindowRect(window_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // The work area is the primary monitor's desktop without the taskbar.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // To the right of the main window, tops level; moved in where the screen
    // ends, over the main window rather than off the screen.
    const int left = std::clamp(static_cast<int>(mainFrame.right) + kGapBesideMainWindow, static_cast<int>(work.left),
                                std::max(static_cast<int>(work.left), static_cast<int>(work.right) - width));
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
    // forbids. A window 900 high on a work area from 0 to 800 would give -100; the max makes it 0,
    // so the caption stays in view.
    const int top = std::clamp(static_cast<int>(mainFrame.top), static_cast<int>(work.top),
                               std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - height));
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown without being activated, so the keyboard stays with the window that had it.
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
}

void TBoardWindow::SetSearching(bool searching)
{
    // A repeated value is not passed on to the watch. `this->` is needed because the parameter
    // hides the method of the same name.
    if (searching == this->searching())
        return;
    watch_.SetSearching(searching);
}

LRESULT CALLBACK TBoardWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object's pointer travels as the last argument of CreateWindowExW. The handle is stored
    // here, not from the call's result, because WM_CREATE needs window_ as the parent of the
    // controls before that call returns.
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TBoardWindow*>(created->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TBoardWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE; no object is
    // attached yet, so they get the default handling.
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

// Being noexcept, it ends the program if a handler throws, instead of letting the exception unwind
// through Windows' own calling code.
LRESULT TBoardWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_CREATE:
        CreateComponents();
        return 0;

    case WM_COMMAND:
        // The click is checked against the status of this moment, not against how the button
        // looks: no second search starts during one, and none starts when the status no longer
        // offers it.
        if (LOWORD(wParam) == kSearchAgain && HIWORD(wParam) == BN_CLICKED && !searching() && Status().offersSearch() &&
            searchAgain_)
            searchAgain_();
        return 0;

    case WM_CTLCOLORSTATIC: {
        // Windows asks the parent for a label's colours just before painting it. The label is
        // recognised by the handle of a line's value, so captions are not coloured. Without a
        // battery its line has no control to match.
        const auto control = reinterpret_cast<HWND>(lParam);
        const auto dc = reinterpret_cast<HDC>(wParam);
        for (const Line* line : {&link_, &device_, &firmware_, &failsafe_, &motors_, &restarts_, &battery_, &port_,
                                 &wiring_, &lastButton_, &buttonPins_}) {
            // Grey and green are for the lists' rows; a line stays in the text's colour unless it warns.
            if (line->value == control && Bold(line->emphasis))
                SetTextColor(dc, *ColourOf(line->emphasis));
        }
        // The brush belongs to the system and must not be deleted. Transparent text lets it show
        // behind the letters.
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }

    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == NM_CUSTOMDRAW && (header->hwndFrom == ports_ || header->hwndFrom == outputs_)) {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            // Custom draw goes in stages: unless this first answer asks for item notifications,
            // the list never reports its rows and they stay uncoloured.
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
                return CDRF_NOTIFYITEMDRAW;
            if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                // The row's parameter holds the emphasis that SetTone stored. Without a colour
                // clrText is left alone and the list's own colour is used.
                if (const auto colour = ColourOf(static_cast<Emphasis>(draw->nmcd.lItemlParam)))
                    draw->clrText = *colour;
                return CDRF_DODEFAULT;
            }
            return CDRF_DODEFAULT;
        }
        if (header->code == LVN_GETINFOTIPW && header->hwndFrom == ports_) {
            // A finding cut short in its column is read whole in its tooltip.
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
            tip_ = W(PortTip(tip->iItem));
            if (tip->pszText && tip->cchTextMax > 0) {
                // One place is kept for the terminator: with a buffer of 80 characters at most 79
                // are copied, and a longer tip is cut.
                const auto n = std::min<std::size_t>(tip_.size(), static_cast<std::size_t>(tip->cchTextMax - 1));
                std::copy_n(tip_.c_str(), n, tip->pszText);
                tip->pszText[n] = L'\0';
            }
            return 0;
        }
        return 0;
    }

    case WM_CLOSE:
        // As the main window's close box: the program ends, or stays with both windows.
        if (close_)
            close_();
        // DefWindowProcW is not called for this message, as it would destroy the window; what
        // closing means is left to the callback.
        return 0;

    case WM_NCDESTROY: {
        // The last message a window gets. Clearing window_ makes StatusChanged and the destructor
        // leave the dead handle alone, while the local copy still serves the default handling.
        HWND window = std::exchange(window_, nullptr);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

TBoardWindow::Line TBoardWindow::CreateLine(const wchar_t* caption, int top, DWORD valueStyle)
{
    Line line;
    line.caption = CreateWindowExW(0, WC_STATICW, caption, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kCaptionLeft,
                                   top, kCaptionWidth, kLineHeight - 2, window_, nullptr, instance_, nullptr);
    // SS_NOPREFIX shows an ampersand in a device or file name as it is, instead of underlining the
    // next letter. The caller's style picks where a long value is shortened: at its end or in the
    // middle of a path.
    line.value = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | valueStyle,
                                 kValueLeft, top, kClientWidth - kValueLeft - kCaptionLeft, kLineHeight - 2, window_,
                                 nullptr, instance_, nullptr);
    SendMessageW(line.caption, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(line.value, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return line;
}

HWND TBoardWindow::CreateList(int top, int id, const std::array<std::pair<const wchar_t*, int>, 5>& columns,
                              int count)
{
    // The room the columns share: 540 - 2 * 16 = 508 pixels. For the outputs the first four take
    // 48 + 60 + 84 + 44 = 236, so the last gets 508 - 6 - 236 = 266.
    const int width = kClientWidth - 2 * kCaptionLeft;
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER,
                                kCaptionLeft, top, width, 100, window_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // The info tip style makes the list send LVN_GETINFOTIPW, which HandleMessage answers for the
    // ports.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_INFOTIP);
    int used = 0;
    // The array has a fixed length of five; `count` says how many entries are real, and those
    // after it are not read.
    for (int i = 0; i < count; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        // The structure has a non-const pointer for reading and writing alike; inserting a column
        // only reads it.
        column.pszText = const_cast<wchar_t*>(columns[static_cast<std::size_t>(i)].first);
        // The last column takes what the others leave.
        column.cx = i + 1 < count ? columns[static_cast<std::size_t>(i)].second : width - 6 - used;
        column.iSubItem = i;
        used += column.cx;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    return list;
}

void TBoardWindow::CreateComponents()
{
    // A negative height asks for the size of the characters without the line's inner spacing.
    // Points become pixels at 96 dpi: a size of 9 would give -(9 * 96 / 72) = -12.
    font_ = CreateFontW(-MulDiv(kFormFontPoints, kStoredDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, Wide(kFormFontName).c_str());
    // Same face and size in bold, so SetLine can switch a line's font without the layout changing.
    bold_ = CreateFontW(-MulDiv(kFormFontPoints, kStoredDpi, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, Wide(kFormFontName).c_str());
    // Called once the contents of a box are placed, because only then is its height known.
    auto group = [&](const wchar_t* caption, int top, int height) {
        HWND box = CreateWindowExW(0, WC_BUTTONW, caption, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, kGap, top,
                                   kClientWidth - 2 * kGap, height, window_, nullptr, instance_, nullptr);
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        // Below its contents, so that it paints first.
        SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };

    const int boardTop = kGap;
    // `y` is the top of the current line and is moved on inside the calls that follow: the first
    // line sits at 8 + 18 = 26, the second at 42, and so on.
    int y = boardTop + kGroupTop;
    link_ = CreateLine(L"Link", y, SS_ENDELLIPSIS);
    device_ = CreateLine(L"Device", y += kLineHeight, SS_PATHELLIPSIS);
    firmware_ = CreateLine(L"Firmware", y += kLineHeight, SS_ENDELLIPSIS);
    // Its text says what it is, under the firmware that has it or not.
    failsafe_ = CreateLine(L"", y += kLineHeight, SS_ENDELLIPSIS);
    motors_ = CreateLine(L"Motors", y += kLineHeight, SS_ENDELLIPSIS);
    restarts_ = CreateLine(L"Restarts", y += kLineHeight, SS_ENDELLIPSIS);
    // Whether there is a battery line is settled once, here. Without it the lines below move up
    // and ShowBattery finds no control to fill.
    if (Status().wiring().battery)
        battery_ = CreateLine(L"Battery", y += kLineHeight, SS_ENDELLIPSIS);
    port_ = CreateLine(L"Port", y += kLineHeight, SS_ENDELLIPSIS);
    wiring_ = CreateLine(L"Wiring", y += kLineHeight, SS_PATHELLIPSIS);
    y += kLineHeight + 4;

    outputs_ = CreateList(y, kOutputs, {{{L"Output", 48}, {L"Direction", 60}, {L"Motor", 84}, {L"Power", 44}, {L"Pins", 0}}},
                          5);
    // Rows are inserted in the order of the outputs, so row and output index are the same;
    // ShowOutputs relies on that.
    for (std::size_t output = 0; output < kOutputCount; ++output) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(output);
        // Output 0 becomes "A", output 1 "B".
        std::wstring name(1, static_cast<wchar_t>(L'A' + output));
        item.pszText = name.data();
        SendMessageW(outputs_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The pins are written only here; ShowOutputs refreshes columns 1 to 3 and leaves this
        // one.
        SetCell(outputs_, static_cast<int>(output), 4, board_text::PinsText(Status().output(output).pins));
    }
    // Gives a list its final height in place of the provisional 100 and returns it, so the caller
    // can move `y` past the list. Row 0 is measured, so the rows must be inserted first.
    const auto fit = [](HWND list, int rows) {
        // Header and rows as the list draws them in its font, every row in view with no scroll bar.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        // The message reads which rectangle is wanted from the left field, then overwrites the
        // whole structure with the answer.
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        RECT header{};
        GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
        RECT bounds{};
        GetWindowRect(list, &bounds);
        RECT client{};
        GetClientRect(list, &client);
        // The borders are the outer height less the client height. With borders of 4, a header of
        // 24 and three rows of 17, the list becomes 4 + 24 + 51 + 2 = 81 high.
        const int frame = (bounds.bottom - bounds.top) - client.bottom;
        const int height = frame + (header.bottom - header.top) + rows * (row.bottom - row.top) + 2;
        SetWindowPos(list, nullptr, 0, 0, bounds.right - bounds.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return height;
    };
    y += fit(outputs_, static_cast<int>(kOutputCount)) + 4;
    lastButton_ = CreateLine(L"Last button", y, SS_ENDELLIPSIS);
    buttonPins_ = CreateLine(L"Button pins", y += kLineHeight, SS_ENDELLIPSIS);
    // Stays until the first button change arrives: Show does not touch this line, nor the one with
    // the button pins.
    SetLine(lastButton_, "none");
    SetLine(buttonPins_, board_text::ButtonPinsText(Status()));
    y += kLineHeight + kGroupInset;
    group(L"Board", boardTop, y - boardTop);

    const int portsTop = y + kGap / 2;
    y = portsTop + kGroupTop;
    // Three columns are used; the null entries only fill up the array of five, and the count of 3
    // keeps them from being read.
    ports_ = CreateList(y, kPorts, {{{L"Port", 36}, {L"Device", 170}, {L"Found", 0}, {nullptr, 0}, {nullptr, 0}}}, 3);
    for (std::size_t index = 0; index < kComPortCount; ++index) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(index);
        // Ports are numbered from 1 for the user, while rows and the status count from 0.
        std::wstring number = W(std::to_string(index + 1));
        item.pszText = number.data();
        SendMessageW(ports_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        SetCell(ports_, static_cast<int>(index), 1, board_text::DeviceLine(Status().ports()[index].device));
    }
    y += fit(ports_, static_cast<int>(kComPortCount)) + kGroupInset;
    group(L"Ports", portsTop, y - portsTop);

    y += kGap / 2;
    // A board plugged in late, or one that was busy, is found without a restart.
    searchButton_ = CreateWindowExW(0, WC_BUTTONW, L"Search again", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, kGap, y,
                                    kButtonWidth, kButtonHeight, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSearchAgain)), instance_, nullptr);
    // The button is made without WS_VISIBLE; ShowSearchAgain decides whether it appears, first
    // when the constructor calls Show.
    SendMessageW(searchButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Shown or hidden, its room stays: the window keeps its size.
    clientWidth_ = kClientWidth;
    clientHeight_ = y + kButtonHeight + kGap;
}

void TBoardWindow::SetLine(Line& line, const std::string& text, Emphasis emphasis)
{
    // Compared before the new emphasis is stored below; afterwards the old one would be gone and
    // the font would never change.
    const bool fontChanges = Bold(line.emphasis) != Bold(emphasis);
    // Each step of a reconnect is told: a line that says the same is left as it is, unflickering.
    if (line.emphasis == emphasis && line.shown == text)
        return;
    line.emphasis = emphasis;
    line.shown = text;
    // No redraw is asked for here, since the line is invalidated below anyway.
    if (fontChanges)
        SendMessageW(line.value, WM_SETFONT, reinterpret_cast<WPARAM>(Bold(emphasis) ? bold_ : font_), FALSE);
    SetWindowTextW(line.value, W(text).c_str());
    // A new emphasis with the same text still needs a repaint, because the colour is chosen only
    // while painting.
    InvalidateRect(line.value, nullptr, TRUE);
}

void TBoardWindow::StatusChanged(BoardWatch::Change change)
{
    // After WM_NCDESTROY the object can still be observing, but there are no controls left to
    // write to.
    if (!window_)
        return;
    // A button press changes one line, so the lists and the other lines are not rewritten for it.
    if (change == BoardWatch::Change::Button)
        return SetLine(lastButton_, board_text::ButtonText(Status(), Status().lastButton()));
    Show();
}

void TBoardWindow::Show()
{
    SetLine(port_, std::to_string(watch_.comPort()));
    ShowLink();
    ShowOutputs();
    // OpenLink waits for the board between slices of its wait: the search is painted at once.
    if (Status().waiting())
        UpdateWindow(window_);
}

void TBoardWindow::ShowLink()
{
    using board_text::kNone;
    const BoardStatus::Link& link = watch_.link();
    SetLine(wiring_, board_text::WiringText(Status().wiring()));
    SetLine(link_, board_text::LinkText(link), link.emphasis);
    // Port 0 means the link has no port, and the device is then shown as a dash.
    SetLine(device_, link.port ? board_text::DeviceLine(link.device) : std::string(kNone));
    SetLine(firmware_, link.firmware ? board_text::FirmwareText(*link.firmware) : std::string(kNone));
    const BoardStatus::Restarts& restarts = Status().restarts();
    // The count is shown only while the link has a port and at least one restart has been counted.
    SetLine(restarts_, link.port && restarts.count > 0 ? board_text::RestartsText(restarts) : std::string(kNone),
            restarts.emphasis);
    ShowFailsafe();
    ShowMotors();
    ShowBattery();
    ShowPorts();
    ShowSearchAgain();
}

void TBoardWindow::ShowBattery()
{
    // Empty when the wiring had no battery as the window was built.
    if (battery_.value)
        SetLine(battery_, board_text::BatteryText(Status().battery()), Status().battery().emphasis);
}

void TBoardWindow::ShowFailsafe()
{
    SetLine(failsafe_, board_text::FailsafeText(Status().failsafe()), Status().failsafe().emphasis);
}

void TBoardWindow::ShowMotors()
{
    SetLine(motors_, board_text::MotorsText(Status().motors()), Status().motors().emphasis);
}

void TBoardWindow::ShowSearchAgain()
{
    // SW_SHOWNA shows the button without activating it, so a status change does not take the
    // focus.
    ShowWindow(searchButton_, Status().offersSearch() ? SW_SHOWNA : SW_HIDE);
    // While a search runs, an offered button stays in place but greyed.
    EnableWindow(searchButton_, !searching());
}

std::string TBoardWindow::PortTip(int index) const
{
    // The index comes from the list control, so it is checked before it selects a port; an index
    // outside the ports gives an empty tip.
    if (index < 0 || index >= static_cast<int>(kComPortCount))
        return {};
    const BoardStatus::PortStatus& status = Status().ports()[static_cast<std::size_t>(index)];
    // Uses the same words as the two columns, on two lines and at full length.
    return board_text::DeviceLine(status.device) + "\n" + board_text::FindingText(status);
}

void TBoardWindow::ShowPorts()
{
    for (std::size_t index = 0; index < kComPortCount; ++index) {
        const BoardStatus::PortStatus& status = Status().ports()[index];
        const int row = static_cast<int>(index);
        // Column 0 keeps the number it got when the row was inserted; the device is written again
        // because it can differ from one refresh to the next.
        SetCell(ports_, row, 1, board_text::DeviceLine(status.device));
        SetCell(ports_, row, 2, board_text::FindingText(status));
        SetTone(ports_, row, Status().findingEmphasis(index));
    }
}

void TBoardWindow::ShowOutputs()
{
    for (std::size_t index = 0; index < kOutputCount; ++index) {
        const BoardStatus::Output& output = Status().output(index);
        const int row = static_cast<int>(index);
        // Any direction other than Forward reads as backward, also for an output that is not
        // running.
        SetCell(outputs_, row, 1, output.direction == Turning::Forward ? "forward" : "backward");
        SetCell(outputs_, row, 2, board_text::MotionText(output.motion));
        SetCell(outputs_, row, 3, std::to_string(output.power));
        // The emphasis goes in with the texts, so the row's colour follows the same status as its
        // words.
        SetTone(outputs_, row, output.emphasis);
    }
}

}  // namespace dorvane
