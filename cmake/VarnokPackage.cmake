# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package builds it): everything cmake --install puts below the
# prefix, under /usr, with the shared libraries the programs need found by dpkg-shlibdeps.
# Included last, once every install rule is known.
varnok_gzip_for_install(app/package/changelog ${VARNOK_INSTALL_DOCDIR} changelog)
install(FILES app/package/copyright DESTINATION ${VARNOK_INSTALL_DOCDIR})
install(FILES app/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${VARNOK_PACKAGE_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VARNOK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnok")
set(CPACK_PACKAGE_CONTACT "Varnok Email Checker developers <checker@varnok.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "POP3 mail checker that never downloads whole messages")
# The synopsis line comes from the summary; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "For the chosen POP3 account it logs in and lists every waiting message\n"
    "(sender, size, date, subject) from the header and first lines of each\n"
    "message, fetched with TOP. Read those lines, mark unwanted messages and\n"
    "delete them on the server. Several accounts can be kept.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://varnok.example/checker)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's display plug-ins (xcb, wayland),
# and the Secret Service library through which QtKeychain reaches the desktop keyring.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
# Web links open with xdg-open where the desktop has no other opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
