#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "core/DriveState.h"
#include "firmata/BoardConfig.h"
#include "windows/BoardWindow.h"
#include "windows/ChosenBrick.h"
#include "cli/ExitCodes.h"
#include "windows/CommandLine.h"
#include "windows/CrashStop.h"
#include "windows/WinmmJoystick.h"
#include "windows/com/ComSupport.h"
#include "windows/JoystickForm.h"

namespace {

// OLE for the GUI thread, from before the window exists until the process ends: a
// container initialises OLE, not COM alone, since a control may use OLE's services
// (clipboard, drag and drop, in-place activation).
class OleRuntime {
public:
    OleRuntime() : result_(OleInitialize(nullptr)) {}
    ~OleRuntime()
    {
        if (SUCCEEDED(result_))
            OleUninitialize();
    }
    OleRuntime(const OleRuntime&) = delete;
    OleRuntime& operator=(const OleRuntime&) = delete;

private:
    HRESULT result_;
};

// The caption of the program's own boxes: the executable's name without its extension.
std::wstring ApplicationTitle()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring title(path, length);
    title.erase(0, title.find_last_of(L"\\/") + 1);
    if (const auto dot = title.find_last_of(L'.'); dot != std::wstring::npos)
        title.erase(dot);
    return title;
}

dorvane::DriveState driveState;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    OleRuntime ole;
    const std::wstring title = ApplicationTitle();
    // Help, the version and a bad argument are answered in a box, before any window.
    const std::variant<dorvane::StartOptions, int> start = dorvane::ReadWindowsCommandLine(title);
    if (const int* exitCode = std::get_if<int>(&start))
        return *exitCode;
    const dorvane::StartOptions& options = std::get<dorvane::StartOptions>(start);
    driveState.EnableButton = options.enableButton;
    // joyGetPos tells of buttons 1 to 4 only; a higher enable button needs joyGetPosEx.
    dorvane::WinmmJoystick joystick(options.enableButton != dorvane::kNoEnableButton);

    // Without --brick board, the brick control as the window stores it.
    std::unique_ptr<dorvane::ChosenBrick> brick;
    std::unique_ptr<dorvane::TJoystickForm> form;
    std::unique_ptr<dorvane::TBoardWindow> boardWindow;
    try {
        brick = options.brick == dorvane::BrickKind::Board ? dorvane::ChosenBrick::Board(options)
                                                           : dorvane::ChosenBrick::Control();
        form = std::make_unique<dorvane::TJoystickForm>(instance, title, driveState, *brick, joystick);
        if (const dorvane::BoardBrick* board = brick->board()) {
            dorvane::TJoystickForm& window = *form;
            boardWindow = std::make_unique<dorvane::TBoardWindow>(
                instance, *board, [&window] { window.SearchAgain(); }, [&window] { window.Close(); });
            form->SetBoardWindow(boardWindow.get());
            // The search waits seconds a port: the windows answer meanwhile, and
            // a close from either ends it.
            brick->SetSearchWait([&window] { return window.PumpMessages(); });
        }
    } catch (const dorvane::firmata::BoardConfigError& error) {
        MessageBoxW(nullptr, dorvane::Wide(error.what()).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
        return dorvane::kExitBadArguments;
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, dorvane::Wide(error.what()).c_str(), L"Application Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    return form->Run(showCommand);
}

// A GUI program has no standard error for the default handler's report of an uncaught
// exception; without it the demangler and the runtime's formatter stay out of the exe.
// An exception nothing catches stops the board on its way out.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    dorvane::CrashStop::StopNow();
    std::abort();
}
}  // namespace __gnu_cxx
