# SPDX-License-Identifier: MIT
# Installs the desktop integration and the docs, and describes the Debian package built by CPack
# (`cpack -G DEB` in the build folder, or the `package` target).
# Debian looks for a package's copyright and changelog under its package name.
set(CMAKE_INSTALL_DOCDIR share/doc/disc-panel)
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
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "man" EXCLUDE)

# The project's public identity, in one place: the package's Maintainer, the AppStream
# developer and the home page with the screenshot that software centres show.
# Build folders configured before there was a real address hold the old placeholder.
if(DISC_PANEL_MAINTAINER MATCHES "\\.invalid>$")
    unset(DISC_PANEL_MAINTAINER CACHE)
endif()
set(DISC_PANEL_MAINTAINER "The disc_panel developers <disc-panel@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package and developer in the metainfo: Name <address>")
set(DISC_PANEL_HOMEPAGE "https://github.com/disc-panel/disc_panel"
    CACHE STRING "The project's home page, a repository whose /raw/<tag>/ path serves its files")
string(REGEX REPLACE " *<.*$" "" DISC_PANEL_DEVELOPER_NAME "${DISC_PANEL_MAINTAINER}")
# Pinned to this release's tag, so that the picture always shows this version, whatever the
# main branch holds later.
set(DISC_PANEL_SCREENSHOT_URL
    "${DISC_PANEL_HOMEPAGE}/raw/v${PROJECT_VERSION}/docs/screenshot.png")

configure_file(${CMAKE_CURRENT_LIST_DIR}/disc_panel.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/disc_panel.metainfo.xml @ONLY)
# Installed under its component id, as AppStream 1.0 (Debian 13) asks.
install(FILES ${PROJECT_BINARY_DIR}/packaging/disc_panel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME net.tiro.disc_panel.metainfo.xml)

# Manual pages travel compressed, as Debian asks; -n keeps the archive free of the build's time.
set(disc_panel_man_pages)
foreach(page disc_panel.1 tiro-sim.1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
    set(copy ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                       COMMAND gzip -9nf ${copy}
                       DEPENDS ${source} VERBATIM)
    list(APPEND disc_panel_man_pages ${copy}.gz)
endforeach()
add_custom_target(disc_panel_man_pages ALL DEPENDS ${disc_panel_man_pages})
install(FILES ${disc_panel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A package of its own making (no upstream tarball apart) keeps its history in the changelog
# of the Debian form, compressed the same way.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(disc_panel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DISC_PANEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its SVG support as a plugin, which no binary names: without it the icon is blank.
# The window's text is set in Liberation Sans, which fontconfig finds by name alone. Both have
# other package names on each release, so they come from the release that builds the package.
set(disc_panel_plugin_depends_12 libqt6svg6 fonts-liberation2)
set(disc_panel_plugin_depends_13 qt6-svg-plugins fonts-liberation)
set(disc_panel_os_release "")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release disc_panel_os_release REGEX "^VERSION_ID=")
    string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" disc_panel_os_release
           "${disc_panel_os_release}")
endif()
set(DISC_PANEL_DEB_RELEASE "${disc_panel_os_release}" CACHE STRING
    "The Debian release that the package is for (12 or 13; default: this system's)")
if(DEFINED disc_panel_plugin_depends_${DISC_PANEL_DEB_RELEASE})
    set(disc_panel_plugin_depends ${disc_panel_plugin_depends_${DISC_PANEL_DEB_RELEASE}})
else()
    message(STATUS "Not Debian 12 or 13: the Debian package names Debian 13's plugin and font")
    set(disc_panel_plugin_depends ${disc_panel_plugin_depends_13})
endif()
find_program(DISC_PANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DISC_PANEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${disc_panel_plugin_depends})
else()
    # The libraries that the two programs link, by their Debian 12 package names (Debian 13's
    # apt knows its renamed ones by these); dpkg-dev's dpkg-shlibdeps works them out with
    # versions where it is installed.
    message(STATUS "dpkg-shlibdeps not found: the Debian package gets a fixed Depends list")
    string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
           "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 12)"
           "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)"
           "libqt6network6 (>= 6.4)" "libqt6dbus6 (>= 6.4)" "libqt6httpserver6 (>= 6.4)"
           "libqt6webenginecore6 (>= 6.4)" "libqt6webenginecore6-bin (>= 6.4)"
           "libqt6webenginewidgets6 (>= 6.4)" "libavahi-client3 (>= 0.8)"
           "libavahi-common3 (>= 0.8)"
           ${disc_panel_plugin_depends})
endif()

# The panel's and the simulator's DNS-SD (Find, --find-servers, --announce) need the daemon;
# everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")

include(CPack)
