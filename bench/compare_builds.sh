#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The two loads, as the window sees them, in two builds of the panel in one run: each row runs
# the first build, then the second, so that both meet the same machine. Prints the benchmarks'
# RESULT lines, each after the build's name.
# Usage: bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [runs]
#        bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [runs] --slow-server [SERVICES [LATENCIES [LOADS]]]
#            the loads against a slow server instead (slow_server_bench), cell by cell, by
#            default S = 0,0.1,0.3,1,3,10 ms at 0,1,5 ms of latency for playlist,devices. Both
#            builds then meet the second build's simulator, so that the server is the same.
set -euo pipefail
before=$1 after=$2 runs=${3:-3}
run() {
    local name=$1 dir=$2
    shift 2
    TIRO_SIM=${sim:-$dir/sim/tiro-sim} "$dir/bench/$@" --runs "$runs" 2>&1 | sed -n "s/^RESULT /$name /p"
}
if [ "${4:-}" = "--slow-server" ]; then
    sim=$after/sim/tiro-sim
    services=${5:-0,0.1,0.3,1,3,10} latencies=${6:-0,1,5} loads=${7:-playlist,devices}
    for load in ${loads//,/ }; do
        for latency in ${latencies//,/ }; do
            for service in ${services//,/ }; do
                for build in before after; do
                    # Each run measures S = 0 too, for its floor; only the cell asked for is kept,
                    # and S = 0 once.
                    run "$build" "${!build}" slow_server_bench --loads "$load" \
                        --latency "$latency" --service "$service" | grep " service_ms=$service " ||
                        echo "$build: no result for $load at S = $service, L = $latency" >&2
                done
            done
        done
    done
    exit 0
fi
for latency in 0 0.5 1 2 5; do
    for build in before after; do
        dir=${!build}
        run "$build" "$dir" playlist_load_bench 32767 --latency "$latency"
        run "$build" "$dir" device_tree_bench --house 4,100,20 --latency "$latency"
    done
done
for build in before after; do
    dir=${!build}
    run "$build" "$dir" playlist_load_bench 32767 --latency 2 --relay
    run "$build" "$dir" device_tree_bench --house 4,100,20 --latency 2 --relay
done
