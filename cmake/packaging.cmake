# What `cmake --install` puts beside the application on Linux, and the Debian
# package CPack makes of it. The host's own rules install the executable, its
# .desktop file and the PNG icons.
if(WIN32 OR APPLE OR NOT TARGET pellora-sync)
  return()
endif()
include(GNUInstallDirs)

set(LINUX_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/host/packaging/linux)
# The release date in the metadata: today, or SOURCE_DATE_EPOCH for a reproducible build.
string(TIMESTAMP PELLORA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PELLORA_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
install(TARGETS pellora-sync-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES host/icons/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME pellora-sync.svg)
configure_file(${LINUX_PACKAGING}/metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${PELLORA_APP_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${PELLORA_APP_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Man pages are installed compressed, as Debian wants them.
foreach(page pellora-sync.1 pellora-sync-serve.1)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed} COMMAND gzip -9n -c ${LINUX_PACKAGING}/${page} > ${compressed}
                     DEPENDS ${LINUX_PACKAGING}/${page})
  list(APPEND MAN_PAGES ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Only in the Debian package: the record that this copy was installed by it (the
# updater then hands new versions to the system instead of replacing its own
# executable), and the files Debian wants in every package's doc folder.
set(DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/pellora-sync)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/install-kind "deb")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install-kind DESTINATION ${CMAKE_INSTALL_DATADIR}/pellora-sync
        COMPONENT deb EXCLUDE_FROM_ALL)
configure_file(${LINUX_PACKAGING}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${LINUX_PACKAGING}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${DEB_DOC}
        COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME pellora-sync)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pellora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share a music library with the Pellora phone app")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# One package holding the default files and the Debian-only ones.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME pellora-sync)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pellora Sync developers <sync@pellora.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS for updates needs the system's authorities; pkexec hands an update to apt.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pellora Sync indexes a folder of music (audio tracks, cover images and lyrics),
lets you choose what to sync with named presets, and serves exactly that over
the local network to the Pellora phone app.

It also holds pellora-sync-serve, the sharing service without a window.")
include(CPack)
