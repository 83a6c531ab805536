#include "linux/ChosenBrick.h"

#include <deque>
#include <exception>
#include <optional>
#include <string>

#include "board/BoardBrick.h"
#include "board/BoardConfigFile.h"
#include "board/SerialDevices.h"
#include "core/LinkCare.h"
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

// The board brick's Service() as its link's care: what it throws waits as a report.
class ChosenBrick::ServiceCare final : public LinkCare {
public:
    explicit ServiceCare(BoardBrick& board) : board_(board) {}

    void Care() override
    {
        try {
            board_.Service();
        } catch (const std::exception& error) {
            reports_.emplace_back(error.what());
        }
    }
    std::optional<std::string> TakeReport() override
    {
        if (reports_.empty())
            return std::nullopt;
        std::string report = std::move(reports_.front());
        reports_.pop_front();
        return report;
    }
    bool LinkLost() const override { return board_.linkLost(); }

private:
    BoardBrick& board_;
    std::deque<std::string> reports_;
};

ChosenBrick::ChosenBrick(const StartOptions& options)
{
    if (options.brick == BrickKind::Board) {
        auto board = MakeBoardBrick(options);
        makeView_ = BrickViewOf(*board);
        serviceCare_ = std::make_unique<ServiceCare>(*board);
        care_ = serviceCare_.get();
        searchTakesTime_ = true;
        board_ = board.get();
        brick_ = std::move(board);
    } else {
        auto simulated = std::make_unique<SimulatedBrick>();
        makeView_ = BrickViewOf(*simulated);
        brick_ = std::move(simulated);
    }
}

ChosenBrick::~ChosenBrick() = default;

void ChosenBrick::SetSearchWait(std::function<bool()> keepSearching)
{
    if (board_)
        board_->SetSearchWait(std::move(keepSearching));
}

std::unique_ptr<BrickWindow> ChosenBrick::MakeWindow(SdlVirtualStick* stick) const
{
    return std::make_unique<BrickWindow>(makeView_, stick);
}

}  // namespace dorvane
