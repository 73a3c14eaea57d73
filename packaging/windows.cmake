# The Windows downloads, made by `cpack` in the windows-ui build: a portable zip and an
# NSIS installer (makensis from Debian's nsis package) with the same files. The
# installer, from the project's own script (NSIS.template.in), installs for the user
# who runs it, without administrator rights, with a Start-menu entry, an Add/Remove
# entry and an uninstaller.

# welinor_windows_text(INPUT OUTPUT): INPUT with CR LF line ends, as every Windows
# editor shows it, into OUTPUT in the build folder, which is installed; the @-names of
# an .in file filled in.
function(welinor_windows_text input output)
  if(input MATCHES "\\.in$")
    configure_file(${input} ${output}.lf @ONLY)
    file(READ ${output}.lf text)
  else()
    file(READ ${input} text)
    # Configure again when the source changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

# The README for Windows users, in the words of Windows; the Linux README names apt and
# scripts that do not ship. It starts with a byte-order mark, so Notepad reads UTF-8.
set(windows_readme ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
welinor_windows_text(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${windows_readme})
welinor_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
install(FILES ${windows_readme} ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

set(CPACK_PACKAGE_NAME Welinor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The maker as the programs' own version information names it.
set(CPACK_PACKAGE_VENDOR "${WELINOR_MAKER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for element files (*.dat)")
set(CPACK_PACKAGE_FILE_NAME Welinor-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Welinor)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Welinor)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The values reach the NSIS script as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP NSIS)
# The zip opens to one folder holding the program and everything it loads.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# Start menu: Welinor, with the icon the program carries (the script makes the entry:
# CPack's own would look for the program in bin\).
set(CPACK_NSIS_INSTALLED_ICON_NAME Welinor.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/ui/icons/welinor.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/ui/icons/welinor.ico)
set(CPACK_NSIS_DISPLAY_NAME Welinor)
set(CPACK_NSIS_PACKAGE_NAME Welinor)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# A 64-bit installer (Debian's makensis has the amd64 stubs): a 64-bit wine, or Windows,
# runs it without the 32-bit subsystem, and it sees the 64-bit registry and Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The user's own programs folder, where Windows puts programs installed for one user.
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\Programs")
# CPack takes NSIS.template.in from here instead of its own.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/windows_release.cmake)

# Explorer's "Open with" for element files, registered by the installer and taken away by
# the uninstaller (open_with.nsh). Appended, so the commands set above stay.
set(open_with ${CMAKE_CURRENT_LIST_DIR}/open_with.nsh)
string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS
       "\n  !include \"${open_with}\"\n  !insertmacro WelinorRegisterOpenWith")
string(APPEND CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
       "\n  !include \"${open_with}\"\n  !insertmacro WelinorUnregisterOpenWith")

include(CPack)
