#include "linux/ChosenBrick.h"

#include <optional>
#include <string>

#include "board/BoardBrick.h"
#include "board/BoardConfigFile.h"
#include "board/SerialDevices.h"
#include "sim/SimulatedBrick.h"
#include "linux/qt/brick/BrickWindow.h"

namespace dorvane {

namespace {

std::unique_ptr<BoardBrick> MakeBoardBrick(const StartOptions& options)
{
    std::optional<std::string> wiringFile;
    if (options.boardConfig)
        wiringFile = options.boardConfig->string();
    firmata::BoardConfig wiring = LoadBoardConfig(wiringFile);
    // Without --port, the USB and Bluetooth serial devices there now, in a stable order.
    std::vector<SerialDevice> devices =
        options.ports.empty() ? ListSerialDevices() : DescribeSerialDevices(options.ports);
    return std::make_unique<BoardBrick>(std::move(devices), std::move(wiring), BoardBrick::kDefaultAnswerWait,
                                        options.baud);
}

}  // namespace

ChosenBrick::ChosenBrick(const StartOptions& options)
{
    if (options.brick == BrickKind::Board)
        board_ = MakeBoardBrick(options);
    else
        simulated_ = std::make_unique<SimulatedBrick>();
}

ChosenBrick::~ChosenBrick() = default;

TBrickControl& ChosenBrick::control()
{
    if (board_)
        return *board_;
    return *simulated_;
}

std::function<void()> ChosenBrick::LinkService()
{
    if (!board_)
        return {};
    return [board = board_.get()] { board->Service(); };
}

std::unique_ptr<BrickWindow> ChosenBrick::MakeWindow(SdlVirtualStick* stick) const
{
    if (board_)
        return std::make_unique<BrickWindow>(*board_, stick);
    return std::make_unique<BrickWindow>(*simulated_, stick);
}

}  // namespace dorvane
