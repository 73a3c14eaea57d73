# Reads the version resource back from a built Windows program and checks what
# Explorer shows of it. windres reads the resources of an executable as well as
# a script's, and writes them out as a script.
# Usage: cmake -DPROGRAM=... -DWINDRES=... -DVERSION=1.2.0 -DPRODUCT=... -DMAKER=...
#              -DDESCRIPTION=... -DFILE_NAME=... -P version_info_test.cmake

execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc
                OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read ${PROGRAM}: ${errors}")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
set(expected
  "FILEVERSION ${numbers}, 0"
  "PRODUCTVERSION ${numbers}, 0"
  "VALUE \"CompanyName\", \"${MAKER}\""
  "VALUE \"FileDescription\", \"${DESCRIPTION}\""
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"OriginalFilename\", \"${FILE_NAME}\""
  "VALUE \"ProductName\", \"${PRODUCT}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"Translation\", 0x409, 1200")
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "${dump}" "${line}" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  ${line}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PROGRAM} lacks in its version information:${missing}\nwindres read:\n${dump}")
endif()
