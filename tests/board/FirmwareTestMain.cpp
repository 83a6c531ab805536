// The main of every test program that runs the StandardFirmata image, or our own firmware's.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/EmulatedUno.h"

int main(int argc, char** argv)
{
    // Without the image (its fetch said why) there is nothing to run: ctest shows it as skipped.
    // A program that runs our own firmware too runs while either image is there.
#ifdef DORVANE_FIRMATA_HEX
    const bool ours = std::filesystem::exists(DORVANE_FIRMATA_HEX);
#else
    const bool ours = false;
#endif
    if (const auto missing = dorvane::testing::MissingFirmware(FIRMATA_HEX); missing && !ours) {
        std::printf("SKIPPED: %s\n", missing->c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
