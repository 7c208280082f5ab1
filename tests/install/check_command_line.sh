#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's command line: --help and --version print and end with status 0 with no display
# at all (the display plug-in is asked for, and none is there: a window would abort); Qt's own
# options pass; an unknown option or argument ends with status 2 and a message, with or without
# a display.
#   check_command_line.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
failures=0

# check STATUS OUTPUT-PATTERN PLATFORM ARGUMENT...: the output (stdout and stderr) must match.
check()
{
    local want_status=$1 pattern=$2 platform=$3
    shift 3
    local output status
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" timeout 20 \
        "$program" "$@" 2>&1)
    status=$?
    if [ "$status" != "$want_status" ] || ! grep -Eq -- "$pattern" <<<"$output"; then
        echo "FAIL: $* gave status $status (want $want_status), output:" >&2
        echo "$output" >&2
        failures=$((failures + 1))
    fi
}

check 0 "^Varnok Email Checker $version\$" xcb --version
check 0 "^Varnok Email Checker $version\$" xcb -v
check 0 "^Varnok Email Checker $version\$" xcb -reverse --version # Qt's option, not -r -e -v
check 0 "^Usage: .*varnok-checker \[options\]" xcb --help
check 0 "^  -v, --version" xcb -h
check 0 "~/.config/varnok-checker/" xcb --help
check 2 "Unknown option 'bogus'" offscreen --bogus
check 2 "Unexpected argument 'extra'" offscreen extra
# With no display at all, a usage error is still told, not an abort for want of a display.
check 2 "Unknown option 'bogus'" xcb --bogus
check 2 "Unknown option 'bogus'" xcb -reverse --bogus
check 2 "Unexpected argument 'extra'" xcb extra
check 2 "Unexpected argument 'extra'" xcb -style fusion extra
[ $failures -eq 0 ] || exit 1
echo "command line: every case as expected"
