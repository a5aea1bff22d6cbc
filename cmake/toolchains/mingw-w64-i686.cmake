# Cross build for 32-bit Windows with MinGW-w64. The test programs run under
# the 32-bit wine, in a wine prefix of their own inside the build tree; on a
# 64-bit kernel without 32-bit support that wine runs under qemu's i386 user
# emulation, which tools/install_deps.sh registers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELMORA_MINGW_TRIPLE i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The launcher starts wine the one way that keeps ignored signals, and skips
# (status 77) where 32-bit programs cannot run. wineserver is named because
# the tests start it themselves, and the launcher's folder holds none.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _kelmora_cmake_dir)
set(KELMORA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEARCH=win32
    WINEPREFIX=${KELMORA_WINE_PREFIX} WINESERVER=/usr/lib/wine/wineserver
    ${_kelmora_cmake_dir}/wine32-launcher.sh)

# Large-address-aware: on 64-bit Windows the program then has 4 GiB of
# address space instead of 2 GiB, and the heap, not the address space, limits
# the input it can encode. The code and zlib never take an address as signed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--large-address-aware")
