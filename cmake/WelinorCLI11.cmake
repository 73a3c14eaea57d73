# CLI11, the option parser of both programs. Found here, at the top, so that its
# target is seen by every folder.
find_package(CLI11 CONFIG QUIET)
if(NOT TARGET CLI11::CLI11)
  # A cross build looks for packages under the target's root only. CLI11 is headers
  # alone, so the build machine's copy serves, given a folder that holds nothing else.
  find_path(WELINOR_CLI11_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(cli11_headers ${CMAKE_CURRENT_BINARY_DIR}/cli11-headers)
  file(MAKE_DIRECTORY ${cli11_headers})
  file(CREATE_LINK ${WELINOR_CLI11_INCLUDE_DIR}/CLI ${cli11_headers}/CLI SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_headers})
endif()
