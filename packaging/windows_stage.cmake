# Run by CPack on the staged files of the zip and of the installer: strips the DLLs
# (Qt's and the runtime's come with their debugging data), then signs the programs when
# the build has a certificate. Signing comes last: stripping would break a signature.
file(GLOB_RECURSE dlls "${CPACK_TEMPORARY_DIRECTORY}/*.dll")
if(NOT dlls)
  message(FATAL_ERROR "no DLLs staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(dll IN LISTS dlls)
  execute_process(COMMAND ${CPACK_WELINOR_STRIP} --strip-unneeded ${dll} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed on ${dll}")
  endif()
endforeach()

if(NOT CPACK_WELINOR_SIGN_CERTIFICATE STREQUAL "")
  set(WELINOR_OSSLSIGNCODE ${CPACK_WELINOR_OSSLSIGNCODE})
  set(WELINOR_SIGN_CERTIFICATE ${CPACK_WELINOR_SIGN_CERTIFICATE})
  set(WELINOR_SIGN_KEY ${CPACK_WELINOR_SIGN_KEY})
  include(${CPACK_WELINOR_SIGN_SCRIPT})
  file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
  foreach(program IN LISTS programs)
    welinor_sign(${program})
  endforeach()
endif()
