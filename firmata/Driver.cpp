/*
 * Finds motor drivers by scanning one fixed table, by wiring name or by id, and answers questions
 * about an output's pins through the driver found. A search without a match gives nullptr. The pin
 * queries check for that and return an empty result instead.
 */
#include "firmata/Driver.h"

#include <array>
#include <functional>
#include <string>

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata {

namespace {

// The order here is the order DriverNames lists; both lookups find only what stands in it.
std::array<std::reference_wrapper<const OutputDriver>, 6> All()
{
    return {drivers::DirectionPwm(), drivers::TwoInputs(), drivers::TwoPwm(), drivers::Servo(), drivers::L293dShield(), drivers::Pca9685Shield()};
}

}  // namespace

// The pointer is to the driver itself, not into All()'s temporary array, so it outlives the loop.
const OutputDriver* FindDriver(std::string_view name)
{
    for (const OutputDriver& driver : All()) {
        if (driver.Name() == name)
            return &driver;
    }
    return nullptr;
}

const OutputDriver* DriverOf(Driver id)
{
    for (const OutputDriver& driver : All()) {
        if (driver.Id() == id)
            return &driver;
    }
    return nullptr;
}

std::vector<std::string_view> DriverNames()
{
    std::vector<std::string_view> names;
    for (const OutputDriver& driver : All())
        names.push_back(driver.Name());
    return names;
}

std::vector<PinRole> PinRoles(const OutputPins& pins)
{
    const OutputDriver* driver = DriverOf(pins.driver);
    return driver ? driver->Roles(pins) : std::vector<PinRole>{};
}

std::optional<ShiftRegisterPins> ShiftRegisterOf(const BoardConfig& wiring)
{
    for (const OutputPins& pins : wiring.outputs) {
        if (const OutputDriver* driver = DriverOf(pins.driver)) {
            if (const auto shift = driver->ShiftRegister(pins))
                return shift;
        }
    }
    return std::nullopt;
}

}  // namespace dorvane::firmata
