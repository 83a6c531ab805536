#pragma once

#include <chrono>
#include <map>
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
    std::vector<int> pca9685;  // the I2C addresses of PWM chips on the bus
    std::vector<int> shift;  // a 74HC595's latch, clock and data pins, whose latched byte is recorded
    bool freeRun = false;
    bool recordSerial = false;
    double speed = 1;
    std::chrono::milliseconds bootDelay{0};
    std::map<int, double> adc;  // analog input (A0: 0) to the volts at its pin
    std::string adcControl;  // a file of inputs' volts, read again as it changes
};

// "A0=2.5,A3=0" (or one a line): each analog input's volts at its pin, 0 to 5; none for a
// text that is no such list.
std::optional<std::map<int, double>> ParseAdc(const std::string& text);

// The options, with every pin watched, the default link and our own firmware where they
// name none; or the exit code once --help, --version or an error has been printed.
std::variant<Options, int> ParseOptions(int argc, char** argv);

// How a user starts the program beside this board.
std::string ProgramCommand();

// One line on standard error, after the program's name.
void Complain(const std::string& what);

}  // namespace dorvane::emulator
