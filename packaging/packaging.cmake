# SPDX-License-Identifier: MIT
# Installs the desktop integration and the docs, and describes the Debian package built by CPack
# (`cpack -G DEB` in the build folder, or the `package` target).
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/disc_panel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/disc_panel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The MIT terms ask for the notice to travel with every copy, binaries included; Debian's
# place for it is the package's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright OPTIONAL)
# Matched when installing, not when configuring, so that a page added to docs/ ships without
# a fresh configure.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(DISC_PANEL_MAINTAINER "disc_panel maintainers <maintainers@disc-panel.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME disc-panel)
set(CPACK_PACKAGE_VENDOR "disc_panel")
set(CPACK_PACKAGE_CONTACT "${DISC_PANEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop control panel for the CD jukebox of a TIRO home-automation server")
# Lines kept short by hand: dpkg shows the long description as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "disc_panel works the CD jukebox behind a TIRO home-automation server from\n"
    "one small window: transport and volume, the playlist chooser and the\n"
    "current playlist, what is playing with its cover page, spoken texts,\n"
    "search-and-play, the server's units, devices and codes, and an event log\n"
    "of what the server pushes.\n"
    "\n"
    "tiro-sim, a simulator of the server, its script, its jukebox and a small\n"
    "house of devices, is included, so that the panel can be tried without a\n"
    "server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug symbols make the programs some fifteen times larger, and a package has no use for them.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DISC_PANEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its SVG support as a plugin, which no binary names: without it the icon is blank.
set(disc_panel_plugin_depends "libqt6svg6")
find_program(DISC_PANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DISC_PANEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${disc_panel_plugin_depends}")
else()
    # The libraries that the two programs link, by their Debian 12 package names; dpkg-dev's
    # dpkg-shlibdeps works them out with versions where it is installed.
    message(STATUS "dpkg-shlibdeps not found: the Debian package gets a fixed Depends list")
    string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
           "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 12)"
           "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)"
           "libqt6network6 (>= 6.4)" "libqt6httpserver6 (>= 6.4)"
           "libqt6webenginecore6 (>= 6.4)" "libqt6webenginecore6-bin (>= 6.4)"
           "libqt6webenginewidgets6 (>= 6.4)"
           "${disc_panel_plugin_depends}")
endif()

include(CPack)
