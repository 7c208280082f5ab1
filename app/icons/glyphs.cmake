# SPDX-License-Identifier: GPL-3.0-or-later
# The toolbar's glyphs: each drawn once as a scalable design (app/icons/glyphs/NAME.svg) with
# its disabled form (NAME-disabled.svg), rendered at build time for every usual scale of the
# 16-pixel button image (1x to 3x), so high-density screens get sharp glyphs and no image
# plug-in is needed at run time. Included from app/CMakeLists.txt.
set(VARNOK_GLYPH_NAMES connect close view mark remove)
set(VARNOK_GLYPH_SIZES 16 24 32 48)
set(VARNOK_GLYPH_TREE ${CMAKE_CURRENT_BINARY_DIR}/glyphs)
set(glyph_pngs)
foreach(name IN LISTS VARNOK_GLYPH_NAMES)
    foreach(form ${name} ${name}-disabled)
        set(svg ${CMAKE_CURRENT_SOURCE_DIR}/icons/glyphs/${form}.svg)
        foreach(size IN LISTS VARNOK_GLYPH_SIZES)
            set(png ${VARNOK_GLYPH_TREE}/${size}/${form}.png)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOK_GLYPH_TREE}/${size}
                COMMAND ${VARNOK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
                DEPENDS ${svg} VERBATIM)
            list(APPEND glyph_pngs ${png})
        endforeach()
    endforeach()
endforeach()
# The main window (app/TFMain.cpp) reads ":/glyphs/<size>/<name>.png".
qt_add_resources(varnok_app glyphs PREFIX /glyphs BASE ${VARNOK_GLYPH_TREE} FILES ${glyph_pngs})
