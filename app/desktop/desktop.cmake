# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a desktop application: its icon in the sizes desktops ask for (rendered from
# the scalable design at build time, also built into the program as its window icon), the
# desktop file and the AppStream metainfo. Included from app/CMakeLists.txt.
find_program(VARNOK_RSVG_CONVERT rsvg-convert REQUIRED)

set(VARNOK_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/icons/varnok-checker.svg)
set(VARNOK_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VARNOK_ICON_TREE ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_pngs)
foreach(size IN LISTS VARNOK_ICON_SIZES)
    set(folder hicolor/${size}x${size}/apps)
    set(png ${VARNOK_ICON_TREE}/${folder}/varnok-checker.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOK_ICON_TREE}/${folder}
        COMMAND ${VARNOK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${VARNOK_ICON_SVG}
        DEPENDS ${VARNOK_ICON_SVG} VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/${folder})
endforeach()
install(FILES ${VARNOK_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The window icon (app/app_icon.h) reads every size from ":/appicon/hicolor/".
qt_add_resources(varnok_app app_icon PREFIX /appicon BASE ${VARNOK_ICON_TREE} FILES ${icon_pngs})
add_custom_target(varnok_icons DEPENDS ${icon_pngs})
add_dependencies(varnok_installable varnok_icons)

set(VARNOK_DESKTOP_FILE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${VARNOK_APP_ID}.desktop)
set(VARNOK_METAINFO_FILE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${VARNOK_APP_ID}.metainfo.xml)
install(FILES ${VARNOK_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VARNOK_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
