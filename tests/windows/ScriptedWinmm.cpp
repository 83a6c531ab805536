// A test-only winmm.dll with a scripted first joystick. Each joyGetPos or joyGetPosEx call
// takes the next line "x y buttons" of the file named by SCRIPTED_JOYSTICK;
// after the last line the joystick is unplugged. With SCRIPTED_JOYSTICK_LIVE
// instead, each call reads the one line of that file as it is now, which a
// test rewrites as it moves the stick; an empty or missing file is unplugged.
// Defined so that mmsystem.h declares the exports here rather than imports.
#define _WINMM_
#include <windows.h>
#include <mmsystem.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<JOYINFO> readings;
std::size_t nextReading = 0;
bool scriptLoaded = false;

void LoadScript()
{
    scriptLoaded = true;
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("SCRIPTED_JOYSTICK", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::ifstream script(path);
    JOYINFO reading{};
    while (script >> reading.wXpos >> reading.wYpos >> reading.wButtons)
        readings.push_back(reading);
}

bool ReadLive(JOYINFO& reading)
{
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("SCRIPTED_JOYSTICK_LIVE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // Shared for deletion too: the test's rename of the next reading over this file holds the
    // new one open for deletion a moment after it has taken the name, and a read then must
    // not fail as a sharing violation, which the program would take for a joystick unplugged.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char line[64] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, line, sizeof line - 1, &read, nullptr);
    CloseHandle(file);
    std::istringstream live(std::string(line, ok ? read : 0));
    return static_cast<bool>(live >> reading.wXpos >> reading.wYpos >> reading.wButtons);
}

// The next reading either call answers with.
MMRESULT NextReading(UINT joystick, JOYINFO& info)
{
    if (GetEnvironmentVariableA("SCRIPTED_JOYSTICK_LIVE", nullptr, 0) != 0) {
        JOYINFO reading{};
        if (joystick != JOYSTICKID1 || !ReadLive(reading))
            return JOYERR_UNPLUGGED;
        info = reading;
        return JOYERR_NOERROR;
    }
    if (!scriptLoaded)
        LoadScript();
    if (joystick != JOYSTICKID1 || nextReading >= readings.size())
        return JOYERR_UNPLUGGED;
    info = readings[nextReading++];
    return JOYERR_NOERROR;
}

}  // namespace

extern "C" MMRESULT WINAPI joyGetPos(UINT joystick, JOYINFO* info)
{
    JOYINFO reading{};
    const MMRESULT result = NextReading(joystick, reading);
    if (result == JOYERR_NOERROR) {
        *info = reading;
        // As winmm's own: joyGetPos tells of four buttons only.
        info->wButtons &= JOY_BUTTON1 | JOY_BUTTON2 | JOY_BUTTON3 | JOY_BUTTON4;
    }
    return result;
}

// The same script; a reading's buttons may go beyond the fourth.
extern "C" MMRESULT WINAPI joyGetPosEx(UINT joystick, JOYINFOEX* info)
{
    if (info->dwSize != sizeof *info)
        return JOYERR_PARMS;
    JOYINFO reading{};
    const MMRESULT result = NextReading(joystick, reading);
    if (result == JOYERR_NOERROR) {
        info->dwXpos = reading.wXpos;
        info->dwYpos = reading.wYpos;
        info->dwZpos = reading.wZpos;
        info->dwButtons = reading.wButtons;
    }
    return result;
}
