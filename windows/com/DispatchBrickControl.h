#pragma once

#include <cstdint>
#include <string_view>

#include "core/BrickControl.h"
#include "windows/com/ComSupport.h"

namespace dorvane {

// The brick control reached by late-bound IDispatch calls, by dispatch
// identifier: methods alone with locale 0 and positional arguments, ComPortNo
// as a property put.
class DispatchBrickControl : public TBrickControl {
public:
    explicit DispatchBrickControl(ComPtr<IDispatch> dispatch);

    void put_ComPortNo(std::int32_t port) override;
    bool ButtonAction(std::int16_t button) override;
    bool MotorsOn(std::u16string_view motorList) override;
    bool MotorsOff(std::u16string_view motorList) override;
    bool MotorsForward(std::u16string_view motorList) override;
    bool MotorsBackward(std::u16string_view motorList) override;
    bool MotorsPower(std::u16string_view motorList, std::int16_t mode, std::int16_t level) override;
    bool OpenLink() override;
    bool CloseLink() override;

private:
    class Arguments;

    bool Invoke(DISPID member, WORD flags, Arguments& arguments);

    ComPtr<IDispatch> dispatch_;
};

}  // namespace dorvane
