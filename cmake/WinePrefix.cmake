# Tests of a Windows build run under wine, in a prefix of the build's own. It
# is made here, once, at configure time: made by the first test instead,
# wine's notes about making it would land in that test's standard error, and
# tests running side by side would race to make it.
#
# wineboot under qemu's i386 emulation has been seen to hang for good while
# making a prefix, before any of our code ran. So each try has a time limit;
# a try that fails or hangs has its wineserver ended and its half-made prefix
# removed (a half-made prefix fails every later start with "could not load
# kernel32.dll"), and a second try starts from nothing.
set(KELMORA_WINEBOOT_SECONDS 420 CACHE STRING "Time limit of one try at making the wine prefix")

function(kelmora_end_wine_prefix prefix)
  execute_process(COMMAND env WINEPREFIX=${prefix} /usr/lib/wine/wineserver -k
                  TIMEOUT 60 RESULT_VARIABLE _ignored OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE_RECURSE "${prefix}")
endfunction()

if(WIN32 AND KELMORA_BUILD_TESTS AND KELMORA_WINE_PREFIX
   AND NOT EXISTS "${KELMORA_WINE_PREFIX}/.kelmora-ready")
  foreach(_kelmora_try 1 2)
    if(EXISTS "${KELMORA_WINE_PREFIX}")
      kelmora_end_wine_prefix("${KELMORA_WINE_PREFIX}")
    endif()
    message(STATUS "Making the wine prefix ${KELMORA_WINE_PREFIX} (try ${_kelmora_try})")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init
                    TIMEOUT ${KELMORA_WINEBOOT_SECONDS}
                    RESULT_VARIABLE _kelmora_wineboot OUTPUT_QUIET ERROR_QUIET)
    if(_kelmora_wineboot EQUAL 0)
      file(TOUCH "${KELMORA_WINE_PREFIX}/.kelmora-ready")
      break()
    endif()
    message(WARNING "wineboot failed or hung (${_kelmora_wineboot})")
  endforeach()
  if(NOT EXISTS "${KELMORA_WINE_PREFIX}/.kelmora-ready")
    kelmora_end_wine_prefix("${KELMORA_WINE_PREFIX}")
    message(WARNING "No wine prefix made; the tests will make it")
  endif()
endif()
