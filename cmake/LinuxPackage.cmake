# Installs dorvane-joystick as a desktop application and makes its Debian package.
include(GNUInstallDirs)

set(DORVANE_APP_ID org.dorvane.DorvaneJoystick)
set(DORVANE_HOMEPAGE "https://dorvane.org/joystick" CACHE STRING
    "Home page named in the package and the AppStream data; the screenshot lies beneath it")
set(DORVANE_MAINTAINER "Dorvane Joystick maintainers <maintainers@dorvane.org>" CACHE STRING
    "Maintainer of the Debian package")

set(packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The numbers the man page gives are read from their one home in the code: `out` is
# what `pattern`'s first group matches in `header`. Configuring again follows an edit there.
function(dorvane_number_from_code header pattern out)
    set(path ${PROJECT_SOURCE_DIR}/${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} code)
    if(NOT code MATCHES "${pattern}")
        message(FATAL_ERROR "${header} no longer matches '${pattern}', which the man page reads its number from")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
dorvane_number_from_code(board/SerialSpeed.h "kFirmataBaud = ([0-9]+);" DORVANE_FIRMATA_BAUD)
dorvane_number_from_code(board/SerialSpeed.h "kSerialBauds{([0-9, ]+)}" DORVANE_SERIAL_BAUDS)
dorvane_number_from_code(board/TcpAddress.h "kDefaultPort = ([0-9]+);" DORVANE_TCP_PORT)
# "1200, 2400 or 4800"
string(REGEX REPLACE ", ([0-9]+)$" " or \\1" DORVANE_SERIAL_BAUDS "${DORVANE_SERIAL_BAUDS}")
configure_file(${packaging}/${DORVANE_APP_ID}.metainfo.xml.in ${generated}/${DORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging}/dorvane-joystick.1.in ${generated}/dorvane-joystick.1 @ONLY)
configure_file(${packaging}/dorvane-emulated-uno.1.in ${generated}/dorvane-emulated-uno.1 @ONLY)

# A package names its changes in a changelog; this one names the release.
string(TIMESTAMP release_time "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${generated}/changelog CONTENT [[
dorvane-joystick (@PROJECT_VERSION@) stable; urgency=medium

  * Dorvane Joystick @PROJECT_VERSION@.

 -- @DORVANE_MAINTAINER@  @release_time@
]] @ONLY)

# Debian ships manual pages and changelogs compressed; -n keeps the name and time out.
set(compressed ${generated}/dorvane-joystick.1.gz ${generated}/dorvane-emulated-uno.1.gz ${generated}/changelog.gz)
add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9 -n -k -f dorvane-joystick.1 dorvane-emulated-uno.1 changelog
    DEPENDS ${generated}/dorvane-joystick.1 ${generated}/dorvane-emulated-uno.1 ${generated}/changelog
    WORKING_DIRECTORY ${generated}
    VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

# The emulated Uno goes with the program, to try a board without one, on our own firmware.
install(TARGETS dorvane-joystick dorvane-emulated-uno RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET firmware_image)
    install(FILES ${DORVANE_FIRMATA_HEX} DESTINATION ${CMAKE_INSTALL_DATADIR}/dorvane-joystick/firmware)
else()
    message(WARNING "Without the DorvaneFirmata image the package lacks the emulated Uno's default firmware "
                    "(scripts/install-deps.sh linux installs gcc-avr, avr-libc and arduino-core-avr)")
endif()
# A stripped install (the package's) also drops the compiler's version notes, as
# Debian's own packages do.
string(CONFIGURE [[
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program dorvane-joystick dorvane-emulated-uno)
            execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
                                    "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${program}"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]] strip_notes @ONLY)
install(CODE "${strip_notes}")
install(FILES ${packaging}/${DORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${DORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generated}/dorvane-joystick.1.gz ${generated}/dorvane-emulated-uno.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvane-joystick RENAME copyright)
install(FILES ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvane-joystick)
# A wiring file for each driver, for users to copy and edit.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvane-joystick/examples
    FILES_MATCHING PATTERN "*.conf")
