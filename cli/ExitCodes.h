#pragma once

namespace dorvane {

// The exit codes both programs share.
inline constexpr int kExitSuccess = 0;
// A bad command line, or a wiring file that cannot be used.
inline constexpr int kExitBadArguments = 2;

}  // namespace dorvane
