# `cmake --build BUILD --target welinor-uninstall` removes what the last
# `cmake --install BUILD` put in place, and the folders that leaves empty. The install
# records its prefix and files for it; staged installs (DESTDIR, which CPack uses)
# are left out of the record, as their packages are removed by a package manager.
# WELINOR_INSTALL_RECORD in the environment names another record file.
#
# Not CMake's own install_manifest.txt: every install rewrites it, a staged one too, and
# lists a staged file by its final path without DESTDIR (/usr/bin/welinor-cli after
# `cpack` or a package build), so removing what it lists would take the system
# package's files and leave the user's own install in place. The record is written from
# the same list of files, by real installs only.

set(WELINOR_INSTALL_RECORD ${CMAKE_BINARY_DIR}/welinor_installed.txt)

# Last among the install rules, so that it sees every file installed before it.
install(CODE "set(WELINOR_INSTALL_RECORD \"${WELINOR_INSTALL_RECORD}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/record_install.cmake)

add_custom_target(welinor-uninstall
  COMMAND ${CMAKE_COMMAND} -DWELINOR_INSTALL_RECORD=${WELINOR_INSTALL_RECORD}
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what the last install from ${CMAKE_BINARY_DIR} put in place"
  VERBATIM)

if(WELINOR_BUILD_TESTS AND NOT WIN32)
  add_test(NAME install.uninstall
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/uninstall_test.sh ${CMAKE_BINARY_DIR})
endif()
