# The fuzzers' build: only the rooms they fuzz, every file under libFuzzer's coverage, ASan and
# UBSan, so that a memory error or undefined behaviour anywhere on the way is a finding too.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzzers build with clang's libFuzzer: configure with the fuzz preset (clang++-16).")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_subdirectory(core)
add_subdirectory(text)
add_subdirectory(firmata)
# The firmware's logic, not the Uno image beside it.
add_subdirectory(firmware EXCLUDE_FROM_ALL)
add_subdirectory(tests/fuzz)
