#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into an empty prefix and runs the installed programs against each other:
# the installed panel must reach the installed simulator on the fixed port and send its start-up
# commands. Usage: installed_programs.sh <cmake> <build-dir> <source-dir>
set -euo pipefail
source "$(dirname "$0")/checks.sh"
cmake=$1 build=$2 source_dir=$3

work=$(mktemp -d)
started=()
stop_started() {
    local pid
    for pid in "${started[@]}"; do
        # Each program leads its own process group, so the panel's web engine helpers go too.
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_started EXIT

# Waits until a line matching the pattern is in the file, for 30 s at most; gives up at once
# when the process that should write it has ended.
wait_for_line() {
    local file=$1 pattern=$2 pid=$3
    local deadline=$((SECONDS + 30))
    while ((SECONDS < deadline)); do
        grep -qE -- "$pattern" "$file" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    grep -qE -- "$pattern" "$file"
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed" "$work/install.log"
while read -r path; do
    [ -e "$prefix/$path" ] || fail "the install lacks $path" "$work/install.log"
done < <(expected_files "$source_dir")
for program in disc_panel tiro-sim; do
    check_installed_program "$prefix/bin/$program" "$build" "$source_dir"
done
check_metainfo "$prefix/share/metainfo/net.tiro.disc_panel.metainfo.xml"
mapfile -t disc_panel_words < <(disc_panel_page_words)
check_manual_page "$prefix/share/man/man1/disc_panel.1.gz" "${disc_panel_words[@]}"
mapfile -t sim_options < <(tiro_sim_options "$prefix/bin/tiro-sim")
[ ${#sim_options[@]} -gt 5 ] || fail "tiro-sim --help lists no options"
check_manual_page "$prefix/share/man/man1/tiro-sim.1.gz" "${sim_options[@]}" 'EXIT STATUS'

# The panel and its web engine keep their state in a folder of this test, not in a home.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

setsid "$prefix/bin/tiro-sim" --port 12112 --no-http >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
started+=("$sim")
wait_for_line "$work/sim.out" '^tiro-sim: listening on ' "$sim" ||
    fail "tiro-sim did not listen on port 12112 (is the port taken?)" "$work/sim.out" "$work/sim.err"

# A session bus of the test's own: the panel looks there for a running panel and publishes its
# media control there, never on the bus of the desktop that runs the test.
need_tool dbus-daemon dbus-daemon
need_tool playerctl playerctl
{ read -r DBUS_SESSION_BUS_ADDRESS && read -r bus; } < <(
    dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
started+=("$bus")

setsid "$prefix/bin/disc_panel" >"$work/panel.out" 2>"$work/panel.err" &
panel=$!
started+=("$panel")
for command in 'WS_TIRO_CMD disc_panel:init' 'WS_SS_CMD dovrax GETPLAYLISTS' \
    'WS_SS_CMD dovrax sendex cdj:playlist_getfilename'; do
    wait_for_line "$work/sim.out" "^client [0-9]+: $command\$" "$panel" ||
        fail "tiro-sim did not receive \"$command\" from the installed panel" \
            "$work/sim.out" "$work/panel.err"
done
kill -0 "$panel" 2>/dev/null || fail "the installed panel quit after start-up" "$work/panel.err"

# As a new user would try it: the desktop's media control plays the jukebox.
playerctl -p disc_panel play >"$work/playerctl.out" 2>&1 ||
    fail "playerctl could not play through the installed panel" "$work/playerctl.out"
wait_for_line "$work/sim.out" '^client [0-9]+: WS_SS_CMD dovrax sendex cdj:playlist_play$' \
    "$panel" || fail "playerctl's play did not reach tiro-sim" "$work/sim.out" "$work/panel.err"
# The window's icon is an SVG, which Qt draws through a plugin that no program links, and whose
# package has another name on each release: on a display, the installed panel must load it.
need_tool xvfb-run xvfb
svg_loaded='plugins/(iconengines|imageformats)/libqsvg(icon)?\.so" loaded library'
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    QT_QPA_PLATFORM=xcb QT_DEBUG_PLUGINS=1 setsid "$1" --new-instance >/dev/null 2>"$2" & panel=$!
    for _ in $(seq 100); do
        grep -qE "$3" "$2" && break
        kill -0 $panel 2>/dev/null || break
        sleep 0.2
    done
    kill -TERM -- -$panel 2>/dev/null || kill $panel
    wait $panel 2>/dev/null || true
' icon "$prefix/bin/disc_panel" "$work/icon.err" "$svg_loaded" >"$work/xvfb.out" 2>&1 || true
grep -qE "$svg_loaded" "$work/icon.err" ||
    fail "the installed panel loaded no SVG plugin for its icon on a display" "$work/xvfb.out" \
        "$work/icon.err"
echo "installed programs: disc_panel sent its start-up commands to tiro-sim, played on" \
    "playerctl and loaded the SVG plugin of its icon"
