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

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSERIALPORT REQUIRED IMPORTED_TARGET libserialport)
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus)
if(BUILD_TESTING)
    find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
