#include "sim/SimulatedBrick.h"

#include <string>
#include <utility>

namespace dorvane {

template <typename Change>
bool SimulatedBrick::ApplyToOutputs(std::u16string_view motorList, Change change)
{
    const auto named = ParseMotorList(motorList);
    if (!linkPort_)
        return false;
    const auto before = outputs_;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (named[i])
            change(outputs_[i]);
    }
    if (outputs_ != before)
        Notify(BrickChange::Outputs);
    return true;
}

void SimulatedBrick::AddObserver(BrickObserver& observer) const
{
    observers_.push_back(&observer);
}

void SimulatedBrick::RemoveObserver(BrickObserver& observer) const
{
    std::erase(observers_, &observer);
}

void SimulatedBrick::Notify(BrickChange change)
{
    // A copy, so that an observer may remove itself while it hears.
    const auto observers = observers_;
    for (BrickObserver* observer : observers)
        observer->BrickChanged(change);
}

void SimulatedBrick::put_ComPortNo(std::int32_t port)
{
    if (port < 1)
        throw BrickError("Invalid COM port number " + std::to_string(port) + ".");
    if (std::exchange(comPortNo_, port) != port)
        Notify(BrickChange::ComPort);
}

bool SimulatedBrick::ButtonAction(std::int16_t button)
{
    if (!linkPort_)
        return false;
    lastButton_ = button;
    Notify(BrickChange::Button);
    return true;
}

bool SimulatedBrick::MotorsOn(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.on = true; });
}

bool SimulatedBrick::MotorsOff(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.on = false; });
}

bool SimulatedBrick::MotorsForward(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.direction = Turning::Forward; });
}

bool SimulatedBrick::MotorsBackward(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.direction = Turning::Backward; });
}

bool SimulatedBrick::MotorsPower(std::u16string_view motorList, std::int16_t /*mode*/, std::int16_t level)
{
    CheckPowerLevel(level);
    return ApplyToOutputs(motorList, [level](Output& o) { o.power = level; });
}

bool SimulatedBrick::OpenLink()
{
    // A second OpenLink on an open link leaves it as it is.
    if (!linkPort_ && comPortNo_ == kAnsweringPort) {
        linkPort_ = comPortNo_;
        Notify(BrickChange::Link);
    }
    return linkPort_.has_value();
}

bool SimulatedBrick::CloseLink()
{
    const bool wasOpen = linkPort_.has_value();
    linkPort_.reset();
    if (wasOpen)
        Notify(BrickChange::Link);
    return wasOpen;
}

}  // namespace dorvane
