# Authenticode signing with osslsigncode: welinor_sign(FILE) signs FILE in place, with
# WELINOR_OSSLSIGNCODE, WELINOR_SIGN_CERTIFICATE and WELINOR_SIGN_KEY (PEM) set. Run as
# a script, it signs WELINOR_SIGN_FILE (makensis runs it on the installer and the
# uninstaller).

function(welinor_sign file)
  if(NOT WELINOR_OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode (Debian's osslsigncode) is needed to sign ${file}")
  endif()
  execute_process(COMMAND ${WELINOR_OSSLSIGNCODE} sign -certs ${WELINOR_SIGN_CERTIFICATE}
                          -key ${WELINOR_SIGN_KEY} -h sha256 -n Welinor
                          -in ${file} -out ${file}.signed
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE ${file}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${file}: ${output}")
  endif()
  file(RENAME ${file}.signed ${file})
endfunction()

if(DEFINED WELINOR_SIGN_FILE)
  welinor_sign(${WELINOR_SIGN_FILE})
endif()
