/*
 * Simulates a brick in memory: commands change stored outputs, and no port is opened. The motor
 * commands share ApplyToOutputs, which reads the motor list, checks the link and then applies a
 * small change to each named output. Bad arguments throw BrickError, while a valid command on a
 * closed link returns false and changes nothing.
 */
#include "link/SimulatedBrick.h"

#include <string>

namespace dorvane {

namespace {

constexpr std::size_t kOutputCount = 3;

// Checks the whole text before anything changes, so a bad text changes nothing.
std::array<bool, kOutputCount> ParseMotorList(std::u16string_view motorList)
{
    if (motorList.empty())
        throw BrickError("Motor list is empty.");
    std::array<bool, kOutputCount> named{};
    for (char16_t c : motorList) {
        // With three outputs the digits '0' to '2' pass. "02" names the first and third output,
        // and a repeated digit has no further effect.
        if (c < u'0' || c >= u'0' + static_cast<char16_t>(kOutputCount))
            throw BrickError("Motor list names no output of the brick.");
        named[c - u'0'] = true;
    }
    return named;
}

}  // namespace

// The list is parsed before the link is checked, so a bad list throws even when the link is
// closed.
template <typename Change>
bool SimulatedBrick::ApplyToOutputs(std::u16string_view motorList, Change change)
{
    const auto named = ParseMotorList(motorList);
    if (!linkPort_)
        return false;
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (named[i])
            change(outputs_[i]);
    }
    return true;
}

void SimulatedBrick::put_ComPortNo(std::int32_t port)
{
    if (port < 1)
        throw BrickError("Invalid COM port number " + std::to_string(port) + ".");
    // Only the number for the next OpenLink changes; a link already open keeps its own port in
    // linkPort_.
    comPortNo_ = port;
}

bool SimulatedBrick::ButtonAction(std::int16_t button)
{
    if (!linkPort_)
        return false;
    lastButton_ = button;
    return true;
}

bool SimulatedBrick::MotorsOn(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.on = true; });
}

bool SimulatedBrick::MotorsOff(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.on = false; });
}

bool SimulatedBrick::MotorsForward(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.direction = kForward; });
}

bool SimulatedBrick::MotorsBackward(std::u16string_view motorList)
{
    return ApplyToOutputs(motorList, [](Output& o) { o.direction = kBackward; });
}

bool SimulatedBrick::MotorsPower(std::u16string_view motorList, std::int16_t /*mode*/, std::int16_t level)
{
    // Checked ahead of the motor list and the link, so a bad level throws whatever those are.
    if (level < 0 || level > kMaxPower)
        throw BrickError("Power level " + std::to_string(level) + " is out of range.");
    return ApplyToOutputs(motorList, [level](Output& o) { o.power = level; });
}

bool SimulatedBrick::OpenLink()
{
    // A second OpenLink on an open link leaves it as it is.
    if (!linkPort_ && comPortNo_ == kAnsweringPort)
        linkPort_ = comPortNo_;
    return linkPort_.has_value();
}

bool SimulatedBrick::CloseLink()
{
    const bool wasOpen = linkPort_.has_value();
    // The outputs keep their state; closing does not switch motors off.
    linkPort_.reset();
    return wasOpen;
}

}  // namespace dorvane
