# What the Windows downloads carry besides the programs: the licences of the DLLs and a
# notice of the Debian sources they were built from, the command line's manual as
# text, version information for the installer, stripped DLLs, and signatures when the
# build is given a certificate. Included by windows.cmake, before CPack.

# The installer's version resource takes four numbers.
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()
set(CPACK_WELINOR_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]+" CPACK_WELINOR_COPYRIGHT "${licence}")

# Licences and sources of what the project did not write. The notice names, for each
# file, the Debian source package and version it was built from: that is where the
# source the LGPL and the GPL promise is found. Debian's own records say which.
find_program(WELINOR_DPKG_QUERY dpkg-query)
if(NOT WELINOR_DPKG_QUERY)
  message(FATAL_ERROR "dpkg-query is needed to name the Debian sources of the shipped DLLs")
endif()
# welinor_debian_source(PACKAGE PREFIX): PREFIX_SOURCE and PREFIX_VERSION, the source
# package PACKAGE was built from, PREFIX_UPSTREAM, the upstream version of PACKAGE, and
# PREFIX_COPYRIGHT, the licence record it carries.
function(welinor_debian_source package prefix)
  execute_process(COMMAND ${WELINOR_DPKG_QUERY} -W
                          "-f=\${source:Package} \${source:Version} \${Version}" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
  set(copyright /usr/share/doc/${package}/copyright)
  if(failed OR NOT source MATCHES "^([^ ]+) ([^ ]+) ([0-9.]+)" OR NOT EXISTS ${copyright})
    message(FATAL_ERROR "The Debian package ${package} is not installed, or has no ${copyright}")
  endif()
  set(${prefix}_SOURCE ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_VERSION ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_UPSTREAM ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(${prefix}_COPYRIGHT ${copyright} PARENT_SCOPE)
endfunction()
# welinor_debian_package(FILE VARIABLE): the installed Debian package that holds FILE.
function(welinor_debian_package file variable)
  file(REAL_PATH ${file} real)
  execute_process(COMMAND ${WELINOR_DPKG_QUERY} -S ${real}
                  OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT owner MATCHES "^([^:,]+)")
    message(FATAL_ERROR "No installed Debian package holds ${real}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Qt for Windows is built from the source of the host's Qt tools, in their version.
welinor_debian_source(qt6-base-dev-tools QT)
welinor_debian_package(/usr/share/qt6/translations/qtbase_pl.qm package)
welinor_debian_source(${package} QT_TRANSLATIONS)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
welinor_debian_package(${dll} package)
welinor_debian_source(${package} GCC)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
welinor_debian_package(${dll} package)
welinor_debian_source(${package} MINGW)

# Where the program's own source and the Qt build's options are published: the address a
# release names, or else the release itself, which is built from a copy of the source.
if(WELINOR_HOMEPAGE_URL)
  set(WELINOR_SOURCE_PLACE "Welinor's own source, with the script that builds Qt for\nWindows and its options, is published at ${WELINOR_HOMEPAGE_URL}")
else()
  set(WELINOR_SOURCE_PLACE "Welinor's own source, with the script that builds Qt for\nWindows and its options, comes with the release")
endif()
set(notice ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
welinor_windows_text(${CMAKE_CURRENT_LIST_DIR}/third-party-notices.txt.in ${notice})
install(FILES ${notice} DESTINATION .)
# Named .txt, so that Windows opens them, and with CR LF line ends.
set(licences ${CMAKE_CURRENT_BINARY_DIR}/licences)
foreach(licence GPL-3 LGPL-3)
  welinor_windows_text(/usr/share/common-licenses/${licence} ${licences}/${licence}.txt)
  install(FILES ${licences}/${licence}.txt DESTINATION licences)
endforeach()
foreach(part QT QT_TRANSLATIONS GCC MINGW)
  set(copyright ${licences}/${${part}_SOURCE}.copyright.txt)
  welinor_windows_text(${${part}_COPYRIGHT} ${copyright})
  install(FILES ${copyright} DESTINATION licences)
endforeach()

# welinor-cli's manual for Windows, where there is no man: the man page as plain ASCII
# text with CR LF line ends, which every Windows editor shows as it is.
find_program(WELINOR_GROFF groff)
if(NOT WELINOR_GROFF)
  message(FATAL_ERROR "groff (Debian's groff-base) is needed to write welinor-cli.txt")
endif()
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/welinor-cli.1)
configure_file(${PROJECT_SOURCE_DIR}/cli/welinor-cli.1.in ${man_page} @ONLY)
# The FILES section names where Linux keeps the shell completions, which Windows lacks.
file(READ ${man_page} page)
string(REGEX REPLACE "\n\\.SH FILES\n.*(\n\\.SH )" "\\1" page "${page}")
file(WRITE ${man_page} "${page}")
set(manual ${CMAKE_CURRENT_BINARY_DIR}/welinor-cli.txt)
add_custom_command(OUTPUT ${manual}
                   COMMAND ${CMAKE_COMMAND} -DGROFF=${WELINOR_GROFF} -DPAGE=${man_page}
                           -DTEXT=${manual} -P ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
                   DEPENDS ${man_page} ${CMAKE_CURRENT_LIST_DIR}/render_manual.cmake
                   COMMENT "Writing welinor-cli.txt"
                   VERBATIM)
add_custom_target(welinor_cli_manual ALL DEPENDS ${manual})
install(FILES ${manual} DESTINATION .)

# Signing, one optional step of the release: with a certificate and its key, both
# programs (in the zip and the installer), the installer and its uninstaller carry an
# Authenticode signature made by osslsigncode.
set(WELINOR_SIGN_CERTIFICATE "" CACHE FILEPATH
    "Code-signing certificate (PEM, with its chain) for the Windows programs and installer; empty: unsigned")
set(WELINOR_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of WELINOR_SIGN_CERTIFICATE")
if(WELINOR_SIGN_CERTIFICATE OR WELINOR_SIGN_KEY)
  if(NOT EXISTS "${WELINOR_SIGN_CERTIFICATE}" OR NOT EXISTS "${WELINOR_SIGN_KEY}")
    message(FATAL_ERROR "Signing needs both WELINOR_SIGN_CERTIFICATE and WELINOR_SIGN_KEY, as files "
                        "('${WELINOR_SIGN_CERTIFICATE}', '${WELINOR_SIGN_KEY}')")
  endif()
  find_program(WELINOR_OSSLSIGNCODE osslsigncode REQUIRED)
else()
  find_program(WELINOR_OSSLSIGNCODE osslsigncode)
endif()
set(CPACK_WELINOR_SIGN_CERTIFICATE "${WELINOR_SIGN_CERTIFICATE}")
set(CPACK_WELINOR_SIGN_KEY "${WELINOR_SIGN_KEY}")
set(CPACK_WELINOR_OSSLSIGNCODE "${WELINOR_OSSLSIGNCODE}")
set(CPACK_WELINOR_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
set(CPACK_WELINOR_CMAKE ${CMAKE_COMMAND})

# On the staged files, before the zip and the installer are made: CPack strips the
# programs it builds, not the DLLs copied in, which carry their debugging data.
set(CPACK_WELINOR_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows_stage.cmake)
