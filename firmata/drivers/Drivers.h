#pragma once

#include "firmata/Driver.h"

// Each driver of the wiring file, one file each; Driver.cpp lists them.
namespace dorvane::firmata::drivers {

const OutputDriver& DirectionPwm();
const OutputDriver& TwoInputs();
const OutputDriver& TwoPwm();
const OutputDriver& Servo();
const OutputDriver& L293dShield();
const OutputDriver& Pca9685Shield();

}  // namespace dorvane::firmata::drivers
