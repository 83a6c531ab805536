// The main of every test program that runs a firmware image on the emulated Uno: the
// StandardFirmata image fetched at test time, or our own firmware's, built with the program.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/EmulatedUno.h"

int main(int argc, char** argv)
{
    // Without the image there is nothing to run: ctest shows it as skipped, with the reason.
    std::optional<std::string> missing;
    if (!OUR_FIRMWARE)
        missing = dorvane::testing::MissingFirmware(FIRMATA_HEX);
    else if (!std::filesystem::exists(FIRMATA_HEX))
        missing = std::string("no DorvaneFirmata image at ") + FIRMATA_HEX +
                  " (built with the program where gcc-avr, avr-libc and arduino-core-avr are installed)";
    if (missing) {
        std::printf("SKIPPED: %s\n", missing->c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
