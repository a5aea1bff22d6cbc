# Cross build for 64-bit Windows with MinGW-w64. The test programs run under
# wine64, in a wine prefix of their own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELMORA_MINGW_TRIPLE x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# wine's own debug chatter would mix with the programs' output, and the
# add-ons it offers to install on a new prefix are of no use here. The root
# CMakeLists.txt makes the prefix when it configures with tests.
set(KELMORA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=${KELMORA_WINE_PREFIX}
    /usr/lib/wine/wine64)
