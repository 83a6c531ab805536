/*
 * Builds one of two bricks behind the same interface, so the caller holds a single owner and asks
 * it for the control. One choice hosts a COM control and drives it through its dispatch interface;
 * the other loads the wiring, arms the crash stop and opens the board through ports that report to
 * it. The optional hooks are overridden for the board alone, so the hosted control keeps the base
 * class's answers.
 */
#include "windows/ChosenBrick.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardBrick.h"
#include "cli/CommandLine.h"
#include "windows/CrashStop.h"
#include "windows/WiringFile.h"
#include "windows/com/ComSupport.h"
#include "windows/com/ControlHost.h"
#include "windows/com/DispatchBrickControl.h"
#include "windows/ports/Win32PortSystem.h"

namespace dorvane {

namespace {

constexpr CLSID kBrickControlClass = {0xF1018E83, 0xA196, 0x11CF, {0xB6, 0xFA, 0x80, 0xD8, 0xE6, 0xF3, 0x00, 0x00}};
// The control's own state as the window stores it; bytes 4 to 11 hold its extent.
constexpr std::uint8_t kBrickControlState[24] = {0x00, 0x00, 0x01, 0x00, 0xB9, 0x03, 0x00, 0x00,
                                                 0x69, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x00};
// The same extent the state carries in its bytes 4 to 11; change the two together.
constexpr SIZEL kBrickControlExtent{953, 873};

class ControlBrick final : public ChosenBrick {
public:
    ControlBrick()
        : host_(kBrickControlClass, kBrickControlState, kBrickControlExtent), control_(host_.Dispatch())
    {
    }

    TBrickControl& control() override { return control_; }

private:
    // Declared before control_, which is built from its Dispatch() and destroyed first.
    ControlHost host_;
    DispatchBrickControl control_;
};

firmata::BoardConfig LoadWiring(const StartOptions& options)
{
    return LoadBoardConfig(options.boardConfig);
}

class BoardChoice final : public ChosenBrick {
public:
    // Ports named in the options replace the listing: with one named, only that one is described
    // and Windows' list is not asked for.
    explicit BoardChoice(const StartOptions& options)
        : wiring_(LoadWiring(options)),
          crashStop_(wiring_),
          ports_(crashStop_),
          brick_(ports_,
                 options.ports.empty() ? ports_.ListSerialDevices() : ports_.DescribeSerialDevices(options.ports),
                 wiring_, BoardBrick::kDefaultAnswerWait, options.baud)
    {
    }

    TBrickControl& control() override { return brick_; }
    // Points into this object, as board() does: the caller must not keep it beyond the choice's
    // life.
    LinkCare* linkCare() override { return &brick_; }
    const BoardBrick* board() const override { return &brick_; }
    void SetSearchWait(std::function<bool()> keepSearching) override { brick_.SetSearchWait(std::move(keepSearching)); }

    void SessionEnding() override
    {
        // Windows may end the process as soon as this returns: nothing is left to tell.
        try {
            brick_.CloseLink();
        } catch (const std::exception&) {
        }
    }

    void Suspending() override { brick_.StopForSleep(); }

private:
    // The order of these four matters. Each is built from those above it, and a wiring file that
    // throws does so before the crash filter is installed. Destruction runs backwards, so
    // transports the brick still holds can report their closing to a living crashStop_.
    firmata::BoardConfig wiring_;
    CrashStop crashStop_;
    CrashGuardedPorts ports_;
    BoardBrick brick_;
};

}  // namespace

std::unique_ptr<ChosenBrick> ChosenBrick::Control()
{
    return std::make_unique<ControlBrick>();
}

std::unique_ptr<ChosenBrick> ChosenBrick::Board(const StartOptions& options)
{
    return std::make_unique<BoardChoice>(options);
}

}  // namespace dorvane
