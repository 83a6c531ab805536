#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "windows/com/DispatchBrickControl.h"
#include "core/BrickControl.h"
#include "core/HandlerBoundary.h"
#include "core/JoystickFormLogic.h"
#include "windows/com/ControlHost.h"

namespace dorvane {

struct DriveState;
class JoystickReader;

// The main window in plain Win32. Every widget event goes to one call of the
// handler logic, run through the handler boundary, which reports its errors here.
class TJoystickForm final : public FormHost, private HandlerReport {
public:
    // Creates the brick control and the window with its timer armed; throws
    // ComError when the control cannot be created.
    TJoystickForm(HINSTANCE instance, std::wstring title, DriveState& state, JoystickReader& joystick);
    ~TJoystickForm();
    TJoystickForm(const TJoystickForm&) = delete;
    TJoystickForm& operator=(const TJoystickForm&) = delete;

    // Shows the window as the start state asks and processes messages until it
    // is closed; returns the exit code.
    int Run(int showCommand);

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

    HINSTANCE instance_;
    std::wstring title_;
    ControlHost DorvaneHost;
    DispatchBrickControl Dorvane;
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

    bool formShowPending_ = false;
};

}  // namespace dorvane
