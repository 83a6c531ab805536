#pragma once

namespace dorvane {

// The Linux program's exit codes.
inline constexpr int kExitSuccess = 0;
// The program could not start: no display, or no joystick subsystem.
inline constexpr int kExitStartUpFailed = 1;
// A bad command line, or a wiring file that cannot be used.
inline constexpr int kExitBadArguments = 2;

// The exit code a program ended by `signal` conventionally has.
constexpr int ExitCodeForSignal(int signal)
{
    return 128 + signal;
}

}  // namespace dorvane
