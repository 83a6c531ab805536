/*
 * Keeps the brick's link, outputs and last button in memory and tells observers about changes.
 * Each command updates the state before it notifies, so an observer that reads the brick back sees
 * the new values.
 */
#include "sim/SimulatedBrick.h"

namespace dorvane {

bool SimulatedBrick::Motors(MotorCommand command, const Named& outputs, std::int16_t level)
{
    if (!linkPort_)
        return false;
    // Comparing with this copy gives one notification however many outputs are named, and none
    // when nothing changes, such as On for outputs already on.
    const auto before = outputs_;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (!outputs[i])
            continue;
        Output& output = outputs_[i];
        switch (command) {
        case MotorCommand::On:
            output.on = true;
            break;
        case MotorCommand::Off:
            output.on = false;
            break;
        case MotorCommand::Forward:
            output.direction = Turning::Forward;
            break;
        case MotorCommand::Backward:
            output.direction = Turning::Backward;
            break;
        case MotorCommand::Power:
            output.power = level;
            break;
        }
    }
    if (outputs_ != before)
        Notify(BrickChange::Outputs);
    return true;
}

bool SimulatedBrick::ButtonAction(std::int16_t button)
{
    if (!linkPort_)
        return false;
    lastButton_ = button;
    // Sent even when the same button is pressed again, unlike the notification for outputs.
    Notify(BrickChange::Button);
    return true;
}

bool SimulatedBrick::OpenLink()
{
    // A second OpenLink on an open link leaves it as it is.
    if (!linkPort_ && comPortNo() == kAnsweringPort) {
        linkPort_ = comPortNo();
        Notify(BrickChange::Link);
    }
    // True for a link that was already open, whatever comPortNo() says by now.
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
