#pragma once

#include <filesystem>
#include <string>

#include "linux/qt/brick/BrickWindow.h"

namespace dorvane {

// The variable that scripts/run.sh sets to itself as it was typed.
inline constexpr const char* kRunScriptVariable = "DORVANE_JOYSTICK_RUN_SCRIPT";

// How the user starts this program again from where they started it: the
// checkout's run script as they typed it (`runScript`, null or empty where
// none ran it); the program's name where the first of that name on `path`
// is `self`, installed and so in the desktop's menu; else `self` itself.
StartCommand StartedFrom(const char* runScript, const char* path, const std::filesystem::path& self);

// The same for this process, from its environment and its own file.
StartCommand StartedFrom();

// `word` as a shell takes it back whole: as it is where it holds nothing the
// shell would read otherwise, else in single quotes.
std::string ShellWord(const std::string& word);

}  // namespace dorvane
