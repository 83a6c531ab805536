#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/BrickControl.h"

struct _SDL_Joystick;

namespace dorvane {

// The on-screen stick's device: an SDL virtual joystick with two axes and four
// buttons, read by SdlJoystick like any real device.
//
// A hand on the screen is quicker than the poll: a click or a tap may begin and
// end between two reads. So each change lasts until a read has seen it: a press
// and the release after it are each read at least once, in order, and a
// deflection stays until read before the axis goes back towards the centre.
// After that the device follows the live state. SDL tells the device when it is
// read (its update call comes just before the state is taken).
class SdlVirtualStick {
public:
    static constexpr std::uint32_t kCentre = 32768;
    static constexpr std::uint32_t kFullTravel = 65535;
    // Changes of one button waiting to be read; quicker clicking than that is merged.
    static constexpr std::size_t kMaxQueuedChanges = 16;

    // Throws std::runtime_error with SDL's reason when it cannot attach.
    SdlVirtualStick();
    ~SdlVirtualStick();
    SdlVirtualStick(const SdlVirtualStick&) = delete;
    SdlVirtualStick& operator=(const SdlVirtualStick&) = delete;

    // SDL's instance id of the device, for SdlJoystick::ReadAsFirst.
    std::int32_t instanceId() const { return instanceId_; }

    // On the reading's scale: 0..65535, X growing right, Y growing back. A
    // position the hand only passes through on its way back (one of two opposite
    // keys let go) is shown without holding it for a read.
    void SetPosition(std::uint32_t x, std::uint32_t y, bool holdUntilRead = true);
    // Buttons 1 to 4.
    void SetButton(int button, bool down);

    // The joysticks attached besides this one, as SDL last found them.
    std::vector<std::string> OtherJoysticks() const;

private:
    struct Axis {
        std::uint32_t shown = kCentre;
        std::uint32_t live = kCentre;
        bool read = true;
    };
    struct Button {
        bool shown = false;
        bool read = true;
        std::deque<bool> waiting;
    };

    static void Updating(void* self);
    void BeforeRead();
    void ShowAxis(int index);
    void ShowButton(int index);

    int deviceIndex_ = -1;
    std::int32_t instanceId_ = -1;
    _SDL_Joystick* joystick_ = nullptr;
    std::array<Axis, 2> axes_{};
    std::array<Button, kButtonCount> buttons_{};
};

}  // namespace dorvane
