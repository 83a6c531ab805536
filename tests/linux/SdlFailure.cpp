// Preloaded into the program by the command line tests: makes one of SDL's
// joystick calls fail as it would on a machine where it cannot work, and passes
// every other call on. DORVANE_SDL_FAIL names the call: init or attach.
#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <dlfcn.h>

namespace {

bool Fails(const char* call)
{
    const char* failing = std::getenv("DORVANE_SDL_FAIL");
    return failing && std::strcmp(failing, call) == 0;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int SDL_InitSubSystem(Uint32 flags)
{
    if ((flags & SDL_INIT_JOYSTICK) && Fails("init"))
        return SDL_SetError("no joystick subsystem on this test machine");
    return Next<int (*)(Uint32)>("SDL_InitSubSystem")(flags);
}

int SDL_JoystickAttachVirtual(SDL_JoystickType type, int naxes, int nbuttons, int nhats)
{
    if (Fails("attach"))
        return SDL_SetError("no virtual joysticks on this test machine");
    return Next<int (*)(SDL_JoystickType, int, int, int)>("SDL_JoystickAttachVirtual")(type, naxes, nbuttons, nhats);
}

int SDL_JoystickAttachVirtualEx(const SDL_VirtualJoystickDesc* desc)
{
    if (Fails("attach"))
        return SDL_SetError("no virtual joysticks on this test machine");
    return Next<int (*)(const SDL_VirtualJoystickDesc*)>("SDL_JoystickAttachVirtualEx")(desc);
}

}
