#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The load benchmarks across a real network path: the panel in one network namespace, tiro-sim in
# another, and between them an Ethernet of vde2 switches joined by its wirefilter, which holds
# every frame DELAY ms in each direction (this kernel has no netem). Every address is in the two
# namespaces this script makes, and removes again when it ends.
#
# Needs root (namespaces and tap devices) and Debian's vde2 and iproute2.
# Usage: bench/network_path.sh BUILD_DIR [DELAY_MS_EACH_WAY, default 1] [RUNS, default 5]
set -euo pipefail
build=$(realpath "$1")
delay=${2:-1}
runs=${3:-5}

tag="dpbench$$"
panel_ns="$tag-panel"
server_ns="$tag-server"
panel_address=10.213.7.1
server_address=10.213.7.2
work=$(mktemp -d)
sims=()

cleanup() {
    for pid in "${sims[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pidfile in "$work"/*.pid; do
        [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    ip netns delete "$panel_ns" 2>/dev/null || true
    ip netns delete "$server_ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$panel_ns"
ip netns add "$server_ns"
for side in panel server; do
    ns="${tag}-$side"
    ip -n "$ns" link set lo up
    # The switch makes its tap device in the namespace it starts in.
    ip netns exec "$ns" vde_switch --sock "$work/$side.ctl" --tap dpbtap --daemon \
        --pidfile "$work/$side.pid" --mgmt "$work/$side.mgmt"
done
for _ in $(seq 50); do
    [ -S "$work/panel.ctl/ctl" ] && [ -S "$work/server.ctl/ctl" ] && break
    sleep 0.1
done
wirefilter --vde-plug "$work/panel.ctl:$work/server.ctl" --delay "$delay" --daemon \
    --pidfile "$work/wirefilter.pid"
ip -n "$panel_ns" addr add "$panel_address/24" dev dpbtap
ip -n "$server_ns" addr add "$server_address/24" dev dpbtap
ip -n "$panel_ns" link set dpbtap up
ip -n "$server_ns" link set dpbtap up

# One simulator per case, each with what its load needs.
start_sim() {
    local port=$1
    shift
    ip netns exec "$server_ns" "$build/sim/tiro-sim" --no-http --quiet \
        --listen "$server_address" --port "$port" "$@" >/dev/null 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do
        ip netns exec "$panel_ns" bash -c "exec 3<>/dev/tcp/$server_address/$port" 2>/dev/null \
            && return 0
        sleep 0.1
    done
    echo "network_path.sh: tiro-sim on port $port did not come up" >&2
    return 1
}
start_sim 12112 --big-playlist 1000
start_sim 12113 --big-playlist 32767
start_sim 12114 --house 4,100,20

in_panel() {
    ip netns exec "$panel_ns" env QT_QPA_PLATFORM=offscreen "$@"
}
echo "== across two network namespaces, wirefilter --delay $delay (each way)"
in_panel "$build/bench/playlist_load_bench" --server "$server_address:12112" --sizes 1000 \
    --runs "$runs"
in_panel "$build/bench/playlist_load_bench" --server "$server_address:12113" --sizes 32767 \
    --runs "$runs"
in_panel "$build/bench/device_tree_bench" --server "$server_address:12114" --house 4,100,20 \
    --runs "$runs"
