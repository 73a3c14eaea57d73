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

# welinor_add_window_tests(UNIT SCREEN VARIABLE): the Qt Test program UNIT_test, from
# UNIT_test.cpp, run as ui.UNIT: here with the environment VARIABLE, which sets Qt's
# offscreen platform and its screen; under wine on a Windows desktop.
function(welinor_add_window_tests unit)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SCREEN" "")
  add_executable(${unit}_test ${unit}_test.cpp)
  target_link_libraries(${unit}_test PRIVATE welinor_window_test_support welinor_warnings)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    add_test(NAME ui.${unit} COMMAND ${PROJECT_SOURCE_DIR}/tests/wine_window_test.sh
                                     $<TARGET_FILE:${unit}_test>)
    # Under wine the Windows locale comes from LANG as wine starts: a Polish system.
    # File names pass to Linux in the character set of LC_CTYPE, which must be UTF-8.
    # One at a time: the clipboard is the wine prefix's, shared by every desktop.
    set_tests_properties(ui.${unit} PROPERTIES ENVIRONMENT
                         "QT_QPA_PLATFORM=windows;LANG=pl_PL.UTF-8;LC_CTYPE=C.UTF-8;LC_ALL="
                         RESOURCE_LOCK wine_clipboard)
  else()
    add_test(NAME ui.${unit} COMMAND ${unit}_test)
    set_tests_properties(ui.${unit} PROPERTIES ENVIRONMENT "${arg_SCREEN}")
  endif()
endfunction()
