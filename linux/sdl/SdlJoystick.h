#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/JoystickReader.h"

struct _SDL_Joystick;

namespace dorvane {

// Reads the first joystick through SDL's joystick subsystem alone: no SDL video
// and no SDL event loop, the caller's timer drives it.
class SdlJoystick : public JoystickReader {
public:
    // Throws std::runtime_error with SDL's reason when SDL's joystick subsystem
    // cannot start: no joystick could ever be read then.
    SdlJoystick();
    ~SdlJoystick() override;
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    // Fails when no joystick is attached, or when the open one went away.
    std::optional<JoyReading> Read() override;

    // From now on the first joystick is the device with this SDL instance id,
    // whatever else is attached; without it, the first device SDL lists.
    void ReadAsFirst(std::int32_t instanceId);

private:
    int FirstDeviceIndex() const;

    struct CloseJoystick {
        void operator()(_SDL_Joystick* joystick) const;
    };

    std::unique_ptr<_SDL_Joystick, CloseJoystick> joystick_;
    std::optional<std::int32_t> firstInstanceId_;
};

// The names of the joysticks SDL finds attached, first joystick first; without
// the device of SDL instance id `except`, if one is given.
std::vector<std::string> AttachedJoysticks(std::optional<std::int32_t> except = std::nullopt);

}  // namespace dorvane
