#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The two loads, as the window sees them, in two builds of the panel in one run: each row runs
# the first build, then the second, so that both meet the same machine. Prints the benchmarks'
# RESULT lines, each after the build's name.
# Usage: bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [runs]
set -euo pipefail
before=$1 after=$2 runs=${3:-3}
run() {
    local name=$1 dir=$2
    shift 2
    TIRO_SIM=$dir/sim/tiro-sim "$dir/bench/$@" --runs "$runs" 2>&1 | sed -n "s/^RESULT /$name /p"
}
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
