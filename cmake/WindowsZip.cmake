# The zip for Windows users in a folder named for the version: the exe, a .cmd
# that starts it on a board, a wiring file for each driver, our firmware's sketch
# to open in the Arduino IDE, a readme and the licence; the texts with the line
# ends Notepad and cmd read. The x64 build is a test variant and is not shipped.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
endif()

set(DORVANE_ZIP_NAME DorvaneJoystick-${PROJECT_VERSION}-win32)
set(zip_root ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(zip_dir ${zip_root}/${DORVANE_ZIP_NAME})
set(zip ${CMAKE_CURRENT_BINARY_DIR}/${DORVANE_ZIP_NAME}.zip)
# Made afresh at each configure, so that a file no longer shipped leaves the zip too.
file(REMOVE_RECURSE ${zip_dir})
configure_file(packaging/windows/README.txt ${zip_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${zip_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
# Double-clicked, it starts the program on a board.
configure_file(packaging/windows/DorvaneJoystick-board.cmd ${zip_dir}/DorvaneJoystick-board.cmd @ONLY NEWLINE_STYLE CRLF)
# A wiring file for each driver, for users to copy and edit.
file(GLOB examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.conf)
set(zip_examples)
foreach(example ${examples})
    get_filename_component(name ${example} NAME)
    configure_file(${example} ${zip_dir}/examples/${name} @ONLY NEWLINE_STYLE CRLF)
    list(APPEND zip_examples ${zip_dir}/examples/${name})
endforeach()
# The sketch as it is in the repository: the IDE takes either line end.
file(GLOB sketch CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/firmware/DorvaneFirmata/*)
set(zipped_sketch)
foreach(file ${sketch})
    get_filename_component(name ${file} NAME)
    configure_file(${file} ${zip_dir}/DorvaneFirmata/${name} COPYONLY)
    list(APPEND zipped_sketch ${zip_dir}/DorvaneFirmata/${name})
endforeach()

add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DorvaneJoystick> ${zip_dir}/
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${DORVANE_ZIP_NAME}
    DEPENDS DorvaneJoystick ${zip_dir}/README.txt ${zip_dir}/LICENSE.txt ${zip_dir}/DorvaneJoystick-board.cmd
        ${zip_examples} ${zipped_sketch}
    WORKING_DIRECTORY ${zip_root}
    VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${zip})

if(BUILD_TESTING)
    add_test(NAME zip.contents COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check-zip.sh
        ${CMAKE_COMMAND} ${zip} $<TARGET_FILE:DorvaneJoystick> ${PROJECT_VERSION} ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        ${CMAKE_CURRENT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/firmware/DorvaneFirmata)
    # Its checks sit in tests/package/, the room of what ships.
    set_tests_properties(zip.contents PROPERTIES LABELS package)
endif()
