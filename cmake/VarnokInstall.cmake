# SPDX-License-Identifier: GPL-3.0-or-later
# Where an install puts the program's files, below any prefix (cmake --install --prefix, DESTDIR
# honoured; the Debian package uses /usr):
#   bin/                                 the programs (varnok_install_program)
#   libexec/                             their small helpers (varnok_install_helper)
#   share/varnok-checker/                the help file (VARNOK_INSTALL_DATADIR)
#   share/man/man<n>/                    manual pages (varnok_install_man_page)
#   share/doc/varnok-checker/            copyright and change log (cmake/VarnokPackage.cmake)
#   share/applications/, share/metainfo/, share/icons/hicolor/   the desktop files
# The programs find their data and helpers relative to their own folder (win/install_layout.h),
# from the two paths VARNOK_DATA_FROM_BIN and VARNOK_HELPER_FROM_BIN worked out here.
# A helper goes straight into libexec/: the browser command that names it cannot carry a "-",
# so it cannot sit in a folder named after the package.
include(GNUInstallDirs)

set(VARNOK_PACKAGE_NAME varnok-checker)
set(VARNOK_APP_ID example.varnok.Checker) # the desktop file's and the AppStream id
set(VARNOK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${VARNOK_PACKAGE_NAME})
set(VARNOK_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR})
set(VARNOK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${VARNOK_PACKAGE_NAME})

# Builds everything an install holds and nothing else (no tests): scripts/package builds it.
add_custom_target(varnok_installable)

# Made absolute against one prefix only to measure the way from bin/ to the other folders.
function(varnok_path_from_bin out folder)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${folder}")
        message(FATAL_ERROR "install folders must be relative to the prefix: ${folder}")
    endif()
    file(RELATIVE_PATH relative /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${folder})
    set(${out} ${relative} PARENT_SCOPE)
endfunction()
varnok_path_from_bin(VARNOK_DATA_FROM_BIN ${VARNOK_INSTALL_DATADIR})
varnok_path_from_bin(VARNOK_HELPER_FROM_BIN ${VARNOK_INSTALL_HELPERDIR})

# varnok_install_program(<target>): a program the user starts, in bin/.
function(varnok_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    add_dependencies(varnok_installable ${target})
endfunction()

# varnok_install_helper(<target>): a program only our programs start, in libexec/.
function(varnok_install_helper target)
    install(TARGETS ${target} RUNTIME DESTINATION ${VARNOK_INSTALL_HELPERDIR})
    add_dependencies(varnok_installable ${target})
endfunction()

# varnok_gzip_for_install(<source> <destination folder> [<installed name>]): a file installed
# compressed, as Debian wants manual pages and change logs (gzip -n: no name or time stamp, so
# the package builds the same each time).
function(varnok_gzip_for_install source destination)
    get_filename_component(name ${source} NAME)
    set(installed_name ${name})
    if(ARGC GREATER 2)
        set(installed_name ${ARGV2})
    endif()
    string(MAKE_C_IDENTIFIER "${destination}/${installed_name}" target)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${target}/${installed_name}.gz)
    get_filename_component(folder ${compressed} DIRECTORY)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${compressed}
        DEPENDS ${source})
    add_custom_target(gzip_${target} ALL DEPENDS ${compressed})
    add_dependencies(varnok_installable gzip_${target})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()

# varnok_install_man_page(<source> <section>): a manual page, such as app/varnok-checker.1.
function(varnok_install_man_page source section)
    varnok_gzip_for_install(${source} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
