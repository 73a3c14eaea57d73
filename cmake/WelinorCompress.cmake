# Files that Debian's tools expect compressed, as dh_compress does it: gzip -9n, so
# neither the name nor the time of the source file goes into the archive.

find_program(WELINOR_GZIP gzip)

# Makes OUTPUT, the gzip of INPUT, part of the default build.
function(welinor_gzip input output)
  if(NOT WELINOR_GZIP)
    message(FATAL_ERROR "gzip is needed to compress ${input}")
  endif()
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${WELINOR_GZIP} -9n -c ${input} > ${output}
                     DEPENDS ${input}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# Installs the man page PAGE (named NAME.SECTION) gzipped where man finds it; as it is
# where there is no gzip to compress it with. It is made from PAGE.in, which names
# the version as @PROJECT_VERSION@.
function(welinor_install_man_page page)
  get_filename_component(name ${page} NAME)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page}.in)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  string(REGEX MATCH "[^.]+$" section ${name})
  if(WELINOR_GZIP)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    welinor_gzip(${page} ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()
