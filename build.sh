#!/usr/bin/env bash
# PymInstaller's one entry point.
#   ./build.sh demo [INSTALLER [ARGS]]   build, then install the product (or INSTALLER) silently into a throwaway
#                      Wine prefix and uninstall it
#   ./build.sh test    build, check the formatting, then run the unit, script-level and end-to-end tests under Wine
#   ./build.sh e2e [PYTEST ARGS]   build, then run the end-to-end tests only (one file, -k NAME, ...)
#   ./build.sh bench   build, then run the benchmarks (figures written under build/release/bench)
#   ./build.sh screenshots [INSTALLER]   build, then install through the window under Xvfb and refresh
#                      docs/screenshots/ (or picture each view of INSTALLER's window into the current folder)
#   ./build.sh dist    build, then make the release archives a user downloads (build/dist/)
#   ./build.sh build   build only
# On a fresh Debian 12 machine (as root) it first installs what it needs; later runs reuse the dependency cache.
# PYM_JOBS caps the build jobs, the ctest jobs and the parallel end-to-end workers (default: one per core).
set -euo pipefail
caller=$(pwd)  # where the command was typed: the folder a file named on the command line is relative to
cd "$(dirname "$0")"
top=$(pwd)
python=/usr/bin/python3
build_dir="$top/build/release"
jobs=${PYM_JOBS:-$(nproc)}

bootstrap() {
    bash cmake/bootstrap-system.sh
    PYM_DEPS_PREFIX=$(bash cmake/deps/build-deps.sh | tail -n 1)
    export PYM_DEPS_PREFIX
}

build() {
    bootstrap
    build_native
    if [ ! -f "$build_dir/CMakeCache.txt" ] ||
       ! grep -q "^PYM_DEPS_PREFIX:PATH=$PYM_DEPS_PREFIX\$" "$build_dir/CMakeCache.txt"; then
        # Another dependency prefix: the packages found in the old one (lua52_DIR, spdlog_DIR ...) are found anew.
        rm -f "$build_dir/CMakeCache.txt"
        cmake --preset release >/dev/null
    fi
    cmake --build --preset release -j "$jobs"
}

# The builder, a native program of this machine, from the same third-party sources as the engine.
native_dir="$top/build/native"
build_native() {
    cmake -S setup/pymsetup/tools/pymbuild -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPYM_DEPS_SOURCES="$(dirname "$PYM_DEPS_PREFIX")/src" >/dev/null
    cmake --build "$native_dir" -j "$jobs"
}

# Our C and C++ sources must read as clang-format writes them (.clang-format); prints the files that differ.
format_check() {
    local bad
    bad=$(git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror 2>&1 | grep -o '^[^:]*:[0-9]*:' |
          cut -d: -f1 | sort -u || true)
    if [ -n "$bad" ]; then
        echo "format check: these files differ from .clang-format (run: clang-format -i FILE):" >&2
        echo "$bad" >&2
        return 1
    fi
}

# Every worker runs in a network namespace of its own with its own display (tests/netns.py, tests/e2e/conftest.py).
e2e() {
    PYM_BUILD_DIR="$build_dir" "$python" -m pytest -q -p no:cacheprovider -n "$jobs" "${@:-tests/e2e}"
}

case "${1:-}" in
    build)
        build
        ;;
    demo)
        shift
        build
        # Any installer (and its arguments); by default the product's test edition, silently.
        if [ $# -eq 0 ]; then
            set -- "$build_dir/tests/e2e/e2e_product.exe" /InstallSlience true
        else
            installer=$(cd "$caller" && realpath "$1")
            shift
            # No arguments: the demo is a silent installation.
            if [ $# -eq 0 ]; then set -- /InstallSlience true; fi
            set -- "$installer" "$@"
        fi
        "$python" tests/netns.py "$python" tests/demo.py "$build_dir" "$@"
        ;;
    test)
        build
        format_check
        ctest --test-dir "$native_dir" --output-on-failure -j "$jobs"
        "$python" tests/netns.py --scratch-in "$build_dir/wine/scenarios" \
            "$python" tests/winemachine.py run "$build_dir" -- \
            ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
        e2e
        ;;
    e2e)
        shift
        build
        e2e "$@"
        ;;
    bench)
        build
        "$python" tests/netns.py "$python" tests/bench/run_bench.py "$build_dir"
        ;;
    dist)
        build
        "$python" cmake/make_dist.py "$native_dir" "$build_dir/kit" "$top/build/dist" \
            "$(sed -n 's/^project(PymInstaller VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
        ;;
    screenshots)
        shift
        build
        if [ $# -gt 0 ]; then set -- --installer "$(cd "$caller" && realpath "$1")" "$caller"; fi
        "$python" tests/netns.py --scratch-in "$build_dir/wine/scenarios" \
            "$python" tests/e2e/screenshots.py "$build_dir" "$@"
        ;;
    *)
        sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
