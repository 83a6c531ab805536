#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/SerialSpeed.h"
#include "core/DriveState.h"

namespace dorvane {

enum class BrickKind {
    Simulated,  // the simulated brick, Linux's own
    Control,  // the brick control, Windows' own
    Board,  // an Arduino-class board running StandardFirmata
};

struct StartOptions {
    bool virtualStick = false;
    BrickKind brick = BrickKind::Simulated;
    // The serial devices that the ports stand for, from the first port on; only
    // for the board brick, and at most kComPortCount of them. Paths here are
    // the arguments' bytes, whatever their encoding.
    std::vector<std::string> ports;
    // The board's wiring file, named but not yet read; only for the board brick.
    std::optional<std::string> boardConfig;
    // The serial devices' rate; only for the board brick.
    int baud = kFirmataBaud;
    // The button that must be held for the stick to drive; kNoEnableButton: none.
    std::int16_t enableButton = kNoEnableButton;
};

enum class HelpLayout { Columns, Paragraphs };

// What a build's command line has that the other's has not.
struct CommandLineRules {
    BrickKind defaultBrick;
    // --virtual-stick is an option.
    bool virtualStick;
    // Qt's standard options (-platform, -style, ...) are accepted and left for
    // the application object to take.
    bool qtOptions;
    // How the system names a serial device, as an example in the texts.
    std::string_view deviceExample;
    // The help's first lines (one paragraph for a box), what it says of
    // --brick, and how it names what --port takes.
    std::string_view description;
    std::string_view brickHelp;
    std::string_view portHelp;
    // What the help tells of --port beyond its rules, and of --board-config:
    // the ports without --port and where the wiring file lives unless named.
    std::string_view portsFound;
    std::string_view wiringFileDefault;
    // A program named as a Windows exe drops its ".exe" in the texts, and
    // device names are the same in any case (COM5 is com5).
    bool windowsNames;
    // How the help is laid out: in columns within a terminal's 80, or for a
    // message box, which wraps every line to its own width: each option's
    // names on a line, its description as one paragraph under them.
    HelpLayout helpLayout;
};

extern const CommandLineRules kLinuxCommandLine;
extern const CommandLineRules kWindowsCommandLine;

// A command line that ends the program here, and the text to show: the help
// or the version with kExitSuccess, or a one-line error and the usage with
// kExitBadArguments.
struct CommandLineEnd {
    int exitCode;
    std::string text;
};

// Reads the program's arguments, `arguments[0]` being the program as the
// usage names it, UTF-8 (on Linux, whatever bytes the system gave), before
// anything graphical starts. Asking for help or the version is answered even
// beside other options, but not beside a bad one: that is reported first.
std::variant<StartOptions, CommandLineEnd> ParseCommandLine(const std::vector<std::string>& arguments,
                                                            const CommandLineRules& rules, std::string_view version);

}  // namespace dorvane
