/*
 * Feeds on-screen stick input into SDL as a virtual joystick. The constructor starts the joystick
 * subsystem, attaches the device and opens it; the setters write to that handle, and the
 * destructor closes, detaches and quits in the reverse order. The instance id identifies the
 * device, since device indexes shift as joysticks come and go.
 */
#include "drive/SdlVirtualStick.h"

#include <algorithm>
#include <stdexcept>

#include <SDL.h>

namespace dorvane {

namespace {

constexpr int kAxisCount = 2;
constexpr int kButtonCount = 4;

Sint16 SdlAxis(std::uint32_t position)
{
    // Clamping comes before the shift to SDL's signed range: 0 gives -32768, 32768 gives 0, and
    // 65535 or more gives 32767.
    const auto clamped = static_cast<std::int32_t>(std::min(position, SdlVirtualStick::kFullTravel));
    return static_cast<Sint16>(clamped - static_cast<std::int32_t>(SdlVirtualStick::kCentre));
}

}  // namespace

SdlVirtualStick::SdlVirtualStick()
{
    // Set before the subsystem starts, because SDL reads this hint when it would install its
    // SIGINT and SIGTERM handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        throw std::runtime_error(std::string("Cannot start SDL's joysticks: ") + SDL_GetError());
    deviceIndex_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, kAxisCount, kButtonCount, 0);
    if (deviceIndex_ >= 0)
        joystick_ = SDL_JoystickOpen(deviceIndex_);
    if (!joystick_) {
        // Copied before the cleanup, whose SDL calls may replace the error text.
        const std::string reason = SDL_GetError();
        if (deviceIndex_ >= 0)
            SDL_JoystickDetachVirtual(deviceIndex_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        throw std::runtime_error("Cannot attach the on-screen stick: " + reason);
    }
    instanceId_ = SDL_JoystickInstanceID(joystick_);
    SetPosition(kCentre, kCentre);
}

SdlVirtualStick::~SdlVirtualStick()
{
    // Its device index may have moved as other devices came and went.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instanceId_)
            deviceIndex_ = i;
    }
    SDL_JoystickClose(joystick_);
    SDL_JoystickDetachVirtual(deviceIndex_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void SdlVirtualStick::SetPosition(std::uint32_t x, std::uint32_t y)
{
    SDL_JoystickSetVirtualAxis(joystick_, 0, SdlAxis(x));
    SDL_JoystickSetVirtualAxis(joystick_, 1, SdlAxis(y));
}

void SdlVirtualStick::SetButton(int button, bool down)
{
    // Buttons count from 1 here and from 0 in SDL; other numbers are ignored.
    if (button >= 1 && button <= kButtonCount)
        SDL_JoystickSetVirtualButton(joystick_, button - 1, down ? SDL_PRESSED : SDL_RELEASED);
}

std::vector<std::string> SdlVirtualStick::OtherJoysticks() const
{
    std::vector<std::string> names;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instanceId_)
            continue;
        const char* name = SDL_JoystickNameForIndex(i);
        // SDL may return null for a name, which std::string cannot be built from.
        names.emplace_back(name ? name : "a joystick");
    }
    return names;
}

}  // namespace dorvane
