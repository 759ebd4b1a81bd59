# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Helpers shared by the install tests; sourced, not run.

fail() {
    echo "FAIL: $1" >&2
    shift
    for log in "$@"; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

# What an install must hold, relative to its prefix.
expected_files() {
    local source_dir=$1 doc
    printf '%s\n' bin/disc_panel bin/tiro-sim \
        share/applications/disc_panel.desktop \
        share/icons/hicolor/scalable/apps/disc_panel.svg \
        share/doc/disc_panel/README.md
    for doc in "$source_dir"/docs/*.md "$source_dir"/docs/*.png; do
        [ -e "$doc" ] && echo "share/doc/disc_panel/${doc##*/}"
    done
    return 0
}

# An installed program must load its libraries from the system alone: a run path into the
# build or the source tree works on the build machine and nowhere else.
check_installed_program() {
    local program=$1 build=$2 source_dir=$3 run_path
    [ -x "$program" ] || fail "$program is not an installed program"
    run_path=$(readelf -d "$program" | grep -E '\((RPATH|RUNPATH)\)' || true)
    case "$run_path" in
    *"$build"* | *"$source_dir"*) fail "$program keeps a run path into the build: $run_path" ;;
    esac
    if ldd "$program" | grep -q 'not found'; then
        fail "$program misses libraries: $(ldd "$program" | grep 'not found')"
    fi
}
