#pragma once

#include "firmata/Driver.h"
#include "firmata/DriverWords.h"

// Each driver of the wiring file and its words, one file each; Driver.cpp
// lists the drivers, DriverWords.cpp their words.
namespace dorvane::firmata::drivers {

const OutputDriver& DirectionPwm();
const OutputDriver& TwoInputs();
const OutputDriver& TwoPwm();
const OutputDriver& Servo();
const OutputDriver& L293dShield();
const OutputDriver& Pca9685Shield();

const DriverWords& DirectionPwmWords();
const DriverWords& TwoInputsWords();
const DriverWords& TwoPwmWords();
const DriverWords& ServoWords();
const DriverWords& L293dShieldWords();
const DriverWords& Pca9685ShieldWords();

}  // namespace dorvane::firmata::drivers
