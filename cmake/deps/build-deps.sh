#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into a cache outside the repository.
# Each library is rebuilt only when its recipe (or the toolchain) changes.
# Usage: build-deps.sh   (prints the prefix on the last line)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../toolchain-i686-mingw.cmake"
cache=${PYM_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pyminstaller/deps}
prefix="$cache/prefix"
jobs=${PYM_JOBS:-$(nproc)}
mkdir -p "$cache/src" "$cache/build" "$cache/stamps" "$prefix"

log() { echo "deps: $*" >&2; }

# Fetches and unpacks a Debian source package once; prints its source folder.
source_of() {
    local pkg=$1 dir="$cache/src/$1"
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir"; mkdir -p "$dir/dl"
        log "fetching source package $pkg"
        # The newest version listed can be missing from the archive (an update entry without its files):
        # the older listed versions are tried next.
        local v ok=""
        for v in "" $(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p'); do
            if (cd "$dir/dl" && rm -f ./* && apt-get source --download-only -qq "$pkg${v:+=$v}" >/dev/null 2>&1); then
                ok=1; break
            fi
        done
        [ -n "$ok" ] || {
            log "apt-get source $pkg failed (is the deb-src entry present? run cmake/bootstrap-system.sh as root)"
            return 1
        }
        (cd "$dir" && dpkg-source -x --skip-debianization --no-check dl/*.dsc tree >/dev/null 2>&1) ||
            (cd "$dir" && rm -rf tree && dpkg-source -x --no-check dl/*.dsc tree >/dev/null)
        touch "$dir/.unpacked"
    fi
    echo "$dir/tree"
}

cmake_build() {   # [--no-lto] name source-dir [cmake args...]
    # Objects for link-time optimisation, fat: a program linked with -fno-lto takes their machine code instead.
    # --no-lto: machine code only (the 7z decoder keeps the code its speed was measured with; the test framework
    # links only into tests).
    local lto="-flto -ffat-lto-objects"
    if [ "$1" = --no-lto ]; then lto=""; shift; fi
    local name=$1 src=$2; shift 2
    local b="$cache/build/$name"
    rm -rf "$b"
    # Size-optimised, each function in a section of its own so that the link drops what is never called (a
    # recipe that needs speed sets its own level, as the 7z decoder does). C code carries no unwind tables: no
    # exception passes through it, and the PE linker keeps every function an unwind table names, used or not.
    local flags="-Os -DNDEBUG -ffunction-sections -fdata-sections $lto"
    cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPYM_DEPS_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags -fno-asynchronous-unwind-tables" \
        -DCMAKE_CXX_FLAGS_RELEASE="$flags" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$b.log" 2>&1 ||
        { tail -30 "$b.log" >&2; return 1; }
    cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 || { tail -40 "$b.log" >&2; return 1; }
    cmake --install "$b" >>"$b.log" 2>&1
}

build_lua()   { cmake_build lua "$here/lua" -DLUA_SRC="$(source_of lua5.2)"; }
build_fmt()   { cmake_build fmt "$(source_of fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON; }
# Without the default console logger (and its colour sinks): the programs log only through the install log's own
# logger.
build_spdlog() {
    cmake_build spdlog "$(source_of spdlog)" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
        -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON -DSPDLOG_BUILD_SHARED=OFF \
        -DSPDLOG_DISABLE_DEFAULT_LOGGER=ON
}
build_lzma() { cmake_build --no-lto lzma "$here/lzma" -DLZMA_SRC="$(source_of 7zip)"; }
# 7-Zip's own console extractor (7zr.exe) from the same sources: the extraction benchmark's peer. The make runs in
# the shared source tree but writes every object and the program into its own build folder (O=).
build_7zr() {
    local b="$cache/build/7zr"
    rm -rf "$b"; mkdir -p "$b/out" "$prefix/bin"
    make -C "$(source_of 7zip)/CPP/7zip/Bundles/Alone7z" -f makefile.gcc -j "$jobs" IS_MINGW=1 SystemDrive=C: \
        CC=i686-w64-mingw32-gcc-posix CXX=i686-w64-mingw32-g++-posix RC=i686-w64-mingw32-windres O="$b/out" \
        >"$b.log" 2>&1 || { tail -40 "$b.log" >&2; return 1; }
    install -m 755 "$b/out/7zr.exe" "$prefix/bin/7zr.exe"
}
build_googletest() { cmake_build --no-lto googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }
# Schannel for TLS (the system's certificate store, verification on); nothing else that needs a library. HTTP and
# HTTPS only, without the features the statistics client never asks for (cookies, authentication schemes, DNS over
# HTTPS, alternative services, HSTS, MIME, .netrc, the progress meter); its error texts stay (the log shows them).
build_curl() {
    cmake_build curl "$(source_of curl)" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
        -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF -DPICKY_COMPILER=OFF -DHTTP_ONLY=ON \
        -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_NTLM=ON \
        -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_MIME=ON \
        -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_PROGRESS_METER=ON \
        -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_LIBCURL_OPTION=ON -DCURL_DISABLE_SHUFFLE_DNS=ON \
        -DENABLE_WEBSOCKETS=OFF
}

# Without the standard streams and XPath (the skin reader parses a buffer): no iostreams in the program.
build_pugixml() {
    cmake_build pugixml "$(source_of pugixml)" -DPUGIXML_BUILD_TESTS=OFF -DPUGIXML_NO_STL=ON -DPUGIXML_NO_XPATH=ON
}
# The zip reader for the window's skin; the zlib it links is MinGW's own static one (libz-mingw-w64-dev).
build_minizip() { cmake_build minizip "$here/minizip" -DMINIZIP_SRC="$(source_of zlib)"; }

# Order matters: spdlog finds the installed fmt.
LIBS=(lua fmt spdlog googletest lzma curl pugixml minizip 7zr)

recipe_hash() {   # what a library's build depends on: its function, its recipe folder, the toolchain
    { declare -f "build_$1" cmake_build; cat "$toolchain"; [ -d "$here/$1" ] && find "$here/$1" -type f -print0 |
        sort -z | xargs -0 cat; i686-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-16
}

# Builds of two clones on one machine share the cache: one builds, the other waits and then reuses it.
exec 9>"$cache/.lock"
flock 9
for lib in "${LIBS[@]}"; do
    h=$(recipe_hash "$lib")
    if [ ! -f "$cache/stamps/$lib-$h" ]; then
        log "building $lib"
        rm -f "$cache/stamps/$lib-"*
        "build_$lib"
        touch "$cache/stamps/$lib-$h"
    fi
done
echo "$prefix"
