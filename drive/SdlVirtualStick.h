#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _SDL_Joystick;

namespace dorvane {

// The on-screen stick's device: an SDL virtual joystick with two axes and four
// buttons, read by SdlJoystick like any real device.
class SdlVirtualStick {
public:
    static constexpr std::uint32_t kCentre = 32768;
    static constexpr std::uint32_t kFullTravel = 65535;

    // Throws std::runtime_error with SDL's reason when it cannot attach.
    SdlVirtualStick();
    ~SdlVirtualStick();
    SdlVirtualStick(const SdlVirtualStick&) = delete;
    SdlVirtualStick& operator=(const SdlVirtualStick&) = delete;

    // SDL's instance id of the device, for SdlJoystick::ReadAsFirst.
    std::int32_t instanceId() const { return instanceId_; }

    // On the reading's scale: 0..65535, X growing right, Y growing back.
    void SetPosition(std::uint32_t x, std::uint32_t y);
    // Buttons 1 to 4.
    void SetButton(int button, bool down);

    // The joysticks attached besides this one, as SDL last found them.
    std::vector<std::string> OtherJoysticks() const;

private:
    int deviceIndex_ = -1;
    std::int32_t instanceId_ = -1;
    _SDL_Joystick* joystick_ = nullptr;
};

}  // namespace dorvane
