enable_language(RC)

# One exe that needs nothing but Windows and the brick control.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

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

file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/DorvaneJoystickVersion.h CONTENT [[
#define DORVANE_VERSION_COMMAS @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0
#define DORVANE_VERSION_TEXT "@PROJECT_VERSION@"
]] @ONLY)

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
