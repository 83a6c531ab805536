/*
 * Feeds positions and button changes into an SDL virtual joystick at the pace at which it is read.
 * SetPosition and SetButton pass a change on at once if nothing unread stands in its way, else
 * they keep it as the live position or in the button's queue. SDL's update reaches BeforeRead
 * through Updating, which brings out what was kept and marks what is shown as read. The `read`
 * flags carry this handshake between the two sides.
 */
#include "linux/sdl/SdlVirtualStick.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <SDL.h>

#include "linux/sdl/SdlJoystick.h"

namespace dorvane {

namespace {

constexpr int kAxisCount = 2;

Sint16 SdlAxis(std::uint32_t position)
{
    // Limiting before the cast keeps the value within the signed range: 0 gives -32768, 32768
    // gives 0, and 65535 or more gives 32767.
    const auto clamped = static_cast<std::int32_t>(std::min(position, SdlVirtualStick::kFullTravel));
    return static_cast<Sint16>(clamped - static_cast<std::int32_t>(SdlVirtualStick::kCentre));
}

std::uint32_t Deflection(std::uint32_t position)
{
    // The difference is taken in 64-bit signed numbers, so a position below the centre does not
    // wrap round: 0 gives 32768 and 65535 gives 32767.
    return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(position) - SdlVirtualStick::kCentre));
}

}  // namespace

SdlVirtualStick::SdlVirtualStick()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        throw std::runtime_error(std::string("Cannot start SDL's joysticks: ") + SDL_GetError());
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = kAxisCount;
    desc.nbuttons = kButtonCount;
    // SDL hands this pointer back to Updating, so the object must stay at its address while the
    // device is attached.
    desc.userdata = this;
    desc.Update = &SdlVirtualStick::Updating;
    deviceIndex_ = SDL_JoystickAttachVirtualEx(&desc);
    if (deviceIndex_ >= 0)
        joystick_ = SDL_JoystickOpen(deviceIndex_);
    if (!joystick_) {
        // The reason is copied before the cleanup calls, which may replace SDL's error. The
        // cleanup is done here because the destructor does not run when a constructor throws.
        const std::string reason = SDL_GetError();
        if (deviceIndex_ >= 0)
            SDL_JoystickDetachVirtual(deviceIndex_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        throw std::runtime_error("Cannot attach the on-screen stick: " + reason);
    }
    instanceId_ = SDL_JoystickInstanceID(joystick_);
    for (int axis = 0; axis < kAxisCount; ++axis)
        ShowAxis(axis);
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

void SdlVirtualStick::SetPosition(std::uint32_t x, std::uint32_t y, bool holdUntilRead)
{
    const std::uint32_t wanted[kAxisCount] = {std::min(x, kFullTravel), std::min(y, kFullTravel)};
    for (int index = 0; index < kAxisCount; ++index) {
        Axis& axis = axes_[static_cast<std::size_t>(index)];
        // Recorded even when the change is held back, for BeforeRead to pick up. With 65535 shown
        // and unread, a wanted 32768 waits, but a wanted 0 is shown at once, since its deflection
        // of 32768 exceeds 32767.
        axis.live = wanted[index];
        // Back towards the centre waits until the deflection shown was read.
        if (axis.live == axis.shown || (!axis.read && Deflection(axis.live) < Deflection(axis.shown)))
            continue;
        axis.shown = axis.live;
        // Not holding leaves an earlier unread mark in place; it never turns unread into read.
        axis.read = axis.read && !holdUntilRead;
        ShowAxis(index);
    }
}

void SdlVirtualStick::SetButton(int number, bool down)
{
    if (number < 1 || number > kButtonCount)
        return;
    const int index = number - 1;
    Button& button = buttons_[static_cast<std::size_t>(index)];
    // The state the button will end in once its queue has run out. Comparing with it drops
    // repeated calls and keeps the queued entries alternating.
    const bool last = button.waiting.empty() ? button.shown : button.waiting.back();
    if (down == last)
        return;
    if (!button.read) {
        // As entries alternate, taking the last one off a full queue leaves the wanted state at
        // its end.
        if (button.waiting.size() < kMaxQueuedChanges)
            button.waiting.push_back(down);
        else
            button.waiting.pop_back();  // a press and its release both go
        return;
    }
    button.shown = down;
    button.read = false;
    ShowButton(index);
}

void SdlVirtualStick::Updating(void* self)
{
    static_cast<SdlVirtualStick*>(self)->BeforeRead();
}

// What was shown at the last update has been read since; what is shown now is
// about to be.
void SdlVirtualStick::BeforeRead()
{
    for (int index = 0; index < kAxisCount; ++index) {
        Axis& axis = axes_[static_cast<std::size_t>(index)];
        // Tested before the flag is set below, so a deflection shown since the last update
        // survives this one and gives way at the next.
        if (axis.read && axis.shown != axis.live) {
            axis.shown = axis.live;
            ShowAxis(index);
        }
        axis.read = true;
    }
    for (int index = 0; index < kButtonCount; ++index) {
        Button& button = buttons_[static_cast<std::size_t>(index)];
        // One change comes out per update: with a press shown and its release waiting, the first
        // update leaves the press to be read and the second shows the release.
        if (button.read && !button.waiting.empty()) {
            button.shown = button.waiting.front();
            button.waiting.pop_front();
            ShowButton(index);
        }
        button.read = true;
    }
}

void SdlVirtualStick::ShowAxis(int index)
{
    SDL_JoystickSetVirtualAxis(joystick_, index, SdlAxis(axes_[static_cast<std::size_t>(index)].shown));
}

void SdlVirtualStick::ShowButton(int index)
{
    SDL_JoystickSetVirtualButton(joystick_, index,
                                 buttons_[static_cast<std::size_t>(index)].shown ? SDL_PRESSED : SDL_RELEASED);
}

std::vector<std::string> SdlVirtualStick::OtherJoysticks() const
{
    return AttachedJoysticks(instanceId_);
}

}  // namespace dorvane
