# Run at the end of `cmake --install`: the prefix, then each file installed.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(NOT "$ENV{WELINOR_INSTALL_RECORD}" STREQUAL "")
  set(WELINOR_INSTALL_RECORD "$ENV{WELINOR_INSTALL_RECORD}")
endif()
list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" files)
file(WRITE "${WELINOR_INSTALL_RECORD}" "${CMAKE_INSTALL_PREFIX}\n${files}\n")
