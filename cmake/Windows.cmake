enable_language(RC)

# One exe that needs nothing but Windows and the brick control.
add_link_options(-static -static-libgcc -static-libstdc++)

# The oldest Windows the exe runs on: XP, whose loader refuses a newer subsystem
# version; the x64 test variant's oldest is XP x64. Headers and PE header agree.
set(_major 5)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_minor 2)
else()
    set(_minor 1)
endif()
set(DORVANE_WINDOWS_VERSION ${_major}.${_minor})
set(DORVANE_WINNT 0x0${_major}0${_minor})
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=${DORVANE_WINNT} WINVER=${DORVANE_WINNT})
add_link_options(-Wl,--major-subsystem-version,${_major} -Wl,--minor-subsystem-version,${_minor}
    -Wl,--major-os-version,${_major} -Wl,--minor-os-version,${_minor})

# A small Release exe: the static runtime is most of it, so size beats speed, unused
# sections go, and the symbols are stripped.
add_compile_options($<$<CONFIG:Release>:-Os> -ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections $<$<CONFIG:Release>:-s>)

add_library(dorvane_windows_platform STATIC
    drive/WinmmJoystick.cpp
    link/ComSupport.cpp
    link/DispatchBrickControl.cpp
    ui/win32/ControlHost.cpp
    ui/win32/JoystickForm.cpp
)
target_link_libraries(dorvane_windows_platform
    PUBLIC dorvane_core
    PRIVATE winmm comctl32 ole32 oleaut32 uuid user32 gdi32)

add_executable(DorvaneJoystick WIN32
    app/WinMain.cpp
    app/resources/DorvaneJoystick.rc
)
target_include_directories(DorvaneJoystick PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(DorvaneJoystick PRIVATE dorvane_windows_platform)
target_link_options(DorvaneJoystick PRIVATE -municode)
# The manifest and icon are read by the resource compiler, which CMake does not scan.
set_property(SOURCE app/resources/DorvaneJoystick.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/DorvaneJoystick.ico
    ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/DorvaneJoystick.manifest)

include(CTest)
if(BUILD_TESTING)
    # Test-only stand-in for the brick control, registered in a throwaway Wine prefix.
    add_library(StandInControl SHARED tests/win32/StandInControl.cpp tests/win32/StandInControl.def link/ComSupport.cpp)
    set_target_properties(StandInControl PROPERTIES PREFIX "")
    target_include_directories(StandInControl PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(StandInControl PRIVATE ole32 oleaut32 uuid)
    target_link_options(StandInControl PRIVATE -Wl,--kill-at)

    # A winmm.dll with a scripted joystick, beside a copy of the exe that Wine
    # loads it for by DLL override.
    set(DORVANE_SCRIPTED_DIR ${CMAKE_CURRENT_BINARY_DIR}/scripted)
    add_library(ScriptedWinmm SHARED tests/win32/ScriptedWinmm.cpp tests/win32/ScriptedWinmm.def)
    set_target_properties(ScriptedWinmm PROPERTIES PREFIX "" OUTPUT_NAME winmm
        RUNTIME_OUTPUT_DIRECTORY ${DORVANE_SCRIPTED_DIR})
    target_link_options(ScriptedWinmm PRIVATE -Wl,--kill-at)
    add_custom_command(TARGET DorvaneJoystick POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${DORVANE_SCRIPTED_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DorvaneJoystick> ${DORVANE_SCRIPTED_DIR}/)

    add_executable(window_driver tests/win32/WindowDriver.cpp link/ComSupport.cpp)
    target_include_directories(window_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(window_driver PRIVATE user32 gdi32 comctl32 ole32 oleaut32)
    target_link_options(window_driver PRIVATE -municode)

    set(wine_env ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/wine-env.sh)
    set(wine_state ${CMAKE_CURRENT_BINARY_DIR}/wine-state)
    # Each bitness runs under its own Wine loader; where the machine cannot run it,
    # the suite is skipped (exit code 77) with the reason.
    math(EXPR wine_bits "${CMAKE_SIZEOF_VOID_P} * 8")
    add_test(NAME wine.setup COMMAND bash ${wine_env} setup ${wine_state} ${wine_bits} $<TARGET_FILE:StandInControl>)
    add_test(NAME wine.cleanup COMMAND bash ${wine_env} cleanup ${wine_state})
    set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 240 SKIP_RETURN_CODE 77)
    set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

    function(dorvane_wine_test name prefix exe scenario)
        add_test(NAME wine.${name}
            COMMAND bash ${wine_env} run ${wine_state} ${prefix} $<TARGET_FILE:window_driver> ${exe} ${scenario} ${ARGN})
        set_tests_properties(wine.${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 150
            SKIP_RETURN_CODE 77)
    endfunction()

    set(exe $<TARGET_FILE:DorvaneJoystick>)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(pe_format pei-x86-64)
    else()
        set(pe_format pei-i386)
    endif()
    add_test(NAME exe.build COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/check-exe.sh
        ${CMAKE_OBJDUMP} ${exe} ${pe_format} ${DORVANE_WINDOWS_VERSION} 204800)
    dorvane_wine_test(window registered ${exe} window)
    foreach(row port3 noport port2_as_integer openlink_fails)
        dorvane_wine_test(startup.${row} registered ${exe} startup ${row})
    endforeach()
    dorvane_wine_test(settings registered ${exe} settings)
    foreach(row close_box system_menu closelink_fails session_end)
        dorvane_wine_test(close.${row} registered ${exe} close ${row})
    endforeach()
    foreach(row description deferred code)
        dorvane_wine_test(errors.${row} registered ${exe} errors ${row})
    endforeach()
    foreach(row no_activate minimized minimize)
        dorvane_wine_test(minimised.${row} registered ${exe} minimised ${row})
    endforeach()
    dorvane_wine_test(radio_keys registered ${exe} radio_keys)
    dorvane_wine_test(coerce registered ${exe} coerce)
    dorvane_wine_test(unregistered bare ${exe} unregistered)
    foreach(test scripted.drive scripted.error_box_holds_ticks pumping.show pumping.tick)
        string(REPLACE "." ";" scenario_row ${test})
        dorvane_wine_test(${test} registered ${DORVANE_SCRIPTED_DIR}/DorvaneJoystick.exe ${scenario_row})
        # Wine's loader takes the override from the Unix environment of the whole run,
        # not from the environment a Windows parent hands its child.
        set_tests_properties(wine.${test} PROPERTIES ENVIRONMENT "WINEDLLOVERRIDES=winmm=n,b")
    endforeach()
    add_dependencies(window_driver StandInControl ScriptedWinmm DorvaneJoystick)
endif()
