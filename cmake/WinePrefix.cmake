# Tests of a Windows build run under wine, in a prefix of the build's own. It
# is made here, once, at configure time: made by the first test instead,
# wine's notes about making it would land in that test's standard error, and
# tests running side by side would race to make it.
if(WIN32 AND KELMORA_BUILD_TESTS AND KELMORA_WINE_PREFIX
   AND NOT EXISTS "${KELMORA_WINE_PREFIX}/.kelmora-ready")
  message(STATUS "Making the wine prefix ${KELMORA_WINE_PREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init
                  RESULT_VARIABLE _kelmora_wineboot OUTPUT_QUIET ERROR_QUIET)
  if(_kelmora_wineboot EQUAL 0)
    file(TOUCH "${KELMORA_WINE_PREFIX}/.kelmora-ready")
  else()
    message(WARNING "wineboot failed (${_kelmora_wineboot}); the tests will make the prefix")
  endif()
endif()