# The program finds its translations in share/dorvane-joystick beside its bin/.
install(FILES ${DORVANE_TRANSLATIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/dorvane-joystick/translations)

# make-icon.py writes one picture per hicolor size, named by its size.
file(GLOB icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/DorvaneJoystick-*.png)
foreach(icon ${icons})
    string(REGEX REPLACE ".*-([0-9]+)\\.png$" "\\1" size ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${DORVANE_APP_ID}.png)
endforeach()

if(BUILD_TESTING)
    # The tree `cmake --install` makes, checked as a desktop would find it.
    set(installed ${CMAKE_CURRENT_BINARY_DIR}/installed)
    set(installed_tree ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/installed-tree.sh)
    add_test(NAME install.setup COMMAND bash ${installed_tree} install ${CMAKE_BINARY_DIR} ${installed})
    add_test(NAME install.cleanup COMMAND ${CMAKE_COMMAND} -E rm -rf ${installed})
    # Its checks sit in tests/package/, the room of what ships.
    set_tests_properties(install.setup PROPERTIES FIXTURES_SETUP installed LABELS package)
    set_tests_properties(install.cleanup PROPERTIES FIXTURES_CLEANUP installed LABELS package)
    foreach(check files desktop-entry metainfo man-page version man-page-options emulated-uno)
        string(REPLACE "-" "_" name ${check})
        add_test(NAME install.${name} COMMAND bash ${installed_tree} check ${installed} ${PROJECT_VERSION} ${check})
        set_tests_properties(install.${name} PROPERTIES FIXTURES_REQUIRED installed LABELS package)
    endforeach()

    # The installed program finds its translations where the package puts them.
    add_test(NAME install.languages
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/linux/languages.sh ${installed}/usr/bin/dorvane-joystick)
    set_tests_properties(install.languages PROPERTIES FIXTURES_REQUIRED installed LABELS package TIMEOUT 120
        ENVIRONMENT "SDL_JOYSTICK_DISABLE_UDEV=1")

    add_executable(installed_icons_tests tests/package/InstalledIconsTest.cpp)
    set_target_properties(installed_icons_tests PROPERTIES AUTOMOC ON)
    target_link_libraries(installed_icons_tests PRIVATE Qt6::Gui Qt6::Test)
    target_compile_definitions(installed_icons_tests PRIVATE
        DORVANE_APP_ID="${DORVANE_APP_ID}"
        DORVANE_INSTALLED_ICONS="${installed}/usr/share/icons/hicolor"
        DORVANE_ICON_PICTURE="${PROJECT_SOURCE_DIR}/resources/DorvaneJoystick.png")
    add_test(NAME install.icons COMMAND installed_icons_tests)
    set_tests_properties(install.icons PROPERTIES FIXTURES_REQUIRED installed LABELS package)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvane-joystick)
set(CPACK_PACKAGE_VENDOR "The Dorvane Joystick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a two-motor brick vehicle with a PC joystick")
set(CPACK_PACKAGE_DESCRIPTION [[
Dorvane Joystick turns a PC joystick into a remote control for a vehicle
built around a programmable brick with two motors: tank-style steering with a
wide dead band, joystick buttons 1 to 4 passed on to the brick, and one small
window that picks the outputs for each side, their reversal and the speed.

It drives a simulated brick, shown in a second window with a vehicle on a
floor, so it can be tried without any hardware; an on-screen stick there
stands in for the joystick. With --brick board it drives a real vehicle
through an Arduino-class board running the stock StandardFirmata sketch,
reached over a USB or Bluetooth serial port or over the network; the second
window then shows the board, the pins each output drives and what each port
was found to be.

To try a board without one, dorvane-emulated-uno runs the project's own
firmware (shipped here) or any other Uno image on an emulated Uno, on a
pseudo-terminal the program drives as a board, and says in plain words what
its pins and the motors behind them do.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, so no library dependency names
# them: X's comes with qt6-qpa-plugins, Wayland's with qt6-wayland.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
