# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages that building, testing and the demo need, and a check that installs them.
# Sourced by scripts/test, scripts/demo, scripts/package and bench/run.

VARNOK_PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    libgmime-3.0-dev libpcre2-dev
    googletest libgtest-dev
    dovecot-core dovecot-pop3d dovecot-imapd mpop
    xvfb xauth xdotool x11-utils openbox imagemagick fonts-dejavu-core
    clang libclang-rt-14-dev valgrind
    python3 python3-debian python3-pyatspi gir1.2-atspi-2.0 at-spi2-core
    librsvg2-bin desktop-file-utils appstream
    qtkeychain-qt6-dev libsecret-1-0 libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon dbus-bin
    libssl-dev openssl
    libgsasl-dev
    libqt6svg6 dunst trayer
    nodejs npm
    libcanberra-dev sound-theme-freedesktop libglib2.0-dev
)

# What scripts/package needs besides: the Debian package tools and the package checker.
VARNOK_PACKAGE_TOOLS=(dpkg-dev file lintian)

# Whether package $1's program is there from another source: Node.js from its upstream's
# packages carries npm, and Debian's npm package conflicts with that nodejs.
provided_elsewhere()
{
    case "$1" in
    npm) command -v npm >/dev/null 2>&1 ;;
    *) return 1 ;;
    esac
}

# ensure_packages [extra package ...]: installs whatever is missing when run as root; otherwise
# prints the apt-get line to run as root and fails (sudo may not be there).
ensure_packages()
{
    local missing=() pkg
    for pkg in "${VARNOK_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
            ! provided_elsewhere "$pkg"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="apt-get install -y --no-install-recommends ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Some packages are missing. As root, install them with:" >&2
        echo "  apt-get update && $line" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Installing a POP3 server package must not start a system-wide server.
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1
    fi
    local rc=0
    $line || { apt-get update && $line; } || rc=$?
    [ $made_policy -eq 1 ] && rm -f "$policy"
    return $rc
}

# install_test_node_modules BUILD: the npm packages of the OAuth2 tests (the local OpenID
# provider), installed from the committed lock file into BUILD/oauth-node, where the configure
# step put the provider script. Only when the lock file changed since the last install, so a
# second run needs no network; npm's cache serves a fresh build folder offline too.
install_test_node_modules()
{
    local dir="$1/oauth-node"
    [ -f "$dir/package-lock.json" ] || return 0
    if [ -f "$dir/node_modules/.package-lock.json" ] &&
        [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
        return 0
    fi
    (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
}
