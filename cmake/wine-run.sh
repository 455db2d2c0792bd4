#!/usr/bin/env bash
# Runs one Windows program under Wine: the test machine's prefix when one is set, else the build's own prefix.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
export WINEARCH=win64
if [ -z "${WINEPREFIX:-}" ]; then
    # Build-time tools (luac) get a private console-only prefix of their own.
    export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/pyminstaller/buildprefix"
    unset DISPLAY
    if [ ! -d "$WINEPREFIX/drive_c" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
    fi
fi
exec wine "$@"
