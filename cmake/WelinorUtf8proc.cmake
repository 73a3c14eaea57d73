# utf8proc, which composes the text pack reads into Normalization Form C. Debian's
# libutf8proc-dev on Linux; for Windows, which Debian has no package of it for, the
# static library scripts/build-utf8proc-windows builds from the same source. Its
# folder comes from WELINOR_UTF8PROC_WINDOWS (CMake or environment), else from the script.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(NOT WELINOR_UTF8PROC_WINDOWS)
    if(DEFINED ENV{WELINOR_UTF8PROC_WINDOWS})
      set(WELINOR_UTF8PROC_WINDOWS "$ENV{WELINOR_UTF8PROC_WINDOWS}")
    else()
      execute_process(
        COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-utf8proc-windows" --prefix
        OUTPUT_VARIABLE WELINOR_UTF8PROC_WINDOWS OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
  set(utf8proc_library "${WELINOR_UTF8PROC_WINDOWS}/lib/libutf8proc.a")
  if(NOT EXISTS "${utf8proc_library}" OR NOT EXISTS "${WELINOR_UTF8PROC_WINDOWS}/include/utf8proc.h")
    message(FATAL_ERROR
            "No utf8proc for Windows in ${WELINOR_UTF8PROC_WINDOWS}: run scripts/build-utf8proc-windows")
  endif()
  set(WELINOR_UTF8PROC_WINDOWS "${WELINOR_UTF8PROC_WINDOWS}" CACHE PATH
      "utf8proc for Windows built by scripts/build-utf8proc-windows")
  add_library(utf8proc::utf8proc STATIC IMPORTED)
  set_target_properties(utf8proc::utf8proc PROPERTIES
    IMPORTED_LOCATION "${utf8proc_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${WELINOR_UTF8PROC_WINDOWS}/include"
    # Without it the header declares the functions as imported from a DLL.
    INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)
else()
  find_path(WELINOR_UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
  find_library(WELINOR_UTF8PROC_LIBRARY utf8proc REQUIRED)
  add_library(utf8proc::utf8proc UNKNOWN IMPORTED)
  set_target_properties(utf8proc::utf8proc PROPERTIES
    IMPORTED_LOCATION "${WELINOR_UTF8PROC_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WELINOR_UTF8PROC_INCLUDE_DIR}")
endif()
