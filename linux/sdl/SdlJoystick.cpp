#include "linux/sdl/SdlJoystick.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <SDL.h>

#include "core/BrickControl.h"
#include "core/DriveState.h"

namespace dorvane {

namespace {


// SDL's -32768..32767 onto 0..65535; both axes already grow right and back.
std::uint32_t AxisPosition(SDL_Joystick* joystick, int axis)
{
    // The sum is done in int, so it cannot overflow: -32768 gives 0, 0 gives 32768 and 32767 gives
    // 65535.
    return static_cast<std::uint32_t>(SDL_JoystickGetAxis(joystick, axis) + 32768);
}

}  // namespace

void SdlJoystick::CloseJoystick::operator()(SDL_Joystick* joystick) const
{
    SDL_JoystickClose(joystick);
}

SdlJoystick::SdlJoystick()
{
    // Ctrl+C and friends stay with the application, not with SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        throw std::runtime_error(std::string("Cannot start SDL's joysticks: ") + SDL_GetError());
    // Nobody drains SDL's event queue; the reader asks for state instead.
    SDL_JoystickEventState(SDL_IGNORE);
}

SdlJoystick::~SdlJoystick()
{
    // The device has to be closed while the subsystem still runs; left to the member's own
    // destructor, that would happen after the quit below.
    joystick_.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::optional<JoyReading> SdlJoystick::Read()
{
    // Also lets SDL notice devices that came or went.
    SDL_JoystickUpdate();
    if (joystick_ && !SDL_JoystickGetAttached(joystick_.get())) {
        joystick_.reset();
        return std::nullopt;
    }
    if (!joystick_) {
        const int index = FirstDeviceIndex();
        if (index < 0)
            return std::nullopt;
        joystick_.reset(SDL_JoystickOpen(index));
        if (!joystick_)
            return std::nullopt;
        SDL_JoystickUpdate();
    }

    SDL_Joystick* joystick = joystick_.get();
    JoyReading reading;
    reading.wXpos = AxisPosition(joystick, 0);
    reading.wYpos = AxisPosition(joystick, 1);
    reading.wZpos = SDL_JoystickNumAxes(joystick) > 2 ? AxisPosition(joystick, 2) : 0;
    // Buttons beyond the fourth reach the poller too, for an enable button.
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), static_cast<int>(kLastEnableButton));
    for (int button = 0; button < buttons; ++button) {
        if (SDL_JoystickGetButton(joystick, button))
            reading.wButtons |= 1U << button;
    }
    return reading;
}

void SdlJoystick::ReadAsFirst(std::int32_t instanceId)
{
    firstInstanceId_ = instanceId;
    joystick_.reset();
}

int SdlJoystick::FirstDeviceIndex() const
{
    const int count = SDL_NumJoysticks();
    if (!firstInstanceId_)
        return count > 0 ? 0 : -1;
    // Device indexes shift as devices come and go, so the id is looked up afresh at each opening.
    for (int i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == *firstInstanceId_)
            return i;
    }
    return -1;
}

std::vector<std::string> AttachedJoysticks(std::optional<std::int32_t> except)
{
    std::vector<std::string> names;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (except && SDL_JoystickGetDeviceInstanceID(i) == *except)
            continue;
        const char* name = SDL_JoystickNameForIndex(i);
        names.emplace_back(name ? name : "a joystick");
    }
    return names;
}

}  // namespace dorvane
