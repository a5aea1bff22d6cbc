# Installation and packages.
#
# cmake --install puts the programs, their manual pages and the documentation
# under the prefix, and libkelmora (cmake/LibraryInstall.cmake). With
# KELMORA_PACKAGE=ON, CPack makes the Debian packages kelmora-tools,
# libkelmora1 and libkelmora-dev (Linux builds) or a zip of the .exe files and
# the DLL (Windows builds); tools/make_packages.sh makes all of them at once.
#
# Install components, one Debian package each:
#   tools         the programs, their manual pages, README and LICENSE
#   library       the shared library (LibraryInstall.cmake)
#   development   what building against it takes (LibraryInstall.cmake)
#
#   -DKELMORA_PACKAGE=ON                     configure for packages
#   -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON       ... with the placeholder key: the
#                                            version then carries ~placeholder

option(KELMORA_PACKAGE "Configure CPack to make the Debian package or the Windows zip" OFF)
option(KELMORA_ALLOW_PLACEHOLDER_KEY
       "Allow packages built with the placeholder scramble key (marked ~placeholder)" OFF)

# The programs the packages carry. A program whose target this build lacks is
# left out, so the list can name a program before its sources arrive.
set(KELMORA_PROGRAMS KelmoraEnc KelmoraDec)
set(KELMORA_PACKAGE_NAME kelmora-tools)
set(KELMORA_HOMEPAGE "https://kelmora.example")
set(KELMORA_LIBRARY_PACKAGE_NAME "libkelmora${PROJECT_VERSION_MAJOR}")
set(KELMORA_DEVELOPMENT_PACKAGE_NAME libkelmora-dev)
# An install rule that names no component belongs to the programs' package,
# as everything did before the library came.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

set(CMAKE_INSTALL_DOCDIR "share/doc/${KELMORA_PACKAGE_NAME}" CACHE PATH
    "Documentation root (DATAROOTDIR/doc/kelmora-tools)")
if(KELMORA_PACKAGE AND NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  # The Debian packages put the library in the multiarch folder, whatever the
  # configured prefix; GNUInstallDirs chooses it only for the prefix /usr.
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE} for the Debian packages)")
endif()
include(GNUInstallDirs)
# Modes do not depend on the umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# KELMORA_PLACEHOLDER_KEY_BUILD comes from ScrambleKey.cmake, included first.

if(KELMORA_PACKAGE AND KELMORA_PLACEHOLDER_KEY_BUILD AND NOT KELMORA_ALLOW_PLACEHOLDER_KEY)
  message(FATAL_ERROR
    "Packages are built with the real scramble key: set KELMORA_SCRAMBLE_KEY or "
    "KELMORA_SCRAMBLE_KEY_FILE. A package with the placeholder key encodes files that no "
    "real installation can decode; to make one for testing all the same, add "
    "-DKELMORA_ALLOW_PLACEHOLDER_KEY=ON (its version then carries ~placeholder).")
endif()

set(KELMORA_PACKAGE_VERSION "${PROJECT_VERSION}")
if(KELMORA_PLACEHOLDER_KEY_BUILD)
  string(APPEND KELMORA_PACKAGE_VERSION "~placeholder")
endif()

if(KELMORA_PACKAGE)
  # No build folder in the binaries: the same sources, key and toolchain give
  # the same bytes wherever they are built. The build folder's mapping comes
  # last, so that it wins for the build folder inside the source folder.
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
  if(WIN32)
    # A PE header carries a link time unless told not to.
    add_link_options(-Wl,--no-insert-timestamp)
  else()
    # Debian's hardening for programs it ships.
    add_compile_options(-D_FORTIFY_SOURCE=2)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()

set(_kelmora_generated "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_kelmora_generated}")

# gzip -n: no name and no time in the header, so the bytes follow the content.
find_program(KELMORA_GZIP gzip)
function(kelmora_gzip source target)
  if(NOT KELMORA_GZIP)
    message(FATAL_ERROR "gzip is needed to install the manual pages")
  endif()
  execute_process(COMMAND "${KELMORA_GZIP}" -9nc "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${_result}")
  endif()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# Text for Windows: CR LF line ends, whatever the checkout did to the file.
