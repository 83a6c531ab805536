#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <cstdint>
#include <string>

#include "core/HandlerBoundary.h"
#include "core/JoystickFormLogic.h"

namespace dorvane {

class ChosenBrick;
struct DriveState;
class JoystickReader;
class LinkCare;
class TBoardWindow;

// The main window in plain Win32. Every widget event goes to one call of the
// handler logic, run through the handler boundary, which reports its errors
// here. A brick whose link needs care gets it on a timer of its own beside the
// poll tick, behind boxes too.
class TJoystickForm final : public FormHost, private HandlerReport {
public:
    // Creates the window with its timer armed; throws ComError when it cannot.
    TJoystickForm(HINSTANCE instance, std::wstring title, DriveState& state, ChosenBrick& brick,
                  JoystickReader& joystick);
    ~TJoystickForm();
    TJoystickForm(const TJoystickForm&) = delete;
    TJoystickForm& operator=(const TJoystickForm&) = delete;

    // The Board window, shown beside this one before the first search and
    // kept answering with it; it must outlive the message loop.
    void SetBoardWindow(TBoardWindow* boardWindow) { boardWindow_ = boardWindow; }
    // Shows the window as the start state asks and processes messages until it
    // is closed; returns the exit code.
    int Run(int showCommand);
    // Runs the first showing's search once more, its errors reported as any
    // handler's; polling goes on as it was.
    void SearchAgain();
    // Closes the window as its close box does.
    void Close();
    // Handles the messages waiting, between the slices of a search's wait;
    // false once the window has closed and the search is to end.
    bool PumpMessages();

private:
    struct RadioGroup {
        std::array<HWND, kOutputCount> buttons{};
        std::int32_t checkedTag = 0;
        void (JoystickFormLogic::*handler)(std::int32_t, std::int16_t) = nullptr;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    void CreateComponents();
    HWND CreateChild(const wchar_t* className, const char* name, DWORD style, int id);

    void OnCommand(int id, int code);
    void OnRadioClicked(RadioGroup& group, std::int32_t tag);
    void RunFormShow();
    std::int16_t SpeedPosition() const;

    void StartTimer() override;
    void StopTimer() override;
    void ShowJoystickMissing() override;
    void ShowHandlerError(const std::string& text) override;
    void ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& now) override;
    CloseChoice AskCloseAnyway(const std::string& text) override;
    // A box owned by the main window, clear of the Board window; answers the button pressed.
    int ShowBox(const std::string& text, UINT type);
    // The box just up moves clear of the Board window, and is kept for the care to close.
    void BoxUp(HWND box);
    void CareForLink();
    bool IsOwnDialogMessage(MSG& message);

    HINSTANCE instance_;
    std::wstring title_;
    ChosenBrick& brick_;
    DriveState& state_;
    LinkCare* care_;
    JoystickFormLogic logic_;
    HandlerBoundary boundary_{*this};

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HWND GroupBox1 = nullptr;
    HWND LMotorA = nullptr;
    HWND LMotorB = nullptr;
    HWND LMotorC = nullptr;
    HWND LReversed = nullptr;
    HWND GroupBox2 = nullptr;
    HWND RMotorA = nullptr;
    HWND RMotorB = nullptr;
    HWND RMotorC = nullptr;
    HWND RReversed = nullptr;
    HWND GroupBox3 = nullptr;
    HWND SpeedBar = nullptr;
    RadioGroup leftMotor_;
    RadioGroup rightMotor_;
    HWND focusBeforeDeactivate_ = nullptr;

    TBoardWindow* boardWindow_ = nullptr;
    // While a box is up: it, and for a care's report, what it says now and what it says of it.
    HWND box_ = nullptr;
    const std::function<std::optional<std::string>()>* boxNow_ = nullptr;
    std::string boxSays_;

    bool formShowPending_ = false;
    // From the window's end on: a search under way gives up.
    bool closed_ = false;
};

}  // namespace dorvane
