# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread variant:
# the win32 variant has no std::thread or std::mutex, which GoogleTest needs).
# The programs are linked statically, so the .exe files need no mingw DLLs, and
# the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WELINOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WELINOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WELINOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${WELINOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WELINOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(WELINOR_WINE NAMES wine wine64)
if(WELINOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WELINOR_WINE})
endif()
