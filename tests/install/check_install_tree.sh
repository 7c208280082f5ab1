#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch DESTDIR and checks what a desktop needs is there and valid:
# every file in its place (and nothing else), the icon sizes, the desktop file and the AppStream
# metainfo through their validators, the licence that the copyright file and the metainfo state,
# and the installed program running from the prefix with its settings in the user's
# configuration folder.
#   check_install_tree.sh BUILD_DIR PREFIX
set -euo pipefail
build=$1
prefix=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnok-install.XXXXXX")
# stop_program PID: SIGTERM (the program then ends its session and saves), at most 10 s to
# end, then SIGKILL.
stop_program()
{
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 1 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
program_pid=
finish()
{
    if [ -n "$program_pid" ]; then
        stop_program "$program_pid"
    fi
    rm -rf "$scratch"
}
trap finish EXIT
fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$scratch/root cmake --install "$build" --prefix "$prefix" >/dev/null
root=$scratch/root$prefix
app_id=example.varnok.Checker
sizes="16 22 24 32 48 64 128 256"

expected=(
    bin/varnok-checker
    bin/varnok-list
    libexec/varnokopen
    share/varnok-checker/VarnokChecker.html
    share/varnok-checker/translations/varnok-checker_de.qm
    share/applications/$app_id.desktop
    share/metainfo/$app_id.metainfo.xml
    share/icons/hicolor/scalable/apps/varnok-checker.svg
    share/man/man1/varnok-list.1.gz
    share/man/man1/varnok-checker.1.gz
    share/doc/varnok-checker/copyright
    share/doc/varnok-checker/changelog.gz
    share/lintian/overrides/varnok-checker
    share/bash-completion/completions/varnok-list
    share/zsh/vendor-completions/_varnok-list
    share/fish/vendor_completions.d/varnok-list.fish
)
for size in $sizes; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/varnok-checker.png")
done
# The files the install holds, exactly.
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
    fail "the install tree differs from the list above (< expected, > installed)"
[ -z "$(cd "$scratch/root" && find . -path "./${prefix#/}" -prune -o -type f -print)" ] ||
    fail "files outside the prefix"
for program in bin/varnok-checker bin/varnok-list libexec/varnokopen; do
    [ -x "$root/$program" ] || fail "$program is not executable"
done
for size in $sizes; do
    file "$root/share/icons/hicolor/${size}x${size}/apps/varnok-checker.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon is not that size"
done

# A compiled Qt translation begins with its magic number.
[ "$(od -An -tx1 -N16 "$root/share/varnok-checker/translations/varnok-checker_de.qm" | tr -d ' \n')" = \
    3cb86418caef9c95cd211cbf60a1bddd ] || fail "the German translation is no compiled catalogue"

gzip -t "$root/share/man/man1/varnok-checker.1.gz" "$root/share/doc/varnok-checker/changelog.gz" ||
    fail "a compressed file is damaged"

# The bash completion offers the formats after --format and the options after a dash.
completion=$root/share/bash-completion/completions/varnok-list
[ "$(/bin/bash -c '. "$1"; COMP_WORDS=(varnok-list --format t); COMP_CWORD=2; _varnok_list
    echo "${COMPREPLY[*]}"' - "$completion")" = "table tsv" ] || fail "bash completion of --format"
[ "$(/bin/bash -c '. "$1"; COMP_WORDS=(varnok-list --mark); COMP_CWORD=1; _varnok_list
    echo "${COMPREPLY[*]}"' - "$completion")" = "--mark-seen" ] || fail "bash completion of options"
for shell in /usr/bin/zsh /usr/bin/fish; do
    [ ! -x "$shell" ] || "$shell" -n "$root/share/${shell##*/}"*/*varnok-list* ||
        fail "${shell##*/} cannot read its completion"
done

desktop-file-validate "$root/share/applications/$app_id.desktop" ||
    fail "desktop-file-validate"
grep -qx 'Categories=Network;Email;' "$root/share/applications/$app_id.desktop" ||
    fail "the desktop file's categories"
appstreamcli validate --pedantic --no-net "$root/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
/usr/bin/python3 "$(dirname "$0")/check_licence.py" "$root/share/doc/varnok-checker/copyright" \
    "$root/share/metainfo/$app_id.metainfo.xml" || fail "the licence of the installed files"

# The installed program answers without any display.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/bin/varnok-checker" --version |
    grep -q '^Varnok Email Checker ' || fail "the installed program's --version"

# The installed program, started offscreen as a new user would: its settings folder appears in
# the user's configuration folder, never beside the program (root may write the program's
# folder, which must not matter).
home=$scratch/home
mkdir -m 700 "$home"
# No session bus: the desktop's bus and keyring stay out of it.
env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/varnok-test-bus "$root/bin/varnok-checker" &
program_pid=$!
for _ in $(seq 1 100); do
    [ -d "$home/.config/varnok-checker" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the installed program ended at start"
    sleep 0.1
done
[ -d "$home/.config/varnok-checker" ] || fail "no settings folder in ~/.config/varnok-checker"
[ "$(stat -c %a "$home/.config/varnok-checker")" = 700 ] || fail "the settings folder is not private"
kill -0 "$program_pid" 2>/dev/null || fail "the installed program ended at start"
[ ! -e "$root/bin/VarnokChecker.cfg" ] || fail "a settings file beside the installed program"
echo "install tree under $prefix: ${#expected[@]} files, all valid"
