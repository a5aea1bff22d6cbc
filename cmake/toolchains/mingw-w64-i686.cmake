# Cross build for 32-bit Windows with MinGW-w64. Built only: the build machine
# cannot run 32-bit programs, so there is no emulator for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELMORA_MINGW_TRIPLE i686-w64-mingw32)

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
