# What Welinor.exe loads besides itself on Windows: Qt's DLLs, its platform and style
# plugins, the mingw runtime DLLs, Qt's Polish texts and a qt.conf that finds them
# beside the program. Copied into the build's program folder, so the tests run the way
# a user's copy does, and installed with the programs for the zip and the installer.

if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  message(FATAL_ERROR "The Windows build of the windows needs CMAKE_RUNTIME_OUTPUT_DIRECTORY "
                      "(see the windows-ui preset): the programs and their DLLs share one folder")
endif()
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(qt ${WELINOR_QT_WINDOWS})

set(mingw_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND mingw_dlls ${path})
endforeach()

set(qt_dlls ${qt}/bin/Qt6Core.dll ${qt}/bin/Qt6Gui.dll ${qt}/bin/Qt6Widgets.dll)
set(platform_plugins ${qt}/plugins/platforms/qwindows.dll)
set(style_plugins ${qt}/plugins/styles/qwindowsvistastyle.dll)

# Qt's translations are data, the same for every system: the host's catalogues serve.
set(host_translations /usr/share/qt6/translations)
if(NOT EXISTS ${host_translations}/qtbase_pl.qm)
  message(FATAL_ERROR "No ${host_translations}/qtbase_pl.qm: install qt6-translations-l10n")
endif()
file(GLOB test_translations ${host_translations}/qtbase_*.qm)

# Qt looks for its plugins and translations from its own prefix; here that is the
# program's folder.
set(qt_conf ${CMAKE_CURRENT_BINARY_DIR}/qt.conf)
file(WRITE ${qt_conf} "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")

file(COPY ${mingw_dlls} ${qt_dlls} ${qt}/bin/Qt6Test.dll ${qt_conf} DESTINATION ${bin})
file(COPY ${platform_plugins} ${qt}/plugins/platforms/qoffscreen.dll DESTINATION ${bin}/platforms)
file(COPY ${style_plugins} DESTINATION ${bin}/styles)
file(COPY ${test_translations} DESTINATION ${bin}/translations)

install(FILES ${mingw_dlls} ${qt_dlls} ${qt_conf} DESTINATION .)
install(FILES ${platform_plugins} DESTINATION platforms)
install(FILES ${style_plugins} DESTINATION styles)
install(FILES ${host_translations}/qtbase_pl.qm DESTINATION translations)
