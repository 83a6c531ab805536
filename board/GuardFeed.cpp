#include "board/GuardFeed.h"

#include <utility>

#include "board/LinkGuard.h"
#include "firmata/MotorBoard.h"

namespace dorvane {

void GuardFeed::SetGuard(LinkGuard* guard, Transport* link, const firmata::MotorBoard& board)
{
    Release();
    guard_ = guard;
    if (link)
        Guard(*link, board);
}

void GuardFeed::Guard(Transport& link, const firmata::MotorBoard& board)
{
    if (!guard_)
        return;
    told_ = board.StopBytes();
    guarding_ = true;
    guard_->Guard(link, told_);
}

void GuardFeed::Follow(const firmata::MotorBoard& board)
{
    if (!guarding_)
        return;
    // Its bytes follow the pins' levels, as the port messages carry all eight of a port.
    firmata::Bytes stop = board.StopBytes();
    if (stop == told_)
        return;
    told_ = std::move(stop);
    guard_->StopChanged(told_);
}

void GuardFeed::Release()
{
    told_.clear();
    if (std::exchange(guarding_, false))
        guard_->Release();
}

}  // namespace dorvane
