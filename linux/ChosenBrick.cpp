/*
 * Builds either a board brick over POSIX serial ports or a simulated one, and hands later calls on
 * to it. The constructor settles the choice; afterwards a non-null board_ marks the board, and the
 * calls that concern its search, link or sleep test that pointer. brick_ owns the object in both
 * cases.
 */
#include "linux/ChosenBrick.h"

#include <optional>
#include <string>

#include "board/BoardBrick.h"
#include "board/posix/PosixPortSystem.h"
#include "board/posix/WiringFile.h"
#include "core/LinkCare.h"
#include "core/MotorList.h"
#include "sim/SimulatedBrick.h"
#include "linux/qt/brick/BrickWindow.h"

namespace dorvane {

namespace {

std::unique_ptr<BoardBrick> MakeBoardBrick(PortSystem& ports, const StartOptions& options)
{
    // Read before any device is listed, so an unusable wiring file throws first.
    firmata::BoardConfig wiring = LoadBoardConfig(options.boardConfig);
    // Without --port, the USB and Bluetooth serial devices there now, in a stable order.
    std::vector<SerialDevice> devices =
        options.ports.empty() ? ports.ListSerialDevices() : ports.DescribeSerialDevices(options.ports);
    return std::make_unique<BoardBrick>(ports, std::move(devices), std::move(wiring), BoardBrick::kDefaultAnswerWait,
                                        options.baud);
}

}  // namespace

ChosenBrick::ChosenBrick(const StartOptions& options)
{
    if (options.brick == BrickKind::Board) {
        portSystem_ = std::make_unique<PosixPortSystem>();
        auto board = MakeBoardBrick(*portSystem_, options);
        // Taken while the pointer still has its concrete type and before the move below empties
        // it.
        makeView_ = BrickViewOf(*board);
        care_ = board.get();
        searchTakesTime_ = true;
        board_ = board.get();
        // The move hands over ownership without moving the object, so care_ and board_ stay valid
        // as long as brick_ keeps it.
        brick_ = std::move(board);
    } else {
        auto simulated = std::make_unique<SimulatedBrick>();
        makeView_ = BrickViewOf(*simulated);
        brick_ = std::move(simulated);
    }
}

// Defaulted here because unique_ptr needs the complete types the header only forward-declares.
ChosenBrick::~ChosenBrick() = default;

void ChosenBrick::SetSearchWait(std::function<bool()> keepSearching)
{
    if (board_)
        board_->SetSearchWait(std::move(keepSearching));
}

void ChosenBrick::SetLinkGuard(LinkGuard* guard)
{
    if (board_)
        board_->SetLinkGuard(guard);
}

void ChosenBrick::StopForSleep()
{
    if (board_) {
        board_->StopAndHold();
        return;
    }
    try {
        brick_->MotorsOff(MotorList(0) + MotorList(1) + MotorList(2));
    } catch (const BrickError&) {
        // The simulated brick refuses no list of its own outputs.
    }
}

std::unique_ptr<BrickWindow> ChosenBrick::MakeWindow(SdlVirtualStick* stick, const StartCommand& startedAs) const
{
    return std::make_unique<BrickWindow>(makeView_, stick, startedAs);
}

}  // namespace dorvane
