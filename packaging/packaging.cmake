# SPDX-License-Identifier: MIT
# Installs the desktop integration and the docs. The Debian packages are made from debian/, which
# takes these files from the install and adds the copyright and the changelog.
# Debian looks for a package's docs under its package name.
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

# The project's public identity: the AppStream developer and the home page with the screenshot
# that software centres show (debian/control names the same maintainer).
# Build folders configured before there was a real address hold the old placeholder.
if(DISC_PANEL_MAINTAINER MATCHES "\\.invalid>$")
    unset(DISC_PANEL_MAINTAINER CACHE)
endif()
set(DISC_PANEL_MAINTAINER "The disc_panel developers <disc-panel@users.noreply.github.com>"
    CACHE STRING "Developer in the metainfo: Name <address>")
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
