# Cross build of the Qt windows for 64-bit Windows: the project's mingw-w64 toolchain
# chained with the one of Qt for Windows that scripts/build-qt-windows builds. The Qt
# folder comes from WELINOR_QT_WINDOWS (CMake or environment), else from the script.
if(NOT WELINOR_QT_WINDOWS)
  if(DEFINED ENV{WELINOR_QT_WINDOWS})
    set(WELINOR_QT_WINDOWS "$ENV{WELINOR_QT_WINDOWS}")
  else()
    execute_process(
      COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-qt-windows" --prefix
      OUTPUT_VARIABLE WELINOR_QT_WINDOWS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
if(NOT EXISTS "${WELINOR_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")
  message(FATAL_ERROR "No Qt for Windows in ${WELINOR_QT_WINDOWS}: run scripts/build-qt-windows")
endif()
set(WELINOR_QT_WINDOWS "${WELINOR_QT_WINDOWS}" CACHE PATH "Qt for Windows built by scripts/build-qt-windows")

set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
include("${WELINOR_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")

# Qt's DLLs use the mingw runtime DLLs, so the programs linked with them use the same
# ones, which ship beside them: one C++ runtime in the process, not two.
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
