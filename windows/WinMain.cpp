#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "core/DriveState.h"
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
    dorvane::WinmmJoystick joystick;

    std::unique_ptr<dorvane::TJoystickForm> form;
    try {
        form = std::make_unique<dorvane::TJoystickForm>(instance, ApplicationTitle(), driveState, joystick);
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, dorvane::Wide(error.what()).c_str(), L"Application Error", MB_OK | MB_ICONERROR);
        return 1;
    }
    return form->Run(showCommand);
}

// A GUI program has no standard error for the default handler's report of an uncaught
// exception; without it the demangler and the runtime's formatter stay out of the exe.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx
