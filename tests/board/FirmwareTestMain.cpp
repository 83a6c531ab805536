// The main of every test program that runs the StandardFirmata image.
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/EmulatedUno.h"

int main(int argc, char** argv)
{
    // Without the image (its fetch said why) there is nothing to run: ctest shows it as skipped.
    if (const auto missing = dorvane::testing::MissingFirmware(FIRMATA_HEX)) {
        std::printf("SKIPPED: %s\n", missing->c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
