# welinor_version_info(TARGET DESCRIPTION): the Windows version resource of a
# program, made from the project's version into version_info.rc in the current
# binary folder, where the program's own resource script (added before) includes it.

# The maker, as the packages name their vendor and the licence its holder.
set(WELINOR_MAKER "Welinor developers")

function(welinor_version_info target description)
  set(WELINOR_VERSION_DESCRIPTION "${description}")
  set(WELINOR_VERSION_INTERNAL_NAME "${target}")
  set(WELINOR_VERSION_FILE_NAME "${target}.exe")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/version_info.rc @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  # windres tells no dependencies, so a changed resource would not be compiled again.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.rc$")
      set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS
                   ${CMAKE_CURRENT_BINARY_DIR}/version_info.rc)
    endif()
  endforeach()
endfunction()

# welinor_add_version_info_test(NAME TARGET DESCRIPTION): reads the resource back
# from the built program.
function(welinor_add_version_info_test name target description)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                   -DWINDRES=${CMAKE_RC_COMPILER} -DVERSION=${PROJECT_VERSION}
                   -DPRODUCT=${PROJECT_NAME} -DMAKER=${WELINOR_MAKER}
                   "-DDESCRIPTION=${description}" -DFILE_NAME=${target}.exe
                   -P ${PROJECT_SOURCE_DIR}/tests/version_info_test.cmake)
endfunction()
