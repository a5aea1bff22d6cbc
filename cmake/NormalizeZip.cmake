# Run by cpack after it made a zip (CPACK_POST_BUILD_SCRIPTS): CPack's zip
# records file times and owners, which differ from build to build. The
# CPACK_ prefix of the variables only carries them into cpack's config.
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(_package MATCHES "\\.zip$")
    execute_process(COMMAND "${CPACK_KELMORA_PYTHON}" "${CPACK_KELMORA_NORMALIZE_ZIP}" "${_package}"
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "normalize_zip.py ${_package} failed: ${_result}")
    endif()
  endif()
endforeach()
