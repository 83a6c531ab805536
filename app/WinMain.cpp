#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "drive/DriveState.h"
#include "drive/WinmmJoystick.h"
#include "link/ComSupport.h"
#include "ui/win32/JoystickForm.h"

namespace {

// COM for the GUI thread, from before the window exists until the process ends.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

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
    ComApartment com;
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
