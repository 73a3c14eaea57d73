# Run by `cmake --install` once the element files' type is in place. Under /usr dpkg's
# trigger rebuilds the MIME database; any other prefix (~/.local, /usr/local) gets its
# own rebuilt here, or file managers never learn the type. A staged install (DESTDIR,
# as CPack makes) ships no database. The files the rebuild makes go on record, so the
# uninstall removes them with the rest.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
if(prefix STREQUAL "/usr")
  return()
endif()
find_program(WELINOR_UPDATE_MIME update-mime-database)
if(NOT WELINOR_UPDATE_MIME)
  message(STATUS "No update-mime-database (shared-mime-info): run it on ${WELINOR_MIME_DIR} "
                 "for file managers to know element files")
  return()
endif()
file(GLOB_RECURSE before LIST_DIRECTORIES false "${WELINOR_MIME_DIR}/*")
execute_process(COMMAND ${WELINOR_UPDATE_MIME} "${WELINOR_MIME_DIR}" RESULT_VARIABLE failed)
if(failed)
  message(WARNING "update-mime-database ${WELINOR_MIME_DIR} failed (${failed}): file managers "
                  "may not know element files until it runs")
endif()
file(GLOB_RECURSE made LIST_DIRECTORIES false "${WELINOR_MIME_DIR}/*")
if(before)
  list(REMOVE_ITEM made ${before})
endif()
message(STATUS "Updated the MIME database: ${WELINOR_MIME_DIR}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${made})
