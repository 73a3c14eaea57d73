# cmake -DGROFF=PATH -DPAGE=welinor-cli.1 -DTEXT=welinor-cli.txt -P render_manual.cmake:
# the man page PAGE as plain text, without the terminal's bold and underlining, with
# CR LF line ends. A warning of groff fails it: the page would show wrong.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rHY=0 -ww ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed OR NOT errors STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