function(kelmora_windows_text source target)
  file(READ "${source}" _text)
  string(CONFIGURE "${_text}" _text @ONLY)
  string(REPLACE "\r\n" "\n" _text "${_text}")
  string(REPLACE "\n" "\r\n" _text "${_text}")
  file(WRITE "${target}" "${_text}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

if(WIN32)
  # One flat folder: the .exe files are where a user drops a file on them.
  set(_kelmora_program_dir .)
  if(KELMORA_PLACEHOLDER_KEY_BUILD)
    set(KELMORA_PLACEHOLDER_NOTE_DE
        "\nACHTUNG: Diese Ausgabe ist mit dem Platzhalter-Schlüssel gebaut. Was sie kodiert,\nkann nur eine Ausgabe mit demselben Platzhalter-Schlüssel dekodieren, keine echte\nInstallation. Sie ist nur zum Testen da.\n")
  else()
    set(KELMORA_PLACEHOLDER_NOTE_DE "")
  endif()
  kelmora_windows_text("${PROJECT_SOURCE_DIR}/packaging/windows/LIESMICH.txt"
                       "${_kelmora_generated}/LIESMICH.txt")
  kelmora_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" "${_kelmora_generated}/LICENSE.txt")
  install(FILES "${_kelmora_generated}/LIESMICH.txt" "${_kelmora_generated}/LICENSE.txt"
          DESTINATION . COMPONENT tools)
else()
  set(_kelmora_program_dir "${CMAKE_INSTALL_BINDIR}")
  install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT tools)
endif()

# Called when the whole project is read, so that every program's target exists.
function(kelmora_install_programs)
  foreach(program IN LISTS KELMORA_PROGRAMS)
    if(NOT TARGET ${program})
      continue()
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION "${_kelmora_program_dir}" COMPONENT tools)
    if(NOT WIN32)
      kelmora_gzip("${PROJECT_SOURCE_DIR}/man/${program}.1" "${_kelmora_generated}/${program}.1.gz")
      install(FILES "${_kelmora_generated}/${program}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
              COMPONENT tools)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL kelmora_install_programs)

if(NOT KELMORA_PACKAGE)
  return()
endif()

# Same sources, same bytes: the file times in the packages are the last
# commit's (or SOURCE_DATE_EPOCH's when it is set), never the build's.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KELMORA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE KELMORA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  if(NOT KELMORA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "Packages need SOURCE_DATE_EPOCH or a git checkout to take their time from")
  endif()
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/PackageEnvironment.cmake.in"
               "${_kelmora_generated}/PackageEnvironment.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${_kelmora_generated}/PackageEnvironment.cmake")

set(CPACK_PACKAGE_NAME "${KELMORA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${KELMORA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Kelmora authors")
set(CPACK_PACKAGE_CONTACT "The Kelmora authors <authors@kelmora.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${KELMORA_HOMEPAGE}")
set(_kelmora_tools_summary "encoder and decoder for Kelmora snapshot files")
if(KELMORA_PLACEHOLDER_KEY_BUILD)
  string(APPEND _kelmora_tools_summary " (placeholder key)")
