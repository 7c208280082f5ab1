#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# varnok-list needs no window system: the targets it links (followed through their own) name
# neither Qt6::Widgets nor Qt6::Gui, the built program loads neither library, and it starts and
# reads its settings with no display at all.
#   check_no_window_system.sh PROGRAM LINKED_TARGETS (separated by commas)
set -uo pipefail
program=$1
linked=",$2,"
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The closure must have been followed past the program's own list: varnok_win_paths comes only
# through varnok_desktop_core.
[[ $linked == *,varnok_win_paths,* ]] || fail "the link closure was not followed: $2"
for target in Qt6::Widgets Qt6::Gui; do
    [[ $linked != *,$target,* ]] || fail "varnok-list links $target; it links: $2"
done

# A toolchain that drops unused libraries (--as-needed) hides a link line that names them, but
# not code that uses them.
if ! libraries=$(ldd "$program"); then
    fail "ldd $program"
elif grep -E 'libQt6(Widgets|Gui)\.so' <<<"$libraries"; then
    fail "varnok-list loads the libraries above"
fi

# No display and a display plug-in that needs one: anything that opened a window would abort.
run()
{
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" "$@" 2>&1
}
output=$(run --version)
status=$?
if [ "$status" != 0 ] || [[ $output != "varnok-list "* ]]; then
    fail "--version with no display gave status $status: $output"
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnok-list.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
output=$(run --count --settings "$scratch/none.cfg")
status=$?
if [ "$status" != 2 ] || [[ $output != *"no settings file at $scratch/none.cfg"* ]]; then
    fail "a missing settings file with no display gave status $status: $output"
fi

exit $((failures > 0))
