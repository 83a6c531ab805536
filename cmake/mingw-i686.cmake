# Cross-compiles the 32-bit Windows build, the product, with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
