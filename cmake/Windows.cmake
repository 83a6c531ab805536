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

# A small Release exe: size beats speed, unused sections go, and the symbols are
# stripped. The whole program is optimised at the link, in one partition: the
# board's C++ is shared between rooms, and this mingw-w64 compiler fails on the
# program split into several.
add_compile_options($<$<CONFIG:Release>:-Oz> $<$<CONFIG:Release>:-flto> -ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections $<$<CONFIG:Release>:-s>
    $<$<CONFIG:Release>:-Oz> $<$<CONFIG:Release>:-flto=1> $<$<CONFIG:Release>:-flto-partition=one>)
