find_package(SDL2 REQUIRED)

# Debian's hardening, as dpkg-buildflags gives it to a package: fortify, stack
# protector, format checks, full RELRO with bind-now. The build type keeps its own
# optimisation and debug flags, and the debugger its absolute source paths.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-[gO]|^-f(file|debug|macro)-prefix-map=")
        list(JOIN flags " " hardening_${kind})
    endforeach()
    # _FORTIFY_SOURCE checks nothing without optimisation, and says so on every file.
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        string(APPEND CMAKE_CXX_FLAGS " ${hardening_CPPFLAGS}")
    endif()
    string(APPEND CMAKE_CXX_FLAGS " ${hardening_CXXFLAGS}")
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${hardening_LDFLAGS}")
    endforeach()
else()
    message(WARNING "dpkg-buildflags not found: building without Debian's hardening flags "
                    "(scripts/install-deps.sh linux installs it)")
endif()

include(CTest)

add_library(dorvane_simulated_brick STATIC link/SimulatedBrick.cpp)
target_link_libraries(dorvane_simulated_brick PUBLIC dorvane_core)

# The board brick: the Firmata protocol without I/O, then the serial port beside it.
add_library(dorvane_firmata STATIC
    link/firmata/BoardConfig.cpp
    link/firmata/Messages.cpp
    link/firmata/MotorBoard.cpp
)
target_link_libraries(dorvane_firmata PUBLIC dorvane_core)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSERIALPORT REQUIRED IMPORTED_TARGET libserialport)
add_library(dorvane_board_brick STATIC
    link/BoardBrick.cpp
    link/BoardConfigFile.cpp
    link/SerialDevices.cpp
    link/SerialPort.cpp
)
target_link_libraries(dorvane_board_brick PUBLIC dorvane_firmata PRIVATE PkgConfig::LIBSERIALPORT)

# The simulated world: floor, vehicle, wiring. Plain C++; reads the simulated brick.
add_library(dorvane_sim STATIC
    sim/Floor.cpp
    sim/Trail.cpp
    sim/Vehicle.cpp
    sim/Wiring.cpp
    sim/World.cpp
)
target_link_libraries(dorvane_sim PUBLIC dorvane_simulated_brick)

