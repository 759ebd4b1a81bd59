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
        share/metainfo/net.tiro.disc_panel.metainfo.xml \
        share/man/man1/disc_panel.1.gz share/man/man1/tiro-sim.1.gz \
        share/doc/disc-panel/README.md
    for doc in "$source_dir"/docs/*.md "$source_dir"/docs/*.png; do
        [ -e "$doc" ] && echo "share/doc/disc-panel/${doc##*/}"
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

need_tool() {
    command -v "$1" >/dev/null || fail "$1 is not installed (Debian package $2)"
}

# The metainfo must validate as software centres read it, without the network, and lead to the
# desktop entry that starts the panel.
check_metainfo() {
    local metainfo=$1 report
    need_tool appstreamcli appstream
    report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
        fail "the metainfo does not validate: $report"
    grep -q '<launchable type="desktop-id">disc_panel.desktop</launchable>' "$metainfo" ||
        fail "the metainfo does not launch disc_panel.desktop"
}

# A manual page must render without a single warning and name each of the given words, as it
# shows them (options, variables, files).
check_manual_page() {
    local page=$1 shown warnings word
    shift
    need_tool man man-db
    need_tool col bsdextrautils
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
    [ -n "$shown" ] || fail "man -l $page shows nothing"
    for word in "$@"; do
        grep -qF -- "$word" <<<"$shown" || fail "$page does not mention $word"
    done
}

# The simulator's every option, from its own help, so that a new one cannot miss its page.
tiro_sim_options() {
    "$1" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u
}

disc_panel_page_words() {
    printf '%s\n' --host --port --cover-url --notify-items --new-instance --help --version \
        TIRO_HOST TIRO_PORT disc_panel/disc_panel.conf '[server]' cover_url '[desktop]' \
        notify=true 'EXIT STATUS' Volume
}
