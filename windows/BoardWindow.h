#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "board/BoardBrick.h"
#include "board/BoardWatch.h"
#include "core/BrickObserver.h"

namespace dorvane {

// The Board window beside the main one, the board status in its words: the
// board brick's link, its ports and what each was found to be, whether the
// board has a failsafe, what the motors do and why, outputs A, B and C with
// the pins they drive, the board's restarts, and a Search again button while
// no link is open. It decides nothing, watches the brick and never commands it;
// the search it offers is the main window's. Every text sits in a control of
// its own fixed size, cut short where it must be, so that nothing it shows
// ever moves.
class TBoardWindow final : private BoardWatch::Observer {
public:
    // `searchAgain` runs the main window's search; `close` closes the program
    // as the main window's close box does.
    TBoardWindow(HINSTANCE instance, const BoardBrick& brick, std::function<void()> searchAgain,
                 std::function<void()> close);
    ~TBoardWindow();
    TBoardWindow(const TBoardWindow&) = delete;
    TBoardWindow& operator=(const TBoardWindow&) = delete;

    // Places the window to the right of `main`'s frame, tops level, wholly
    // on the screen's work area, and shows it without taking the focus.
    void ShowBeside(HWND main);
    // While the search runs, the link says so and Search again waits.
    void SetSearching(bool searching);
    bool searching() const { return Status().link().state == BoardStatus::LinkState::Searching; }
    HWND handle() const { return window_; }

private:
    struct Line {
        HWND caption = nullptr;
        HWND value = nullptr;
        BoardStatus::Emphasis emphasis = BoardStatus::Emphasis::Plain;
        std::string shown;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void StatusChanged(BoardWatch::Change change) override;

    void CreateComponents();
    Line CreateLine(const wchar_t* caption, int top, DWORD valueStyle);
    HWND CreateList(int top, int id, const std::array<std::pair<const wchar_t*, int>, 5>& columns, int count);
    void SetLine(Line& line, const std::string& text, BoardStatus::Emphasis emphasis = BoardStatus::Emphasis::Plain);
    void Show();
    void ShowLink();
    void ShowPorts();
    void ShowOutputs();
    void ShowFailsafe();
    void ShowMotors();
    void ShowBattery();
    void ShowSearchAgain();
    const BoardStatus& Status() const { return watch_.status(); }
    std::string PortTip(int index) const;

    HINSTANCE instance_;
    BoardWatch watch_;
    std::function<void()> searchAgain_;
    std::function<void()> close_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT bold_ = nullptr;
    Line link_;
    Line device_;
    Line firmware_;
    Line failsafe_;
    Line motors_;
    Line restarts_;
    Line battery_;  // with a battery in the wiring
    Line port_;
    Line wiring_;
    Line lastButton_;
    Line buttonPins_;
    HWND outputs_ = nullptr;
    HWND ports_ = nullptr;
    HWND searchButton_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    // Kept for the list's tooltip, which the list reads after the handler returns.
    std::wstring tip_;
};

}  // namespace dorvane
