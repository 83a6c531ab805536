#include "board/BoardWatch.h"

namespace dorvane {

BoardWatch::BoardWatch(const BoardBrick& brick) : brick_(brick)
{
    brick_.AddObserver(*this);
}

BoardWatch::~BoardWatch()
{
    brick_.RemoveObserver(*this);
}

void BoardWatch::SetSearching(bool searching)
{
    searching_ = searching;
    Notify(Change::Status);
}

void BoardWatch::BrickChanged(BrickChange change)
{
    Notify(change == BrickChange::Button ? Change::Button : Change::Status);
}

void BoardWatch::Notify(Change change) const
{
    // A copy, so that an observer may remove itself while it hears.
    const auto observers = observers_;
    for (Observer* observer : observers)
        observer->StatusChanged(change);
}

}  // namespace dorvane
