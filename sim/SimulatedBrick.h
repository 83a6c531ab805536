#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/BrickBase.h"
#include "core/BrickOutputs.h"

namespace dorvane {

// A model of the brick behind its control, for machines without one: a link that
// opens on one port, and three outputs A, B, C.
//
// Like a real link, a motor or button command sent while the link is closed never
// reaches the brick: it changes nothing and answers false. Bad arguments are
// refused as every brick here refuses them (BrickBase).
class SimulatedBrick : public BrickBase {
public:
    static constexpr std::int32_t kAnsweringPort = 1;
    static constexpr std::int16_t kMaxPower = kMaxPowerLevel;
    using Turning = dorvane::Turning;
    using Output = OutputState;

    bool ButtonAction(std::int16_t button) override;
    bool OpenLink() override;
    bool CloseLink() override;

    // The port the link is open on, if it is.
    std::optional<std::int32_t> linkPort() const { return linkPort_; }
    const Output& output(std::size_t index) const { return outputs_.at(index); }
    std::int16_t lastButton() const { return lastButton_; }

private:
    bool Motors(MotorCommand command, const Named& outputs, std::int16_t level) override;

    std::optional<std::int32_t> linkPort_;
    std::array<Output, kOutputCount> outputs_{};
    std::int16_t lastButton_ = 0;
};

}  // namespace dorvane
