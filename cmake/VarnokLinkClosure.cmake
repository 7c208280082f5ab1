# SPDX-License-Identifier: GPL-3.0-or-later
# varnok_link_closure(TARGET OUT): every target TARGET links, followed through what each of them
# links in turn, as the linker sees it: a static library's private libraries are in its
# INTERFACE_LINK_LIBRARIES as $<LINK_ONLY:...>. Plain library names, and imported targets that
# the calling directory cannot see (found by find_package in another folder), are listed but not
# followed; other generator expressions are left out. Call it once every target involved is
# defined.
function(varnok_link_closure target out)
    set(seen "")
    get_target_property(pending ${target} LINK_LIBRARIES)
    while(pending)
        list(POP_FRONT pending item)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(item MATCHES "^\\$<" OR "${item}" IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")
        if(NOT TARGET "${item}")
            continue()
        endif()
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            list(APPEND pending "${aliased}")
        endif()
        get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND pending ${interface})
        endif()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()
