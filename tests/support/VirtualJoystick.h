/*
 * Creates an SDL joystick with three axes, six buttons and no hats for the object's lifetime, so a
 * test can set its inputs and unplug it midway. A failed set-up throws nothing and leaves the
 * handle null, so ok() must be checked first.
 */
#pragma once

#include <SDL.h>

namespace dorvane::testing {

// SDL's virtual joystick stands in for a real device: the same library path, no hardware.
class VirtualJoystick {
public:
    VirtualJoystick()
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return;
        // Set only after a successful init, so that the destructor's quit pairs with it; SDL
        // counts both per subsystem.
        subsystemUp_ = true;
        deviceIndex_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 6, 0);
        joystick_ = deviceIndex_ >= 0 ? SDL_JoystickOpen(deviceIndex_) : nullptr;
    }
    ~VirtualJoystick()
    {
        Detach();
        if (subsystemUp_)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    void Detach()
    {
        // The null handle turns a second call, such as the destructor's after a test's own, into a
        // no-op.
        if (joystick_) {
            SDL_JoystickClose(joystick_);
            SDL_JoystickDetachVirtual(deviceIndex_);
            joystick_ = nullptr;
        }
    }

private:
    bool subsystemUp_ = false;
    int deviceIndex_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace dorvane::testing
