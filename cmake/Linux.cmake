find_package(SDL2 REQUIRED)

include(CTest)

add_library(dorvane_linux_platform STATIC
    drive/SdlJoystick.cpp
    link/SimulatedBrick.cpp
)
target_link_libraries(dorvane_linux_platform PUBLIC dorvane_core PRIVATE SDL2::SDL2)

if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    include(GoogleTest)

    add_executable(core_tests
        tests/core/MixStickTest.cpp
        tests/core/PollTickTest.cpp
        tests/core/FormLogicTest.cpp
        tests/core/RandomDriveTest.cpp
        tests/core/SimulatedBrickTest.cpp
    )
    target_link_libraries(core_tests PRIVATE dorvane_linux_platform GTest::gtest_main)
    gtest_discover_tests(core_tests)

    add_executable(sdl_joystick_tests tests/sdl/SdlJoystickTest.cpp)
    target_link_libraries(sdl_joystick_tests PRIVATE dorvane_linux_platform SDL2::SDL2 GTest::gtest_main)
    # The tests bring their own virtual joysticks; keep any real device out.
    gtest_discover_tests(sdl_joystick_tests PROPERTIES ENVIRONMENT "SDL_JOYSTICK_DISABLE_UDEV=1")
endif()

option(DORVANE_BENCHMARKS "Build the benchmarks" ON)
if(DORVANE_BENCHMARKS)
    find_package(benchmark REQUIRED)
    add_executable(drive_bench bench/DriveBench.cpp)
    target_link_libraries(drive_bench PRIVATE dorvane_core benchmark::benchmark)
endif()
