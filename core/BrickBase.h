#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BrickControl.h"
#include "core/BrickObserver.h"
#include "core/BrickOutputs.h"

namespace dorvane {

// What every brick of this program does alike: it keeps the port the program
// set, tells its observers of each change, and checks a motor command's
// arguments before the command goes anywhere, so that a bad MotorList or power
// level is refused with BrickError whether the link is open or not.
class BrickBase : public TBrickControl {
public:
    void put_ComPortNo(std::int32_t port) override
    {
        if (port < 1)
            throw BrickError("Invalid COM port number " + std::to_string(port) + ".");
        if (std::exchange(comPortNo_, port) != port)
            Notify(BrickChange::ComPort);
    }
    bool MotorsOn(std::u16string_view motorList) final { return Motors(MotorCommand::On, ParseMotorList(motorList), 0); }
    bool MotorsOff(std::u16string_view motorList) final { return Motors(MotorCommand::Off, ParseMotorList(motorList), 0); }
    bool MotorsForward(std::u16string_view motorList) final
    {
        return Motors(MotorCommand::Forward, ParseMotorList(motorList), 0);
    }
    bool MotorsBackward(std::u16string_view motorList) final
    {
        return Motors(MotorCommand::Backward, ParseMotorList(motorList), 0);
    }
    // The mode is the control's own and changes nothing here.
    bool MotorsPower(std::u16string_view motorList, std::int16_t /*mode*/, std::int16_t level) final
    {
        CheckPowerLevel(level);
        return Motors(MotorCommand::Power, ParseMotorList(motorList), level);
    }

    std::int32_t comPortNo() const { return comPortNo_; }

    // Watching the brick changes nothing on it, so a read-only holder may watch.
    // An observer must be removed before it is destroyed.
    void AddObserver(BrickObserver& observer) const { observers_.push_back(&observer); }
    void RemoveObserver(BrickObserver& observer) const { std::erase(observers_, &observer); }

protected:
    enum class MotorCommand { On, Off, Forward, Backward, Power };
    using Named = std::array<bool, kOutputCount>;

    // A motor command with its arguments checked: the outputs it names, and for
    // Power the level. False when the link is closed, as the control answers.
    virtual bool Motors(MotorCommand command, const Named& outputs, std::int16_t level) = 0;

    void Notify(BrickChange change) const
    {
        // A copy, so that an observer may remove itself while it hears.
        const auto observers = observers_;
        for (BrickObserver* observer : observers)
            observer->BrickChanged(change);
    }

private:
    std::int32_t comPortNo_ = kFirstComPort;
    mutable std::vector<BrickObserver*> observers_;
};

}  // namespace dorvane
