#pragma once

#include "cli/ExitCodes.h"

namespace dorvane {

// The Linux program's exit codes beyond those both programs share.
// The program could not start: no display, or no joystick subsystem.
inline constexpr int kExitStartUpFailed = 1;

// The exit code a program ended by `signal` conventionally has.
constexpr int ExitCodeForSignal(int signal)
{
    return 128 + signal;
}

}  // namespace dorvane