endif()
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_kelmora_windows_arch win64)
  else()
    set(_kelmora_windows_arch win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${_kelmora_tools_summary}")
  set(CPACK_PACKAGE_FILE_NAME "${KELMORA_PACKAGE_NAME}-${KELMORA_PACKAGE_VERSION}-${_kelmora_windows_arch}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # One zip with every component, laid out as installed.
  set(CPACK_MONOLITHIC_INSTALL ON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CPACK_KELMORA_PYTHON "${Python3_EXECUTABLE}")
  set(CPACK_KELMORA_NORMALIZE_ZIP "${PROJECT_SOURCE_DIR}/tools/normalize_zip.py")
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/NormalizeZip.cmake")
else()
  set(_kelmora_debian_revision 1)
  set(KELMORA_DEBIAN_VERSION "${KELMORA_PACKAGE_VERSION}-${_kelmora_debian_revision}")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Named here, not collected: the library's install rules are read after
  # this file.
  set(CPACK_COMPONENTS_ALL tools library development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${_kelmora_debian_revision})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "${KELMORA_PACKAGE_NAME}")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  # The programs carry their own copy of the library's code, so libkelmora1
  # is none of their dependencies.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "${KELMORA_LIBRARY_PACKAGE_NAME}")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  # CPack's dpkg-shlibdeps would also give the package maintainer scripts that
  # call ldconfig, where Debian wants the ldconfig trigger below (lintian:
  # maintscript-calls-ldconfig). The dependencies come from dpkg-shlibdeps
  # all the same, run on the built library when cpack starts
  # (PackageEnvironment.cmake).
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${KELMORA_DEVELOPMENT_PACKAGE_NAME}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
  # The static library needs zlib's, and libkelmora.so is a link to exactly
  # this version's library.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "${KELMORA_LIBRARY_PACKAGE_NAME} (= ${KELMORA_DEBIAN_VERSION}), zlib1g-dev")
  # A C program linking the static library also links the C++ runtime, which
  # comes with the C++ compiler's development files.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "libstdc++-dev, pkgconf")

  # The descriptions, each with its synopsis as the first line. (A
  # CPACK_PACKAGE_DESCRIPTION_SUMMARY would be put in front of all three.)
  set(_kelmora_tools_description
      "${_kelmora_tools_summary}\n"
      "KelmoraEnc turns a snapshot file into its encoded form for Kelmora: it leaves\n"
      "out a leading byte-order mark and the line ends at the end of the file, adds a\n"
      "fixed 39-byte key to every byte, writes the result as Base64 in lines of 60\n"
      "characters and saves it as one zlib stream beside the input, with \".zlib\"\n"
      "appended to its name.\n"
      "\n"
      "KelmoraDec undoes that work and checks a .zlib file strictly, optionally\n"
      "against the source file it was made from. Both programs talk German on the\n"
      "console.")
  set(_kelmora_library_summary "Kelmora snapshot format library")
  set(_kelmora_development_summary "Kelmora snapshot format library - development files")
  if(KELMORA_PLACEHOLDER_KEY_BUILD)
    string(APPEND _kelmora_library_summary " (placeholder key)")
    string(APPEND _kelmora_development_summary " (placeholder key)")
  endif()
  set(_kelmora_library_text
      "libkelmora encodes a snapshot file as KelmoraEnc does and decodes and checks\n"
      "a .zlib file as strictly as KelmoraDec, through a small C API: the whole file\n"
      "at once, or the .zlib file piece by piece with the payload handed to a\n"
      "callback. It reports every failure with the line the programs print for it.")
  set(_kelmora_library_description
      "${_kelmora_library_summary}\n" ${_kelmora_library_text} "\n"
      "\n"
      "This package holds the shared library.")
  set(_kelmora_development_description
      "${_kelmora_development_summary}\n" ${_kelmora_library_text} "\n"
      "\n"
      "This package holds the header kelmora.h, the static library, a CMake package\n"
      "(find_package(Kelmora)), pkg-config files (kelmora, kelmora-static), the\n"
      "manual pages of the API and an example program.")
  foreach(_kelmora_component IN ITEMS tools library development)
    if(KELMORA_PLACEHOLDER_KEY_BUILD)
      list(APPEND _kelmora_${_kelmora_component}_description
           "\n\n"
           "This build uses the placeholder scramble key, for testing only: files it\n"
           "encodes can only be decoded by a build with the same placeholder key, never\n"
           "by a real installation.")
    endif()
    string(TOUPPER ${_kelmora_component} _kelmora_upper)
    string(JOIN "" CPACK_DEBIAN_${_kelmora_upper}_DESCRIPTION
           ${_kelmora_${_kelmora_component}_description})
  endforeach()

  # The shared library's control files. Its functions, from the list the
  # linker exports, each with the version that brought it, and each version
  # node with its release. The ~ lets a 1.3.0~placeholder test build count as
  # 1.3.0.
  set(_kelmora_soname "libkelmora.so.${PROJECT_VERSION_MAJOR}")
  set(_kelmora_symbol_entries "")
  foreach(_kelmora_version IN LISTS KELMORA_SYMBOL_VERSIONS)
    set(_kelmora_node "KELMORA_${_kelmora_version}")
    # The linker also exports the version node itself.
    foreach(_kelmora_symbol IN LISTS KELMORA_SYMBOLS_${_kelmora_version} ITEMS ${_kelmora_node})
      list(APPEND _kelmora_symbol_entries "${_kelmora_symbol}@${_kelmora_node} ${_kelmora_version}.0~")
    endforeach()
  endforeach()
  list(SORT _kelmora_symbol_entries)
  set(_kelmora_symbols_file
      "${_kelmora_soname} ${KELMORA_LIBRARY_PACKAGE_NAME} #MINVER#\n"
      "* Build-Depends-Package: ${KELMORA_DEVELOPMENT_PACKAGE_NAME}\n")
  foreach(_kelmora_entry IN LISTS _kelmora_symbol_entries)
    string(APPEND _kelmora_symbols_file " ${_kelmora_entry}\n")
  endforeach()
  set(_kelmora_control "${_kelmora_generated}/library-control")
  file(MAKE_DIRECTORY "${_kelmora_control}")
  file(WRITE "${_kelmora_control}/symbols" ${_kelmora_symbols_file})
  # For tools that read no symbols file: any function of this version.
  file(WRITE "${_kelmora_control}/shlibs"
       "libkelmora ${PROJECT_VERSION_MAJOR} ${KELMORA_LIBRARY_PACKAGE_NAME} (>= ${KELMORA_PACKAGE_VERSION})\n")
  file(WRITE "${_kelmora_control}/triggers" "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
      "${_kelmora_control}/shlibs" "${_kelmora_control}/symbols" "${_kelmora_control}/triggers")
    # For PackageEnvironment.cmake: the built library that dpkg-shlibdeps reads.
  file(GENERATE OUTPUT "${_kelmora_generated}/library-file.txt"
       CONTENT "$<$<TARGET_EXISTS:kelmora>:$<TARGET_FILE:kelmora>>")

  # Where Debian expects them, in each package: the copyright file and the
  # packaging changelog, and the lintian overrides.
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" _kelmora_license)
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" _kelmora_license "${_kelmora_license}")
  string(REGEX REPLACE "\n+$" "" _kelmora_license "${_kelmora_license}")
  string(REPLACE "\n\n" "\n.\n" _kelmora_license "${_kelmora_license}")
  string(REPLACE "\n" "\n " KELMORA_LICENSE_DEP5 " ${_kelmora_license}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in"
                 "${_kelmora_generated}/copyright" @ONLY)
  set(_kelmora_tools_changes "First package: KelmoraEnc and KelmoraDec with their manual pages.")
  set(_kelmora_library_changes "First package: libkelmora, the snapshot format as a C library.")
  set(_kelmora_development_changes
      "First package: the header, the static library, the CMake package and the\n    pkg-config file of libkelmora.")
  foreach(_kelmora_component IN ITEMS tools library development)
    string(TOUPPER ${_kelmora_component} _kelmora_upper)
    set(KELMORA_CHANGELOG_PACKAGE "${CPACK_DEBIAN_${_kelmora_upper}_PACKAGE_NAME}")
    set(KELMORA_CHANGELOG_CHANGES "${_kelmora_${_kelmora_component}_changes}")
    set(_kelmora_doc "${_kelmora_generated}/doc-${KELMORA_CHANGELOG_PACKAGE}")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in"
                   "${_kelmora_doc}/changelog.Debian" @ONLY)
    kelmora_gzip("${_kelmora_doc}/changelog.Debian" "${_kelmora_doc}/changelog.Debian.gz")
    install(FILES "${_kelmora_generated}/copyright" "${_kelmora_doc}/changelog.Debian.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${KELMORA_CHANGELOG_PACKAGE}"
            COMPONENT ${_kelmora_component})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
            RENAME "${KELMORA_CHANGELOG_PACKAGE}" COMPONENT ${_kelmora_component})
  endforeach()
endif()

include(CPack)
