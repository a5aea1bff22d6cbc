# Installation of libkelmora, read at the end of lib/CMakeLists.txt, where its
# targets exist: the shared library, one static library, the header, a CMake
# package (find_package(Kelmora)) and a pkg-config file (kelmora.pc).
#
# Two install components, one Debian package each (cmake/Packaging.cmake):
#   library       libkelmora.so.1 and its file; kelmora.dll on Windows
#   development   kelmora.h, libkelmora.so, libkelmora.a, the CMake package and
#                 kelmora.pc; the DLL's import library on Windows
# The Windows zip carries the DLL beside the .exe files (a program finds it
# first in its own folder), its import library in lib/ and the header in
# include/: what LIESMICH.txt tells a MinGW user to build with
# (-Iinclude -Llib -lkelmora). kelmora.pc stays out of it, since a zip
# unpacked anywhere has no prefix for it to name, and so does the CMake
# package, which that build does not read.

include(CMakePackageConfigHelpers)

set(KELMORA_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kelmora")

# The static library: the objects of kelmora_api and of every layer it stands
# on, in one archive, so that a program links -lkelmora -lz and not eight
# archives in the right order. The layers are found by walking the links, so
# a new layer below the API comes along without a word here; the platform is
# linked through a seam that names no library, so the one the shared library
# chose is added by hand.
function(_kelmora_static_layers target out)
  set(seen "${${out}}")
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  foreach(link IN LISTS links)
    # Generator expressions (the platform seam) and the markers CMake puts
    # around links made from another folder name no target here.
    if(link MATCHES "^(\\$<|::@)" OR NOT TARGET "${link}" OR link IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${link} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${link})
    _kelmora_static_layers(${link} seen)
  endforeach()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

set(_kelmora_walked "")
_kelmora_static_layers(kelmora_api _kelmora_walked)
get_target_property(_kelmora_platform kelmora KELMORA_PLATFORM)
list(APPEND _kelmora_walked ${_kelmora_platform})
set(KELMORA_STATIC_LAYERS kelmora_api)
foreach(_kelmora_layer IN LISTS _kelmora_walked)
  get_target_property(_kelmora_type ${_kelmora_layer} TYPE)
  if(_kelmora_type STREQUAL "STATIC_LIBRARY" AND NOT _kelmora_layer IN_LIST KELMORA_STATIC_LAYERS)
    list(APPEND KELMORA_STATIC_LAYERS ${_kelmora_layer})
  endif()
endforeach()
list(TRANSFORM KELMORA_STATIC_LAYERS REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>" OUTPUT_VARIABLE _kelmora_objects)
add_library(kelmora_static STATIC ${_kelmora_objects})
# Only objects, no source: CMake cannot tell the language from them.
set_target_properties(kelmora_static PROPERTIES OUTPUT_NAME kelmora LINKER_LANGUAGE CXX)
target_include_directories(kelmora_static INTERFACE
  "$<BUILD_INTERFACE:${KELMORA_PUBLIC_HEADER_DIR}>")
target_compile_definitions(kelmora_static INTERFACE KELMORA_STATIC)
target_link_libraries(kelmora_static INTERFACE ZLIB::ZLIB)

# What a program linking it gets is what the API needs, and no name but the
# API's: the archive made above is replaced by one object, the API's objects
# linked with only the members of the layers' archives that they need (the
# tools' save, signal and console parts stay out), every global name but
# kelmora_* made local to it. Names the library's code shares with a
# program (a C++ helper, a failure's type) then never clash with the
# program's own. ELF only: the Windows zips ship the DLL.
if(NOT WIN32 AND CMAKE_LINKER AND CMAKE_OBJCOPY AND CMAKE_AR)
  set(_kelmora_layer_archives "")
  foreach(_kelmora_layer IN LISTS KELMORA_STATIC_LAYERS)
    if(NOT _kelmora_layer STREQUAL "kelmora_api")
      list(APPEND _kelmora_layer_archives "$<TARGET_FILE:${_kelmora_layer}>")
    endif()
  endforeach()
  set(_kelmora_roots "")
  foreach(_kelmora_symbol IN LISTS KELMORA_EXPORTED_SYMBOLS)
    list(APPEND _kelmora_roots -u "${_kelmora_symbol}")
  endforeach()
  set(_kelmora_whole "${CMAKE_CURRENT_BINARY_DIR}/libkelmora-api.o")
  add_dependencies(kelmora_static ${KELMORA_STATIC_LAYERS})
  add_custom_command(TARGET kelmora_static POST_BUILD
    COMMAND "${CMAKE_LINKER}" -r -o "${_kelmora_whole}" ${_kelmora_roots}
            "$<JOIN:$<TARGET_OBJECTS:kelmora_api>,;>" --start-group ${_kelmora_layer_archives}
            --end-group
    COMMAND "${CMAKE_OBJCOPY}" --wildcard "--keep-global-symbol=kelmora_*" "${_kelmora_whole}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "$<TARGET_FILE:kelmora_static>"
    COMMAND "${CMAKE_AR}" rcD "$<TARGET_FILE:kelmora_static>" "${_kelmora_whole}"
    COMMAND_EXPAND_LISTS
    VERBATIM)
endif()

# The C++ runtime that the static library's objects call: what the C++
# compiler links beyond what the C compiler does (libstdc++ and libm with
# GCC). A C program linking libkelmora.a names it; with the shared library it
# comes as the library's own dependency.
set(KELMORA_CXX_RUNTIME_LIBRARIES ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM KELMORA_CXX_RUNTIME_LIBRARIES ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES KELMORA_CXX_RUNTIME_LIBRARIES)
# A C++ program gets it from its own linker: named once more, libstdc++ would
# come before the program's other libraries and could be the wrong one.
foreach(_kelmora_runtime IN LISTS KELMORA_CXX_RUNTIME_LIBRARIES)
  target_link_libraries(kelmora_static INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:${_kelmora_runtime}>")
endforeach()

if(WIN32)
  install(TARGETS kelmora
          RUNTIME DESTINATION . COMPONENT library
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
  install(FILES "${KELMORA_PUBLIC_HEADER_DIR}/kelmora.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)
  return()
endif()

install(TARGETS kelmora EXPORT KelmoraTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT library
                NAMELINK_COMPONENT development
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(TARGETS kelmora_static EXPORT KelmoraStaticTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${KELMORA_PUBLIC_HEADER_DIR}/kelmora.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)
# Stripped as Debian strips static libraries, where the packages (and
# cmake --install --strip) strip the programs and the shared library: no
# debugging sections and no compiler's .comment in each object, and no time
# or owner in the archive.
if(CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(_kelmora_archive "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(_kelmora_archive "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  string(APPEND _kelmora_archive "/$<TARGET_FILE_NAME:kelmora_static>")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                              --enable-deterministic-archives \"\$ENV{DESTDIR}${_kelmora_archive}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  " COMPONENT development)
endif()

# The CMake package. The static library's targets are a file of their own, so
# that the package works where only the shared library was installed.
install(EXPORT KelmoraTargets NAMESPACE Kelmora::
        DESTINATION "${KELMORA_CMAKE_PACKAGE_DIR}" COMPONENT development)
install(EXPORT KelmoraStaticTargets NAMESPACE Kelmora::
        DESTINATION "${KELMORA_CMAKE_PACKAGE_DIR}" COMPONENT development)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/KelmoraConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/KelmoraConfig.cmake"
  INSTALL_DESTINATION "${KELMORA_CMAKE_PACKAGE_DIR}")
# 1.x answers any 1.y with y up to x; 2.0 will not pretend to be 1.x.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/KelmoraConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/KelmoraConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/KelmoraConfigVersion.cmake"
        DESTINATION "${KELMORA_CMAKE_PACKAGE_DIR}" COMPONENT development)

# The pkg-config file. Its prefix is the one installed to, known only then:
# the Debian packages install to /usr, cmake --install --prefix anywhere.
# Everything else is filled in now.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KELMORA_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(KELMORA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KELMORA_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(KELMORA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
list(TRANSFORM KELMORA_CXX_RUNTIME_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE _kelmora_pc_runtime)
list(JOIN _kelmora_pc_runtime " " KELMORA_PC_CXX_RUNTIME)
# Left for the second pass, at install time.
set(KELMORA_PC_PREFIX "@KELMORA_PC_PREFIX@")
configure_file(kelmora.pc.in "${CMAKE_CURRENT_BINARY_DIR}/kelmora.pc.template" @ONLY)
install(CODE "
  set(KELMORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/kelmora.pc.template\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/installed/kelmora.pc\" @ONLY)
" COMPONENT development)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/installed/kelmora.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

# A pkg-config module for the static library: the archive by its path, so
# that the linker cannot take the shared library in its place, and what it
# needs (zlib, the C++ runtime) by name. `pkg-config --static --libs kelmora`
# names the same libraries but leaves the choice of -lkelmora to the linker,
# which takes the shared one unless the whole program is linked -static.
set(KELMORA_PC_STATIC_ARCHIVE "\${libdir}/$<TARGET_FILE_NAME:kelmora_static>")
configure_file(kelmora-static.pc.in "${CMAKE_CURRENT_BINARY_DIR}/kelmora-static.pc.template" @ONLY)
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/kelmora-static.pc.generated"
     INPUT "${CMAKE_CURRENT_BINARY_DIR}/kelmora-static.pc.template")
install(CODE "
  set(KELMORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/kelmora-static.pc.generated\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/installed/kelmora-static.pc\" @ONLY)
" COMPONENT development)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/installed/kelmora-static.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

# The documentation for a library's user, in the development package: the
# manual page of the API under each function's name, the library's part of
# the README, and the example consumer.
set(_kelmora_man3 "${_kelmora_generated}/man3")
file(MAKE_DIRECTORY "${_kelmora_man3}")
kelmora_gzip("${PROJECT_SOURCE_DIR}/man/libkelmora.3" "${_kelmora_man3}/libkelmora.3.gz")
foreach(_kelmora_symbol IN LISTS KELMORA_EXPORTED_SYMBOLS)
  file(CREATE_LINK libkelmora.3.gz "${_kelmora_man3}/${_kelmora_symbol}.3.gz" SYMBOLIC)
endforeach()
install(DIRECTORY "${_kelmora_man3}/" DESTINATION "${CMAKE_INSTALL_MANDIR}/man3"
        COMPONENT development)

file(READ "${PROJECT_SOURCE_DIR}/README.md" _kelmora_readme)
string(FIND "${_kelmora_readme}" "\n## The library: libkelmora\n" _kelmora_start)
string(SUBSTRING "${_kelmora_readme}" ${_kelmora_start} -1 _kelmora_library_part)
string(SUBSTRING "${_kelmora_library_part}" 1 -1 _kelmora_library_part)
string(FIND "${_kelmora_library_part}" "\n## " _kelmora_end)
string(SUBSTRING "${_kelmora_library_part}" 0 ${_kelmora_end} _kelmora_library_part)
string(REGEX REPLACE "^## " "# " _kelmora_library_part "${_kelmora_library_part}")
file(WRITE "${_kelmora_generated}/README.library.md" "${_kelmora_library_part}\n")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/README.md")
set(_kelmora_dev_doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${KELMORA_DEVELOPMENT_PACKAGE_NAME}")
install(FILES "${_kelmora_generated}/README.library.md" DESTINATION "${_kelmora_dev_doc}"
        COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/examples/consumer/consumer.c"
              "${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt"
        DESTINATION "${_kelmora_dev_doc}/examples/consumer" COMPONENT development)
