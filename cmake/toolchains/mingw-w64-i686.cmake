# Cross build for 32-bit Windows with MinGW-w64. Built only: the build machine
# cannot run 32-bit programs, so there is no emulator for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELMORA_MINGW_TRIPLE i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
