#include "board/BoardWatch.h"

#include <utility>

namespace dorvane {

BoardWatch::BoardWatch(const BoardBrick& brick, BoardStatus::Clock clock)
    : brick_(brick), status_(brick.wiring(), std::move(clock))
{
    Follow();
    brick_.AddObserver(*this);
}

BoardWatch::~BoardWatch()
{
    brick_.RemoveObserver(*this);
}

void BoardWatch::SetSearching(bool searching)
{
    status_.Searching(searching);
    Notify(Change::Status);
}

void BoardWatch::BrickChanged(BrickChange change)
{
    Follow();
    Notify(change == BrickChange::Button ? Change::Button : Change::Status);
}

void BoardWatch::Notify(Change change) const
{
    // A copy, so that an observer may remove itself while it hears.
    const auto observers = observers_;
    for (Observer* observer : observers)
        observer->StatusChanged(change);
}

void BoardWatch::Follow()
{
    const BoardBrick& brick = brick_;
    status_.ComPort(brick.comPortNo());
    status_.PortsChanged(brick.ports());

    const auto port = brick.linkPort();
    const bool lost = port && brick.linkLost();
    const bool open = port && !lost;
    const bool held = brick.heldStopped();
    bool heldExplained = false;
    if (lost && !lost_)
        status_.Lost();
    if (!port && (open_ || lost_))
        status_.Closed();
    if (open && !open_) {
        // Come back after a loss, the board is held stopped; found afresh, it is not.
        const bool fresh = !lost_ || !held;
        status_.Opened(*port, brick.ports()[static_cast<std::size_t>(*port - 1)].device,
                       brick.firmware().value_or(BoardBrick::Firmware{}), fresh);
        restarts_ = brick.restarts();
        trippedAt_ = brick.trippedAt();
        heldExplained = !fresh;
    }
    if (lost && brick.reconnecting())
        status_.Reconnecting(brick.reconnecting()->since, brick.reconnecting()->attempts);
    if (open) {
        if (brick.restarts() > restarts_) {
            const bool loop = held && !held_;
            status_.Restarted(loop);
            // The brick does not tell when the board answered its pins back.
            status_.PinsConfirmed();
            heldExplained = heldExplained || loop;
        }
        if (brick.trippedAt() && brick.trippedAt() != trippedAt_) {
            status_.Tripped();
            heldExplained = true;
        }
        status_.FailsafeKnown(brick.failsafe());
        const auto silent = brick.silentSince();
        if (silent.has_value() != status_.link().since.has_value() || !silent)
            status_.Silent(silent);
        if (held && !held_ && !heldExplained)
            status_.Suspended();
        else if (!held && held_)
            status_.Drove();
    }

    std::array<OutputState, kOutputCount> outputs{brick.output(0), brick.output(1), brick.output(2)};
    for (std::size_t index = 0; index < kOutputCount; ++index) {
        if (outputs[index].power != outputs_[index].power)
            status_.PowerAsked(outputs[index].power);
    }
    status_.OutputsChanged(outputs);
    if (brick.lastButton() != 0)
        status_.Button(brick.lastButton());

    open_ = open;
    lost_ = lost;
    held_ = held;
    restarts_ = brick.restarts();
    trippedAt_ = brick.trippedAt();
    outputs_ = outputs;
}

}  // namespace dorvane
