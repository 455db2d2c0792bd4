#!/usr/bin/env bash
# Installs the Debian packages, locale and source-package entry the build and the Wine test machine need.
set -euo pipefail

PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 wine64 xvfb xauth xdotool imagemagick
          fonts-wine fonts-wqy-microhei locales 7zip libarchive-tools ninja-build cmake dpkg-dev
          libz-mingw-w64-dev googletest libgtest-dev python3-pefile python3-pytest python3-pytest-xdist python3-pil time
          clang-format git nsis osslsigncode pngquant)

need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "bootstrap: installing system packages needs root (run as root or install: ${PACKAGES[*]})" >&2
        exit 1
    fi
}

all_installed() {
    local p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || return 1
    done
}

# A deb-src twin of every deb entry the machine already uses, so no host name lives in the repo.
ensure_deb_src() {
    local out=/etc/apt/sources.list.d/pyminstaller-src.sources
    [ -s "$out" ] && return 1
    local tmp; tmp=$(mktemp)
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        [ "$f" = "$out" ] && continue
        # deb822 stanzas of type deb, retyped as deb-src (no stanza here carries deb-src yet).
        grep -qE '^Types:.*\bdeb\b' "$f" || continue
        sed -E 's/^Types:.*$/Types: deb-src/' "$f" >>"$tmp"
        echo >>"$tmp"
    done
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list |
            sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >/etc/apt/sources.list.d/pyminstaller-src.list || true
    fi
    mv "$tmp" "$out"; chmod 644 "$out"
    return 0
}

ensure_locale() {
    if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
        sed -i -E 's/^# *(zh_CN\.UTF-8 UTF-8)/\1/' /etc/locale.gen
        grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
        grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
        locale-gen >/dev/null
    fi
}

main() {
    local changed=0
    # Two builds starting at once on one machine take turns here (apt and dpkg hold their own locks and refuse).
    if [ "$(id -u)" = 0 ]; then
        exec 9>/var/lock/pyminstaller-bootstrap.lock
        flock 9
    fi
    if ! all_installed || [ ! -s /etc/apt/sources.list.d/pyminstaller-src.sources ]; then
        need_root
        export DEBIAN_FRONTEND=noninteractive
        dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; changed=1; }
        ensure_deb_src && changed=1
        if [ $changed = 1 ] || ! all_installed; then
            apt-get update -qq
        fi
        all_installed || apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
    fi
    locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' || { need_root; ensure_locale; }
}

main "$@"
