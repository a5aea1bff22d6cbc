# Cross build for 64-bit Windows with MinGW-w64. The test programs run under
# wine64, in a wine prefix of their own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELMORA_MINGW_TRIPLE x86_64-w64-mingw32)

# The compilers of the posix thread model: only they give std::mutex and
# std::thread, which GoogleTest needs. -static links their thread library in.
set(CMAKE_C_COMPILER ${KELMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELMORA_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only (zlib from libz-mingw-w64-dev);
# programs such as Python come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine's own debug chatter would mix with the programs' output, and the
# add-ons it offers to install on a new prefix are of no use here. The root
# CMakeLists.txt makes the prefix when it configures with tests.
set(KELMORA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX=${KELMORA_WINE_PREFIX}
    /usr/lib/wine/wine64)
