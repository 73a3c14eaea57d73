# What every target of the project shares: its warnings, and for the libraries the
# include folder rooted at the repository, so an include names the layer it reaches.

# Linked by each target of the project (not set for the whole tree), so sources built
# from elsewhere, like GoogleTest's, keep their own warnings.
add_library(welinor_warnings INTERFACE)
target_compile_options(welinor_warnings INTERFACE
                       $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>)

# welinor_add_library(NAME SOURCES...): a static library of the project.
function(welinor_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE welinor_warnings)
endfunction()

# welinor_add_tests(NAME SOURCES... LIBRARIES...): a GoogleTest program whose cases
# CTest finds by running it, labelled with their folder (ctest -L cli).
function(welinor_add_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} welinor_warnings)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder})
endfunction()