add_library(dorvane_linux_platform STATIC
    drive/SdlJoystick.cpp
    drive/SdlVirtualStick.cpp
)
target_link_libraries(dorvane_linux_platform PUBLIC dorvane_core dorvane_simulated_brick PRIVATE SDL2::SDL2)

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

    add_executable(firmata_tests tests/link/FirmataTest.cpp)
    target_link_libraries(firmata_tests PRIVATE dorvane_firmata GTest::gtest_main)
    gtest_discover_tests(firmata_tests)

    # The board brick on a fake board played over a pseudo-terminal.
    add_executable(board_brick_tests tests/link/BoardBrickTest.cpp tests/support/FakeBoard.cpp)
    target_link_libraries(board_brick_tests PRIVATE dorvane_board_brick GTest::gtest_main)
    gtest_discover_tests(board_brick_tests)

    add_executable(sim_tests tests/sim/WorldTest.cpp)
    target_link_libraries(sim_tests PRIVATE dorvane_sim GTest::gtest_main)
    gtest_discover_tests(sim_tests)

    add_executable(sdl_joystick_tests tests/sdl/SdlJoystickTest.cpp)
    target_link_libraries(sdl_joystick_tests PRIVATE dorvane_linux_platform SDL2::SDL2 GTest::gtest_main)
    # The tests bring their own virtual joysticks; keep any real device out.
    gtest_discover_tests(sdl_joystick_tests PROPERTIES ENVIRONMENT "SDL_JOYSTICK_DISABLE_UDEV=1")

    # The board test bed: the real StandardFirmata image on simavr's ATmega328P, fetched at
    # test time. Where it cannot be fetched, its tests are skipped (exit code 77) with the reason.
    find_path(SIMAVR_INCLUDE_DIR sim_avr.h PATH_SUFFIXES simavr)
    find_path(SIMAVR_PARTS_INCLUDE_DIR uart_pty.h PATH_SUFFIXES simavr/parts)
    find_library(SIMAVR_LIBRARY simavr)
    find_library(SIMAVR_PARTS_LIBRARY simavrparts)
    if(SIMAVR_INCLUDE_DIR AND SIMAVR_PARTS_INCLUDE_DIR AND SIMAVR_LIBRARY AND SIMAVR_PARTS_LIBRARY)
        find_package(Threads REQUIRED)
        add_executable(uno_emulator tests/board/UnoEmulator.cpp)
        target_include_directories(uno_emulator PRIVATE ${SIMAVR_INCLUDE_DIR} ${SIMAVR_PARTS_INCLUDE_DIR})
        target_link_libraries(uno_emulator PRIVATE ${SIMAVR_PARTS_LIBRARY} ${SIMAVR_LIBRARY} Threads::Threads)

        set(firmata_dir ${CMAKE_CURRENT_BINARY_DIR}/firmware)
        add_test(NAME board.fetch_firmata
            COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/board/fetch-firmata.sh ${firmata_dir})
        set_tests_properties(board.fetch_firmata PROPERTIES FIXTURES_SETUP firmata TIMEOUT 180 SKIP_RETURN_CODE 77)

        add_executable(emulated_uno_tests tests/board/EmulatedUnoTest.cpp tests/board/FirmwareTestMain.cpp)
        target_include_directories(emulated_uno_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        target_compile_definitions(emulated_uno_tests PRIVATE UNO_EMULATOR="$<TARGET_FILE:uno_emulator>"
            FIRMATA_HEX="${firmata_dir}/StandardFirmata.cpp.hex")
        target_link_libraries(emulated_uno_tests PRIVATE GTest::gtest)
        add_dependencies(emulated_uno_tests uno_emulator)
        add_test(NAME emulated_uno_tests COMMAND emulated_uno_tests)
        set_tests_properties(emulated_uno_tests PROPERTIES FIXTURES_REQUIRED firmata TIMEOUT 120 SKIP_RETURN_CODE 77)

        # The window's handlers and the poll tick driving the board brick on the emulated Uno.
        add_executable(board_drive_tests tests/board/BoardDriveTest.cpp tests/board/FirmwareTestMain.cpp)
        target_compile_definitions(board_drive_tests PRIVATE UNO_EMULATOR="$<TARGET_FILE:uno_emulator>"
            FIRMATA_HEX="${firmata_dir}/StandardFirmata.cpp.hex")
        target_link_libraries(board_drive_tests PRIVATE dorvane_board_brick GTest::gtest)
        add_dependencies(board_drive_tests uno_emulator)
        add_test(NAME board_drive_tests COMMAND board_drive_tests)
        set_tests_properties(board_drive_tests PROPERTIES FIXTURES_REQUIRED firmata TIMEOUT 120 SKIP_RETURN_CODE 77)
    else()
        message(STATUS "simavr not found: the board test bed is not built")
    endif()
endif()

option(DORVANE_BENCHMARKS "Build the benchmarks" ON)
if(DORVANE_BENCHMARKS)
    find_package(benchmark REQUIRED)
    add_executable(drive_bench bench/DriveBench.cpp)
    target_link_libraries(drive_bench PRIVATE dorvane_core benchmark::benchmark)
endif()

find_package(Qt6 REQUIRED COMPONENTS Widgets)

# The Qt window: each widget event is one call into the core.
add_library(dorvane_qt_ui STATIC
    ui/qt/JoystickForm.cpp
    ui/qt/RadioGroupKeys.cpp
    ui/qt/Reporter.cpp
    ui/qt/SignalStop.cpp
    ui/qt/TrackBar.cpp
    ui/qt/brick/BoardPanel.cpp
    ui/qt/brick/BrickWindow.cpp
    ui/qt/brick/FloorView.cpp
    ui/qt/brick/SimulatedBrickPanel.cpp
    ui/qt/brick/SimulationView.cpp
    ui/qt/brick/StickPad.cpp
)
set_target_properties(dorvane_qt_ui PROPERTIES AUTOMOC ON)
target_link_libraries(dorvane_qt_ui PUBLIC dorvane_core dorvane_sim dorvane_board_brick dorvane_linux_platform Qt6::Widgets)

add_executable(dorvane-joystick app/LinuxMain.cpp app/ChosenBrick.cpp app/CommandLine.cpp app/StartApplication.cpp
               app/DorvaneJoystick.qrc)
set_target_properties(dorvane-joystick PROPERTIES AUTORCC ON)
target_include_directories(dorvane-joystick PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(dorvane-joystick PRIVATE dorvane_qt_ui dorvane_linux_platform)

if(BUILD_TESTING)
    find_package(Qt6 REQUIRED COMPONENTS Test)

    foreach(test joystick_form_tests form_lifecycle_tests brick_window_tests board_panel_tests signal_stop_tests)
        add_executable(${test})
        target_link_libraries(${test} PRIVATE dorvane_qt_ui dorvane_linux_platform Qt6::Test)
        set_target_properties(${test} PROPERTIES AUTOMOC ON)
        add_test(NAME ${test} COMMAND ${test})
        # Real widgets, no display; virtual joysticks only, no real device.
        set_tests_properties(${test} PROPERTIES TIMEOUT 120
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_JOYSTICK_DISABLE_UDEV=1")
    endforeach()
    target_sources(joystick_form_tests PRIVATE tests/qt/JoystickFormTest.cpp)
    target_sources(form_lifecycle_tests PRIVATE tests/qt/FormLifecycleTest.cpp)
    target_link_libraries(form_lifecycle_tests PRIVATE SDL2::SDL2)
    target_sources(brick_window_tests PRIVATE tests/qt/BrickWindowTest.cpp tests/support/FakeBoard.cpp)
    target_link_libraries(brick_window_tests PRIVATE SDL2::SDL2)
    # The board panel over a board brick on fake boards played over pseudo-terminals.
    target_sources(board_panel_tests PRIVATE tests/qt/BoardPanelTest.cpp tests/support/FakeBoard.cpp)
    target_sources(signal_stop_tests PRIVATE tests/qt/SignalStopTest.cpp)

    add_executable(start_options_tests tests/app/StartOptionsTest.cpp app/CommandLine.cpp)
    target_link_libraries(start_options_tests PRIVATE dorvane_core Qt6::Core GTest::gtest_main)
    gtest_discover_tests(start_options_tests)

    # Preloaded into the program to make SDL's joystick start fail.
    add_library(sdl_failure MODULE tests/app/SdlFailure.cpp)
    target_link_libraries(sdl_failure PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})

    # The built program run by the table of command lines, its windows seen on an
    # X display as a user would see them.
    add_executable(command_line_tests tests/app/CommandLineTest.cpp)
    set_target_properties(command_line_tests PROPERTIES AUTOMOC ON)
    target_link_libraries(command_line_tests PRIVATE Qt6::Test)
    target_include_directories(command_line_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
    target_compile_definitions(command_line_tests PRIVATE DORVANE_PROGRAM="$<TARGET_FILE:dorvane-joystick>"
        DORVANE_SDL_FAILURE="$<TARGET_FILE:sdl_failure>")
    add_dependencies(command_line_tests dorvane-joystick sdl_failure)
    add_test(NAME command_line_tests COMMAND command_line_tests)
    set_tests_properties(command_line_tests PROPERTIES TIMEOUT 120)

    # Both windows on real X screens of several sizes, framed by openbox.
    add_test(NAME window_placement_tests
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/desktop/window-placement.sh $<TARGET_FILE:dorvane-joystick>)
    set_tests_properties(window_placement_tests PROPERTIES TIMEOUT 120
        ENVIRONMENT "SDL_JOYSTICK_DISABLE_UDEV=1")
endif()
