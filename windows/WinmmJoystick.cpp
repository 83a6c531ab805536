/*
 * Takes one snapshot per call, keeps nothing between calls, and passes on winmm's raw axis values
 * and button bits.
 */
#include "windows/WinmmJoystick.h"

#include <windows.h>
#include <mmsystem.h>

namespace dorvane {

std::optional<JoyReading> WinmmJoystick::Read()
{
    JOYINFO info{};
    if (joyGetPos(JOYSTICKID1, &info) != JOYERR_NOERROR)
        return std::nullopt;
    return JoyReading{info.wXpos, info.wYpos, info.wZpos, info.wButtons};
}

}  // namespace dorvane
