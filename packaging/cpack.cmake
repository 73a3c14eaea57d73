# The Debian package: `cpack -G DEB` in a build folder writes welinor_<version>_<arch>.deb.
# Its library dependencies are computed by dpkg-shlibdeps (dpkg-dev) from the programs.

set(CPACK_PACKAGE_NAME welinor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Welinor developers")
set(CPACK_PACKAGE_CONTACT "${WELINOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for element files (*.dat)")
set(CPACK_PACKAGE_DESCRIPTION
    "Welinor shows the elements of an element file, a file of fixed-size enciphered\n\
records that game projects use, as the lines of a text area, lets you edit them\n\
as plain text and writes each line back as one element. welinor-cli reads and\n\
writes the same files from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WELINOR_MAINTAINER}")
# Folders and control files as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_notes.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linker dependency shows them: Qt's own Polish texts for the
# standard dialogs, fonts with the metrics of the windows' design, and a font that has the
# symbols for a lone CR and LF (U+240D, U+240A), which no font of the dependencies holds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation, fonts-freefont-ttf")

include(CPack)
