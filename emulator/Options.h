#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvane::emulator {

inline constexpr const char* kProgram = "dorvane-emulated-uno";
inline constexpr int kExitCannotRun = 1;
// As the program's: a bad command line, or a file it names that cannot be used.
inline constexpr int kExitBadArguments = 2;

struct Options {
    std::string firmware;
    std::string link;
    std::optional<std::string> wiring;
    std::string record;  // empty: the words
    std::vector<int> digital;
    std::vector<int> pwm;
    std::vector<int> servo;  // recorded only
    std::vector<int> shift;  // a 74HC595's latch, clock and data pins, whose latched byte is recorded
    bool freeRun = false;
    bool recordSerial = false;
    double speed = 1;
    std::chrono::milliseconds bootDelay{0};
};

// The options, with every pin watched, the default link and our own firmware where they
// name none; or the exit code once --help, --version or an error has been printed.
std::variant<Options, int> ParseOptions(int argc, char** argv);

// How a user starts the program beside this board.
std::string ProgramCommand();

// One line on standard error, after the program's name.
void Complain(const std::string& what);

}  // namespace dorvane::emulator
