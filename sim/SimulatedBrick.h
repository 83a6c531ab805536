#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/BrickControl.h"
#include "core/BrickObserver.h"
#include "core/BrickOutputs.h"

namespace dorvane {

// A model of the brick behind its control, for machines without one: a link that
// opens on one port, and three outputs A, B, C.
//
// Like a real link, a motor or button command sent while the link is closed never
// reaches the brick: it changes nothing and answers false. A text that names no
// output, or a power level outside 0..7, is refused with BrickError whether the
// link is open or not, as the control checks its arguments before sending.
class SimulatedBrick : public TBrickControl {
public:
    static constexpr std::int32_t kAnsweringPort = 1;
    static constexpr std::int16_t kMaxPower = kMaxPowerLevel;
    using Turning = dorvane::Turning;
    using Output = OutputState;

    void put_ComPortNo(std::int32_t port) override;
    bool ButtonAction(std::int16_t button) override;
    bool MotorsOn(std::u16string_view motorList) override;
    bool MotorsOff(std::u16string_view motorList) override;
    bool MotorsForward(std::u16string_view motorList) override;
    bool MotorsBackward(std::u16string_view motorList) override;
    bool MotorsPower(std::u16string_view motorList, std::int16_t mode, std::int16_t level) override;
    bool OpenLink() override;
    bool CloseLink() override;

    std::int32_t comPortNo() const { return comPortNo_; }
    // The port the link is open on, if it is.
    std::optional<std::int32_t> linkPort() const { return linkPort_; }
    const Output& output(std::size_t index) const { return outputs_.at(index); }
    std::int16_t lastButton() const { return lastButton_; }

    // Watching the brick changes nothing on it, so a read-only holder may watch.
    // An observer must be removed before it is destroyed.
    void AddObserver(BrickObserver& observer) const;
    void RemoveObserver(BrickObserver& observer) const;

private:
    template <typename Change>
    bool ApplyToOutputs(std::u16string_view motorList, Change change);
    void Notify(BrickChange change);

    std::int32_t comPortNo_ = kAnsweringPort;
    std::optional<std::int32_t> linkPort_;
    std::array<Output, kOutputCount> outputs_{};
    std::int16_t lastButton_ = 0;
    mutable std::vector<BrickObserver*> observers_;
};

}  // namespace dorvane
