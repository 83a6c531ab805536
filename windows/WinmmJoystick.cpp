/*
 * Asks winmm for one joystick's position and buttons on each call and passes the numbers on
 * unscaled; nothing is kept between calls.
 */
#include "windows/WinmmJoystick.h"

#include <windows.h>
#include <mmsystem.h>

namespace dorvane {

std::optional<JoyReading> WinmmJoystick::Read()
{
    if (allButtons_) {
        JOYINFOEX info{};
        // joyGetPosEx goes by this size, so it is set before the call.
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNZ | JOY_RETURNBUTTONS;
        if (joyGetPosEx(JOYSTICKID1, &info) != JOYERR_NOERROR)
            return std::nullopt;
        return JoyReading{info.dwXpos, info.dwYpos, info.dwZpos, info.dwButtons};
    }
    JOYINFO info{};
    if (joyGetPos(JOYSTICKID1, &info) != JOYERR_NOERROR)
        return std::nullopt;
    return JoyReading{info.wXpos, info.wYpos, info.wZpos, info.wButtons};
}

}  // namespace dorvane
