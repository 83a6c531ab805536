/*
 * Rounds a duty to a percentage and maps each driver id to the object that words its motor's
 * motion.
 */
#include "firmata/DriverWords.h"

#include "firmata/drivers/Drivers.h"

namespace dorvane::firmata {

// Adding 127, half of 255, rounds to nearest: duty 145 gives 14627 / 255 = 57, where plain
// division would give 56.
std::string Percent(std::uint8_t duty) { return std::to_string((duty * 100 + 127) / 255) + "%"; }

const DriverWords* WordsOf(Driver driver)
{
    switch (driver) {
    case Driver::None:
        return nullptr;
    case Driver::DirectionPwm:
        return &drivers::DirectionPwmWords();
    case Driver::TwoInputs:
        return &drivers::TwoInputsWords();
    case Driver::TwoPwm:
        return &drivers::TwoPwmWords();
    case Driver::Servo:
        return &drivers::ServoWords();
    case Driver::L293dShield:
        return &drivers::L293dShieldWords();
    case Driver::Pca9685:
        return &drivers::Pca9685ShieldWords();
    }
    return nullptr;
}

}  // namespace dorvane::firmata
