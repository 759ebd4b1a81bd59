#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes docs/benchmarks.md and the plots in docs/bench/ from the RESULT lines of one run of
every benchmark (scripts/bench --report collects them). Plots are drawn by gnuplot.

    report.py RESULTS_FILE DOCS_DIR [--load-before L] [--processors LIST]
"""
import argparse
import datetime
import os
import subprocess
import sys
import tempfile
from pathlib import Path

# The goal of each ratio, where the benchmark names one.
GOALS = {"startup": 1.2, "playlist_load": 1.3, "device_tree": 1.3}


def read_results(path):
    results = []
    for line in Path(path).read_text().splitlines():
        if not line.startswith("RESULT "):
            continue
        fields = dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)
        for key, value in list(fields.items()):
            try:
                fields[key] = float(value)
            except ValueError:
                pass
        results.append(fields)
    return results


def named(results, name):
    """The results of one benchmark on loopback as it is, without a latency of the simulator's."""
    return [r for r in results if r.get("name") == name and not r.get("latency_ms", 0)]


def at_latency(results, name):
    """The results of one benchmark at every latency, zero included."""
    return [r for r in results if r.get("name") == name]


# Peak memory growth in MB in the last report before the loads pipelined their requests (commit
# 1c872aa): a pipelined load must stay within it.
MEMORY_BEFORE = {
    ("playlist_load", "100"): 0.0, ("playlist_load", "1000"): 0.3,
    ("playlist_load", "3000"): 1.1, ("playlist_load", "10000"): 2.2,
    ("playlist_load", "32767"): 6.7,
    ("device_tree", "1,10,5"): 0.0, ("device_tree", "2,50,10"): 0.6,
    ("device_tree", "4,100,20"): 4.9, ("device_tree", "8,100,20"): 9.8,
}
# Below this a growth is noise of the allocator, not the load's.
MEMORY_SLACK_MB = 0.5


def load_key(r):
    return (r["name"], str(int(r["size"])) if r["name"] == "playlist_load" else r["house"])


def load_case(r):
    return (f"playlist, {int(r['size'])} items" if r["name"] == "playlist_load"
            else f"house {r['house']}")


# The goals across a network: (benchmark, case, where the latency is, latency in ms, the most
# its time may be in ms, or None where the goal is a share of the floor, that share). Through the
# relay, whose every hop costs a little of its own, the goals leave room for it.
LATENCY_GOALS = [
    ("playlist_load", "1000", "simulator", 2.0, 250.0, None),
    ("playlist_load", "32767", "simulator", 2.0, 3000.0, None),
    ("device_tree", "4,100,20", "simulator", 2.0, 2500.0, None),
    ("playlist_load", "32767", "simulator", 0.0, None, 0.5),
    ("playlist_load", "1000", "relay", 2.0, 300.0, None),
    ("device_tree", "4,100,20", "relay", 2.0, 3000.0, None),
    # Whatever round trip the path between the namespaces turns out to have.
    ("playlist_load", "1000", "network", None, 300.0, None),
    ("playlist_load", "32767", "network", None, 3000.0, None),
    ("device_tree", "4,100,20", "network", None, 3000.0, None),
]
# The loads drawn against the latency.
LATENCY_PLOTTED = [("playlist_load", "1000", "simulator"), ("playlist_load", "32767", "simulator"),
                   ("device_tree", "4,100,20", "simulator")]
PATHS = {"simulator": "`tiro-sim --latency`", "relay": "a relay, half each way",
         "network": "two network namespaces"}


def machine(repo, load_before, processors):
    model = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass

    def git(*arguments):
        try:
            return subprocess.run(["git", "--no-optional-locks", "-C", str(repo), *arguments], capture_output=True,
                                  text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return ""

    commit = git("rev-parse", "--short", "HEAD") or "unknown"
    if git("status", "--porcelain", "--untracked-files=no"):
        commit += " (with changes not committed)"
    load_after = Path("/proc/loadavg").read_text().split()[0]
    return {
        "cpu": model,
        "nproc": os.cpu_count(),
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
        "commit": commit,
        "load": f"{load_before or '?'} before, {load_after} after",
        "processors": processors,
    }


def number(value, digits=1):
    if isinstance(value, float):
        return f"{value:,.{digits}f}".replace(",", "\u2009")
    return str(value)


def ratio_cell(ratio, goal):
    text = f"{ratio:.2f}"
    if goal is None:
        return text
    return f"{text} (goal < {goal}: {'met' if ratio < goal else '**missed**'})"


def timing_rows(results):
    """Every timed figure: (benchmark, case, panel, floor, unit, ratio, goal, spread)."""
    rows = []
    for r in named(results, "startup"):
        rows.append(("start-up", "to the first shown window", r["panel_ms"], r["floor_ms"], "ms",
                     r["ratio"], GOALS["startup"], r))
    for r in named(results, "link_roundtrip"):
        rows.append(("link round trip", f"{int(r['round_trips'])} round trips, each",
                     r["panel_us"], r["floor_us"], "µs", r["ratio"], None, r))
    for r in named(results, "intake"):
        rows.append(("message intake", f"{int(r['messages'])} messages, each",
                     r["panel_us_per_message"], r["floor_us_per_message"], "µs", r["ratio"], None,
                     r))
    for r in named(results, "playlist_load"):
        rows.append(("playlist load", f"{int(r['size'])} items", r["panel_ms"], r["floor_ms"],
                     "ms", r["ratio"], GOALS["playlist_load"], r))
    for r in named(results, "device_tree"):
        rows.append(("device tree", f"house {r['house']} ({int(r['queries'])} queries)",
                     r["panel_ms"], r["floor_ms"], "ms", r["ratio"], GOALS["device_tree"], r))
    return rows


def memory_rows(results):
    """(benchmark, case, panel MB, floor MB, what is measured[, before pipelining MB])."""
    rows = []
    for r in named(results, "startup"):
        rows.append(("start-up", "the program's process", r["peak_mb"], r["floor_peak_mb"],
                     "peak resident size (VmHWM)"))
        rows.append(("start-up", "with the web engine's helpers", r["tree_peak_mb"],
                     r["floor_tree_peak_mb"], "sum of each process's VmHWM"))
    for r in named(results, "link_roundtrip"):
        rows.append(("link round trip", f"{int(r['round_trips'])} round trips",
                     r["peak_growth_mb"], r["floor_peak_growth_mb"], "peak growth"))
    for r in named(results, "intake"):
        rows.append(("message intake", f"{int(r['messages'])} messages", r["peak_growth_mb"],
                     r["floor_peak_growth_mb"], "peak growth"))
    for r in at_latency(results, "playlist_load"):
        rows.append(("playlist load", f"{int(r['size'])} items" + latency_suffix(r),
                     r["peak_growth_mb"], r["floor_peak_growth_mb"], "peak growth",
                     MEMORY_BEFORE.get(load_key(r))))
    for r in at_latency(results, "device_tree"):
        rows.append(("device tree", f"house {r['house']}" + latency_suffix(r),
                     r["peak_growth_mb"], r["floor_peak_growth_mb"], "peak growth",
                     MEMORY_BEFORE.get(load_key(r))))
    return rows


def latency_suffix(r):
    latency = float(r.get("latency_ms", 0))
    if latency <= 0:
        return ""
    through = {"relay": " through the relay", "network": " across the namespaces"}
    return f", at {latency:.3g} ms" + through.get(r.get("path"), "")


def growth_bars(results):
    """Short two-line labels for the memory plot, with the panel's and the floor's growth."""
    bars = []
    for r in named(results, "link_roundtrip"):
        bars.append((f"link\\n{int(r['round_trips'])} trips", r))
    for r in named(results, "intake"):
        count = int(r["messages"])
        bars.append((f"intake\\n{count // 1000}k msgs" if count % 1000 == 0
                     else f"intake\\n{count} msgs", r))
    for r in named(results, "playlist_load"):
        bars.append((f"playlist\\n{int(r['size'])} items", r))
    for r in named(results, "device_tree"):
        bars.append((f"tree\\n{r['house']}", r))
    nothing = float("nan")  # no bar: gnuplot leaves an undefined value out
    return [(label, r["peak_growth_mb"], r["floor_peak_growth_mb"],
             MEMORY_BEFORE.get(load_key(r), nothing) if "queries" in r else nothing)
            for label, r in bars]


def write_data(directory, name, header, rows):
    path = Path(directory) / f"{name}.dat"
    with path.open("w") as data:
        data.write("# " + " ".join(header) + "\n")
        for row in rows:
            data.write(" ".join(f'"{v}"' if isinstance(v, str) else f"{v:g}" for v in row) + "\n")
    return path


def by_latency(results):
    """{(benchmark, case): {latency: result}} for the loads, the last result of each winning."""
    table = {}
    for r in at_latency(results, "playlist_load") + at_latency(results, "device_tree"):
        # A loopback run is the zero of either path.
        latency = float(r.get("latency_ms", 0))
        paths = [r.get("path", "simulator")] if latency > 0 else list(PATHS)
        for path in paths:
            table.setdefault(load_key(r) + (path,), {})[latency] = r
    return table


def mean_in_flight(r):
    """By Little's law, the queries in flight on average: the time they spent waiting on the
    latency, one after another, over the time the load took. Nothing at zero latency."""
    latency = float(r.get("latency_ms", 0))
    return r["queries"] * latency / r["panel_ms"] if latency > 0 and r["panel_ms"] > 0 else None


def link_pipeline_lines(results):
    """The link alone against an echo server: a pipelined run at each bound of requests in
    flight, the figures by which the bound was chosen."""
    runs = named(results, "link_pipeline")
    if not runs:
        return []
    latencies = sorted({r["latency_us"] for r in runs})
    bounds = sorted({r["bound"] for r in runs})
    cell = {(r["latency_us"], r["bound"]): r for r in runs}
    requests = int(runs[0]["requests"])
    lines = ["", "### The link alone, at each bound of requests in flight", "",
             f"`link_roundtrip_bench --pipeline`: {requests} requests as one pipelined run "
             "through `TcpLink`, against an echo server that answers each request a fixed "
             "latency after it came; seconds (median), and requests per second. One request "
             "at a time above 0 ms is computed, not timed.", "",
             "| bound | " + " | ".join(f"{latency / 1000:g} ms" for latency in latencies) + " |",
             "|---:|" + "---:|" * len(latencies)]
    for bound in bounds:
        cells = []
        for latency in latencies:
            r = cell.get((latency, bound))
            if r is None:
                cells.append(f"{requests * latency / 1e6:.3f} s (computed)" if bound == 1
                             else "–")
            else:
                cells.append(f"{r['seconds']:.3f} s, {number(float(int(requests / r['seconds'])), 0)} / s")
        lines.append(f"| {int(bound)} | " + " | ".join(cells) + " |")
    return lines


def latency_lines(results):
    table = by_latency(results)
    if not any(latency > 0 for cases in table.values() for latency in cases):
        return link_pipeline_lines(results)
    lines = ["", "## Across a network: the loads at a latency", "",
             "Each simulator is started with `--latency MS`: it handles each frame MS after it "
             "arrived, without holding up the frames behind it, so every round trip takes MS "
             "longer, as across a network. The panel is the real window as above, its loads "
             "pipelined. Its sequential floor is the same queries one after another: at 0 ms "
             "timed with the blocking client against the same simulator, as above; above 0 ms "
             "computed, queries × latency, which the blocking client can only exceed (it adds "
             "its own tens of microseconds a query) and which would take minutes to time.",
             "",
             "As a second measure the simulator has no latency of its own, and the panel reaches "
             "it through a relay in the benchmark's process that holds every piece of the stream "
             "half the latency in each direction, as a network path would (`--relay`; its own "
             "hops add a little, some 0.1 to 0.3 ms a round trip here).",
             "",
             "Run as root, the report also times the loads across a real network path: the "
             "panel in one network namespace, the simulator in another, and between them an "
             "Ethernet of vde2 switches joined by its `wirefilter --delay 1`, which holds every "
             "frame 1 ms each way (`bench/network_path.sh`; this kernel has no netem). There the "
             "latency is the path's round trip as the benchmark measured it before the runs, "
             "with the wirefilter's and the taps' own cost in it, and the floor is computed from "
             "it. Only the panel's own processors are pinned on this path.",
             "",
             "### Goals", "",
             "| load | latency | where | goal | panel | sequential floor | met |",
             "|---|---:|---|---|---:|---:|---|"]
    for name, case, path, latency, most_ms, share in LATENCY_GOALS:
        measured = table.get((name, case, path), {})
        if latency is None:
            latency = max(measured, default=0.0)
            if not latency:
                continue  # not run: only root makes the namespaces
        r = measured.get(latency)
        label = load_case({"name": name, "size": float(case) if name == "playlist_load" else 0,
                           "house": case})
        if share is None:
            goal = f"≤ {most_ms / 1000:g} s"
            met = r is not None and r["panel_ms"] <= most_ms
        else:
            goal = f"≤ {share:g} × the floor"
            met = r is not None and r["panel_ms"] <= share * r["floor_ms"]
        if r is None:
            lines.append(f"| {label} | {latency:.3g} ms | {PATHS[path]} | {goal} | not run | – "
                         "| – |")
            continue
        floor_kind = "measured" if r.get("floor") != "computed" else "computed"
        lines.append(f"| {label} | {latency:.3g} ms | {PATHS[path] if latency else 'loopback'} "
                     f"| {goal} | {number(r['panel_ms'] / 1000, 3)} s "
                     f"| {number(r['floor_ms'] / 1000, 3)} s ({floor_kind}) | "
                     f"{'met' if met else '**missed**'} |")
    lines += ["", "### At each latency", "",
              "*Speed-up* is the sequential floor over the panel. *In flight, mean* is queries × "
              "latency / panel time: the queries the panel had waiting on the latency at once, "
              "on average. The last three columns come from one more, untimed run of each case, "
              "through a relay that counts the panel's requests not yet answered (*most in "
              "flight*), with a timer of no interval on the window's event loop (*longest "
              "stall*: the longest time the window could not take a click or a key).",
              "",
              "| load | latency ms | where | queries | panel ms | floor ms | speed-up | "
              "in flight, mean | most in flight | longest stall ms | peak growth MB | spread |",
              "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    across = [key for key in table if any(latency > 0 for latency in table[key])]
    for key in sorted(across, key=lambda k: (list(PATHS).index(k[2]), k[0],
                                             table[k][min(table[k])]["queries"])):
        for latency in sorted(table[key]):
            if key[2] != "simulator" and not latency:
                continue  # the same loopback run as the simulator's zero
            r = table[key][latency]
            flight = mean_in_flight(r)
            speedup = r["floor_ms"] / r["panel_ms"] if r["panel_ms"] > 0 else 0
            floor = number(r["floor_ms"]) + ("" if r.get("floor") == "computed" else " (timed)")
            most = int(r["most_in_flight"]) if "most_in_flight" in r else "–"
            stall = number(r["longest_gap_ms"]) if "longest_gap_ms" in r else "–"
            where = PATHS[key[2]] if latency else "loopback"
            lines.append(f"| {load_case(r)} | {latency:.3g} | {where} | {int(r['queries'])} | "
                         f"{number(r['panel_ms'])} | {floor} | {speedup:.1f} | "
                         f"{'–' if flight is None else f'{flight:.0f}'} | {most} | {stall} | "
                         f"{r['peak_growth_mb']:.1f} | {r.get('panel_spread_pct', 0):.0f} % |")
    return lines + link_pipeline_lines(results)


# The goals of the loads against a slow server: a click's wait at the server, p99, within
# 50 ms + 2 S + one round trip; every load complete; where the server is the bottleneck, the
# load within 1.15 N S; and no stall of the event loop over 50 ms.
SLOW_CLICK_MS = 50.0
SLOW_SERVER_SHARE = 1.15
SLOW_STALL_MS = 50.0


def slow_case(r):
    return (f"playlist, {int(float(r['case']))} items" if r["load"] == "playlist"
            else f"house {r['case']}")


def slow_click(r, key):
    """A percentile of the clicks' waits; -1 when it fell on a click never taken up."""
    ms = r[key]
    if ms == -2:
        return "–"
    if ms < 0:
        return "never"
    return number(ms)


def slow_server_lines(results):
    runs = [r for r in results if r.get("name") == "slow_server"]
    if not runs:
        return []
    order = {"playlist": 0, "devices": 1}
    runs.sort(key=lambda r: (order.get(r["load"], 2), r["latency_ms"], r["service_ms"]))
    lines = ["", "## A slow server: the loads against `tiro-sim --service`", "",
             "`slow_server_bench`: the simulator handles the commands of all its panels one "
             "after another, S ms each (`--service S`), at its latency L (`--latency L`, as "
             "above), as a server that runs a script for every command. Each run has a "
             "simulator and a window of its own; the window's Stop is clicked all through the "
             "load, at least every 200 ms for the first 25 clicks and then about 30 times over "
             "the load's expected time.", "",
             "- *load*: from the click on the load's button until the load was complete, or the "
             "window said it was cut short (median of the runs; a cell whose load keeps the "
             "server busy for more than 10 s runs once).",
             "- *floor*: the larger of the same load at S = 0 and the same latency (the "
             "network-bound time, measured in the same run) and N × S, the server's own time "
             "for the load's N requests; the clicks come on top, one service time each.",
             "- *click*: from the click on Stop until the simulator took its command up, as the "
             "simulator's line for it on its standard output tells (printed when the handling "
             "starts, read by the benchmark as it comes), p50 and p99 over the clicks of all the "
             "cell's runs. At S = 0 the simulator writes its lines with its next replies, up to "
             "one batch of commands later.",
             "- *stall*: the event loop's longest time without a turn, by a 1 ms timer that rides "
             "along the timed load (so up to 1 ms long).", "",
             "| load | S ms | latency ms | load ms | floor ms | ratio | click p50 ms | click p99 ms "
             "| clicks | completed | longest stall ms |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|"]
    goals = {"click": [], "complete": [], "server": [], "server_chained": [], "stall": []}
    for r in runs:
        service, latency = r["service_ms"], r["latency_ms"]
        complete = bool(r["completed"])
        if complete:
            done = "yes"
        else:
            done = (f"**no**: {int(r['complete_runs'])} of {int(r['runs'])} runs; the worst at "
                    f"{number(float(r['least_answered']), 0)} of {number(float(r['whole']), 0)}")
        unseen = int(r.get("clicks_unseen", 0))
        clicks = f"{int(r['clicks'])}" + (f" ({unseen} never taken up)" if unseen else "")
        lines.append(f"| {slow_case(r)} | {service:g} | {latency:g} | {number(r['load_ms'])} | "
                     f"{number(r['floor_ms'])} | {r['ratio']:.2f} | {slow_click(r, 'click_p50_ms')} "
                     f"| {slow_click(r, 'click_p99_ms')} | {clicks} | {done} | "
                     f"{number(r['longest_gap_ms'])} |")
        bound = SLOW_CLICK_MS + 2 * service + latency
        p99 = r["click_p99_ms"]
        goals["click"].append(p99 >= 0 and p99 <= bound)
        goals["complete"].append(complete)
        if service > 0 and r["server_ms"] >= r["network_ms"]:
            within = complete and r["load_ms"] <= SLOW_SERVER_SHARE * r["server_ms"]
            goals["server" if r["load"] == "playlist" else "server_chained"].append(within)
        goals["stall"].append(r["longest_gap_ms"] <= SLOW_STALL_MS)

    def tally(key):
        met = goals[key]
        if not met:
            return "no such cell"
        return f"{sum(met)} of {len(met)} cells" + ("" if all(met) else " (**missed**)")

    lines += ["", "### Goals against a slow server", "",
              "| figure | goal | met |", "|---|---|---|",
              f"| a click during a load, at the server, p99 | ≤ {SLOW_CLICK_MS:g} ms + 2 × S + "
              f"one round trip (the latency) | {tally('click')} |",
              f"| loads completed | every cell | {tally('complete')} |",
              f"| load time where the server is the bottleneck (N × S above the network-bound "
              f"time), the playlist | ≤ {SLOW_SERVER_SHARE:g} × N × S, complete | "
              f"{tally('server')} |",
              f"| the same, the house | ≤ {SLOW_SERVER_SHARE:g} × N × S, complete | "
              f"{tally('server_chained')} |",
              f"| longest stall of the event loop | ≤ {SLOW_STALL_MS:g} ms | {tally('stall')} |"]
    if goals["server_chained"] and not all(goals["server_chained"]):
        lines += ["", "The house's queries wait on each other: a device's code count is asked once "
                  "its name has come, and its codes once the count has, in the order the server "
                  "must see them. Each device therefore costs at least two round trips and its "
                  "commands' time, whatever the pace, and where the latency or the service time "
                  "of those steps adds up to more than N × S the house cannot reach the goal. Its "
                  "ratios are those of the program before its requests were paced "
                  "(`docs/bench/slow-server.md`)."]
    return lines


GNUPLOT_HEAD = """set terminal pngcairo size 1200,520 font "DejaVu Sans,11" noenhanced
set output "{out}"
set grid
set key top left
set style line 1 lc rgb "#c0392b" lw 2 pt 7 ps 1.2
set style line 2 lc rgb "#2c6fbb" lw 2 pt 5 ps 1.2
set style line 3 lc rgb "#7f8c8d" lw 2 pt 9 ps 1.2 dt 2
"""


def plot_scaling(directory, out, title, data, x_label, per_label, extra="", left_extra=""):
    """Total time against size on log-log axes, and the cost of one query, which is flat when
    the time grows linearly."""
    return GNUPLOT_HEAD.format(out=out) + f"""
set multiplot layout 1,2 title "{title}"
set logscale xy
set xlabel "{x_label}"
set ylabel "time (ms)"
plot "{data}" using 1:2 with linespoints ls 1 title "panel", \\
     "{data}" using 1:3 with linespoints ls 2 title "floor"{left_extra}
unset logscale y
set yrange [0:*]
set ylabel "{per_label}"
set key bottom left
plot "{data}" using 1:4 with linespoints ls 1 title "panel", \\
     "{data}" using 1:5 with linespoints ls 2 title "floor"{extra}
unset multiplot
"""


def run_gnuplot(script_path):
    subprocess.run(["gnuplot", str(script_path)], check=True)


def make_plots(results, docs, work):
    bench_dir = docs / "bench"
    bench_dir.mkdir(parents=True, exist_ok=True)
    plots = []

    def draw(name, script):
        path = Path(work) / f"{name}.gp"
        path.write_text(script)
        run_gnuplot(path)
        plots.append(name)

    playlist = sorted(named(results, "playlist_load"), key=lambda r: r["size"])
    if playlist:
        data = write_data(work, "playlist", ["size", "panel_ms", "floor_ms", "panel_us", "floor_us"],
                          [(r["size"], r["panel_ms"], r["floor_ms"], r["panel_us_per_query"],
                            r["floor_us_per_query"]) for r in playlist])
        draw("playlist_load", plot_scaling(
            work, bench_dir / "playlist_load.png",
            "Playlist load: from the click until every row is filled (median of runs)", data,
            "playlist size (items)", "time per query (µs; one query per item)"))

    tree = sorted(named(results, "device_tree"), key=lambda r: r["queries"])
    if tree:
        data = write_data(work, "tree",
                          ["queries", "panel_ms", "floor_ms", "panel_us", "floor_us", "house"],
                          [(r["queries"], r["panel_ms"], r["floor_ms"], r["panel_us_per_query"],
                            r["floor_us_per_query"], r["house"]) for r in tree])
        labels = f""", \\
     "{data}" using 1:3:6 with labels left offset 1,-0.6 notitle"""
        draw("device_tree", plot_scaling(
            work, bench_dir / "device_tree.png",
            "Load Devices: the whole tree build (median of runs; labels: units,devices,codes)",
            data, "queries (house size)", "time per query (µs)", left_extra=labels))

    intake = sorted(named(results, "intake"), key=lambda r: r["messages"])
    if intake:
        data = write_data(work, "intake",
                          ["messages", "panel_ms", "floor_ms", "panel_us", "floor_us", "last_us"],
                          [(r["messages"], r["panel_ms"], r["floor_ms"],
                            r["panel_us_per_message"], r["floor_us_per_message"],
                            r["last_1000_us"]) for r in intake])
        extra = f""", \\
     "{data}" using 1:6 with linespoints ls 3 title "panel, last 1000 of the run\""""
        draw("intake", plot_scaling(
            work, bench_dir / "intake.png",
            "Message intake: pushed messages into the log and the now-playing boxes (median)",
            data, "messages in the run", "time per message (µs)", extra))

    startup = named(results, "startup")
    if startup:
        r = startup[0]
        data = write_data(work, "startup", ["what", "panel", "floor", "panel_lo", "panel_hi",
                                            "floor_lo", "floor_hi"],
                          [("start-up (ms)", r["panel_ms"], r["floor_ms"], r["panel_min_ms"],
                            r["panel_max_ms"], r["floor_min_ms"], r["floor_max_ms"])])
        memory = write_data(work, "startup_memory", ["what", "panel", "floor"],
                            [("own process", r["peak_mb"], r["floor_peak_mb"]),
                             ("with web engine helpers", r["tree_peak_mb"],
                              r["floor_tree_peak_mb"])])
        draw("startup", GNUPLOT_HEAD.format(out=bench_dir / "startup.png") + f"""
set multiplot layout 1,2 title "Start-up: disc_panel vs a bare window with the same web view (median of {int(r['runs'])} starts)"
set style data histograms
set style histogram errorbars gap 2 lw 1.5
set style fill solid 0.8 border -1
set boxwidth 0.9
set yrange [0:*]
set ylabel "process start to window shown (ms)"
set key top right
plot "{data}" using 2:4:5:xtic(1) ls 1 title "panel (bar: min to max)", \\
     "" using 3:6:7 ls 2 title "floor"
set style histogram clustered gap 2
set ylabel "peak resident memory (MB)"
set key top left
plot "{memory}" using 2:xtic(1) ls 1 title "panel", "" using 3 ls 2 title "floor"
unset multiplot
""")

    table = by_latency(results)
    plotted = [key for key in LATENCY_PLOTTED
               if sum(1 for latency in table.get(key, {}) if latency > 0) >= 1]
    if plotted:
        colours = ["#c0392b", "#2c6fbb", "#27ae60"]
        series = []
        for index, key in enumerate(plotted):
            rows = [(latency, r["panel_ms"], r["floor_ms"])
                    for latency, r in sorted(table[key].items())]
            data = write_data(work, f"latency_{index}", ["latency_ms", "panel_ms", "floor_ms"],
                              rows)
            label = load_case(next(iter(table[key].values())))
            colour = colours[index % len(colours)]
            series.append(f'"{data}" using 1:2 with linespoints lw 2 pt 7 lc rgb "{colour}" '
                          f'title "{label}, pipelined"')
            series.append(f'"{data}" using 1:3 with linespoints lw 2 pt 6 dt 2 lc rgb '
                          f'"{colour}" title "{label}, sequential"')
        draw("latency", GNUPLOT_HEAD.format(out=bench_dir / "latency.png").replace(
            "size 1200,520", "size 1200,640") + f"""
set title "Load time against the latency of each round trip (tiro-sim --latency MS; median of runs)\\nsolid: the panel, pipelined, measured; dashed: the same queries one after another, timed at 0 ms, computed beyond"
set logscale y
set xlabel "latency of each round trip (ms)"
set ylabel "load time (ms, log scale)"
set xrange [-0.2:5.2]
set xtics (0, 0.5, 1, 2, 5)
set key outside bottom center horizontal maxrows 2
plot {", ".join(series)}
""")

    growth = growth_bars(results)
    if growth:
        data = write_data(work, "memory", ["what", "panel", "floor", "before"], growth)
        draw("memory", GNUPLOT_HEAD.format(out=bench_dir / "memory.png").replace(
            "size 1200,520", "size 1400,560") + f"""
set title "Peak memory growth during each benchmark's work (above the resident size before it)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set yrange [0:*]
set ylabel "MB"
set bmargin 5
set key top left
plot "{data}" using 2:xtic(1) ls 1 title "panel", "" using 3 ls 2 title "floor", \\
     "" using 4 ls 3 title "panel before the loads were pipelined (1c872aa)"
""")
    return plots


FLOORS = """\
| benchmark | the panel | its floor |
|---|---|---|
| start-up | `disc_panel` against `tiro-sim --port 12112`, from the process's start until its window is mapped on the X display (Xvfb; the map event seen by `xev` on the root window, the window told by `xdotool`) | `startup_floor`: the same application set-up (`prepareWebEngine()`), a bare window of the panel's size with one `QWebEngineView` on the same cover page, measured the same way |
| link round trip | `TcpLink::SendCommand` against a tiny echo server | a blocking client on a plain POSIX socket, same server |
| message intake | the real window's intake: log, parsing, now-playing boxes; messages pushed as the link's signal | a bare log box of the same size: each message inserted on top, the foot cut at 2000 characters |
| playlist load | the click on "Load Playlist" until every row is filled and the pointer row is current, real window on `TcpLink` against `tiro-sim --big-playlist N` | the same requests by a blocking client that does nothing with the replies |
| device tree | the click on "Load Devices", which builds the whole tree, against `tiro-sim --house U,D,C` | the same queries, in the same order, by a blocking client |
"""


# The longest stall of the event loop that may go with large work, where a goal names it.
STALL_GOAL_MS = 50.0


def stall_lines(results):
    """event_loop_stall_bench: the event loop's longest stall under playlist switches and a flood
    of 1 MiB messages, one row for each way it was run."""
    runs = at_latency(results, "event_loop_stall")
    if not runs:
        return []
    lines = ["", "## The event loop under large work", "",
             "`event_loop_stall_bench`, the real window on `TcpLink` against `tiro-sim`, with a "
             "timer of no interval on its event loop: *longest stall* is the longest time the "
             "window could not take a click or a key, the median of the runs, and *worst* the "
             "longest of any run. *Switches*: loads of the playlist clicked one after another, "
             "each a few milliseconds after the one before started and superseding it, until the "
             "last has filled every row. *Flood*: messages of 1 MiB, the largest frame, pushed by "
             "the server as fast as the window takes them, on the page of the event log. "
             "*Click reached*: a click on \"Vol +\" 50 ms in, until it reached the server.", "",
             "| case | runs | count | latency ms | longest stall ms | worst ms | goal | total ms "
             "| click reached ms |",
             "|---|---:|---:|---:|---:|---:|---|---:|---:|"]
    for r in runs:
        if r["case"] == "switches":
            case = (f"switches, {int(r['size'])} items, each {int(r['every_ms'])} ms after the "
                    "last started")
            if r.get("filtered"):
                case += ", a filter typed"
            if r.get("alternate", "none") != "none":
                case += f", every other to {r['alternate']}"
        else:
            case = "flood of 1 MiB messages"
        if r.get("busy"):
            case += f", {int(r['busy'])} threads of busy work on its processors"
        met = "met" if r["worst_gap_ms"] <= STALL_GOAL_MS else "**missed**"
        lines.append(f"| {case} | {int(r['runs'])} | {int(r['count'])} | "
                     f"{float(r.get('latency_ms', 0)):g} | {r['longest_gap_ms']:.1f} | "
                     f"{r['worst_gap_ms']:.1f} | ≤ {STALL_GOAL_MS:g} ms: {met} | "
                     f"{number(r['total_ms'])} | {r['click_reached_ms']:.1f} |")
    return lines


# What each case of tls_bench measures, in the order of the table.
TLS_CASES = {
    "setup": "connection set-up: from `Connect` until connected (TCP, the invitation, the "
             "handshake, the greeting)",
    "round_trip": "round trip of one query through `TcpLink`",
    "playlist_load": "the window's playlist load, 32,767 items",
    "device_tree": "the window's device tree, house 4,100,20",
}


def tls_lines(results):
    """tls_bench: what TLS costs against plain text, each case measured on both servers in turn."""
    runs = {r["case"]: r for r in named(results, "tls")}
    if not runs:
        return []
    lines = ["", "## TLS against plain text", "",
             "`tls_bench`: two simulators on loopback, one plain and one with `--tls`, the runs "
             "of each case alternating between them. *Runs* counts the timed runs of each side "
             "(a set-up or a round trip is one run).", "",
             "| case | runs | plain | TLS | unit | TLS more | spread plain / TLS |",
             "|---|---:|---:|---:|---|---:|---|"]
    for case, what in TLS_CASES.items():
        r = runs.get(case)
        if not r:
            continue
        unit = "µs" if r["unit"] == "us" else r["unit"]
        digits = 1 if unit == "µs" or r["plain"] >= 10 else 2
        lines.append(f"| {what} | {int(r['runs'])} | {number(r['plain'], digits)} | "
                     f"{number(r['tls'], digits)} | {unit} | {r['more_pct']:.0f} % | "
                     f"{r['plain_spread_pct']:.0f} % / {r['tls_spread_pct']:.0f} % |")
    for r in named(results, "tls_paired"):
        lines += ["", f"Against a server that serves only paired panels (`--require-pairing`), "
                  f"which asks for the panel's own key in each handshake and knows it, the "
                  f"set-up took {number(r['paired'], 2)} ms against {number(r['tls'], 2)} ms "
                  f"without ({r['more_pct']:.0f} % more; {int(r['runs'])} set-ups of each, in "
                  f"turns of 20; spread {r['tls_spread_pct']:.0f} % / "
                  f"{r['paired_spread_pct']:.0f} %)."]
    return lines


def write_markdown(results, docs, info, plots):
    lines = [
        "# Benchmarks",
        "",
        "Written by `scripts/bench --report` from one run of every benchmark (a Release build "
        "in `build-release/`; the start-up benchmark on a virtual X display, with port 12112 "
        "free); do not edit by hand. Each figure is the median of several runs, panel and floor "
        "measured in turn in the same run. The ratio is panel / floor: for the playlist load and "
        "the device tree, the median of the runs' own ratios, each run's panel and floor timed "
        "back to back. *Spread* is the range of the runs as a percentage of their median: the "
        "machine may be shared, and a wide spread means a noisy figure.",
        "",
        "Every benchmark but the start-up pins itself, and the simulators it starts, to two "
        "processors of its own: spread over the whole machine, a round trip varies by half "
        "from run to run with where the scheduler puts its two ends. In the playlist load and "
        "the device tree each side is timed after the same 200 ms pause and at least 20 ms of "
        "untimed queries, because an idle simulator answers its first queries slowly; the small "
        "loads get three times the runs. The start-up, whose web engine starts several processes at "
        "once, runs on every processor.",
        "",
        f"- machine: {info['nproc']} processors, {info['cpu']}",
        f"- date: {info['date']}",
        f"- commit: {info['commit']}",
        f"- load average (1 min): {info['load']}",
        f"- processors of every benchmark but the start-up: {info['processors'] or 'all'}",
        "",
        "## What is measured",
        "",
        FLOORS,
        "## Times",
        "",
        "| benchmark | case | panel | floor | unit | ratio | spread panel / floor |",
        "|---|---|---:|---:|---|---|---|",
    ]
    rows = timing_rows(results)
    for bench, case, panel, floor, unit, ratio, goal, r in rows:
        digits = 2 if unit == "µs" else 1
        spread = f"{r.get('panel_spread_pct', 0):.0f} % / {r.get('floor_spread_pct', 0):.0f} %"
        lines.append(f"| {bench} | {case} | {number(panel, digits)} | {number(floor, digits)} | "
                     f"{unit} | {ratio_cell(ratio, goal)} | {spread} |")

    scaling = [r for r in named(results, "playlist_load")] + named(results, "device_tree")
    if scaling:
        lines += ["", "### Per query", "",
                  "Pipelined or not, a load's time should grow linearly with its number of "
                  "queries: the time per query stays flat across sizes.", "",
                  "| benchmark | case | queries | panel µs / query | floor µs / query | ratio |",
                  "|---|---|---:|---:|---:|---|"]
        for r in scaling:
            case = (f"{int(r['size'])} items" if r["name"] == "playlist_load"
                    else f"house {r['house']}")
            bench = "playlist load" if r["name"] == "playlist_load" else "device tree"
            lines.append(f"| {bench} | {case} | {int(r['queries'])} | "
                         f"{r['panel_us_per_query']:.1f} | {r['floor_us_per_query']:.1f} | "
                         f"{r['ratio']:.2f} |")

    playlist = named(results, "playlist_load")
    if playlist:
        lines += ["", "### Where the playlist load's time goes", "",
                  "*link* is the same requests through `TcpLink` alone, without the window, "
                  "the items as one pipelined run as the grid sends them; "
                  "*send* is the panel's requests, *deliver* the item messages into the grid "
                  "after the last reply.", "",
                  "| items | panel ms | click ms | send ms | deliver ms | link ms | floor ms | "
                  "link / floor |", "|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for r in playlist:
            lines.append(f"| {int(r['size'])} | {r['panel_ms']:.1f} | {r['click_ms']:.1f} | "
                         f"{r['send_ms']:.1f} | {r['deliver_ms']:.1f} | {r['link_ms']:.1f} | "
                         f"{r['floor_ms']:.1f} | {r['link_ratio']:.2f} |")
    intake = named(results, "intake")
    if intake:
        lines += ["", "### Message intake at each count", "",
                  "| messages | panel µs / message | floor µs / message | panel, first 1000 | "
                  "panel, last 1000 | messages / s | log characters |",
                  "|---:|---:|---:|---:|---:|---:|---:|"]
        for r in intake:
            lines.append(f"| {int(r['messages'])} | {r['panel_us_per_message']:.1f} | "
                         f"{r['floor_us_per_message']:.1f} | {r['first_1000_us']:.1f} | "
                         f"{r['last_1000_us']:.1f} | {int(r['messages_per_s'])} | "
                         f"{int(r['log_chars'])} |")

    lines += ["", "## Memory", "",
              "Peak growth is the highest resident size during the work above the resident size "
              "just before it (VmHWM after a reset of it), for the panel and for its floor, in "
              "the same process; start-up reads each program's peak after its window has shown. "
              "*Before* is the panel's figure for the same load in the last report before the "
              "loads pipelined their requests (commit 1c872aa); a load is within it when it "
              f"grows by no more than that and {MEMORY_SLACK_MB} MB of the allocator's noise. "
              "Above 0 ms the floor is computed and has no memory of its own.",
              "", "| benchmark | case | panel MB | floor MB | ratio | measure | before MB |",
              "|---|---|---:|---:|---|---|---|"]
    for bench, case, panel, floor, what, *before in memory_rows(results):
        ratio = f"{panel / floor:.2f}" if floor >= 1 else "–"
        earlier = before[0] if before else None
        if earlier is None:
            then = "–"
        else:
            within = panel <= earlier + MEMORY_SLACK_MB
            then = f"{earlier:.1f} ({'within' if within else '**above**'})"
        lines.append(f"| {bench} | {case} | {panel:.1f} | {floor:.1f} | {ratio} | {what} | "
                     f"{then} |")

    lines += latency_lines(results)
    lines += slow_server_lines(results)
    lines += stall_lines(results)
    lines += tls_lines(results)

    if rows:
        worst = max(rows, key=lambda row: row[5])
        lines += ["", "## Largest overhead in this run", "",
                  f"{worst[0]}, {worst[1]}: {worst[5]:.2f} times its floor "
                  f"({number(worst[2], 2)} against {number(worst[3], 2)} {worst[4]})."]

    titles = {"playlist_load": "Playlist load against playlist size",
              "device_tree": "Device tree build against house size",
              "intake": "Message intake against message count",
              "startup": "Start-up and its peak memory", "memory": "Peak memory of each",
              "latency": "Load time against latency"}
    if plots:
        lines += ["", "## Plots", ""]
        for name in plots:
            lines += [f"### {titles[name]}", "", f"![{titles[name]}](bench/{name}.png)", ""]

    (docs / "benchmarks.md").write_text("\n".join(lines).rstrip() + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("docs")
    parser.add_argument("--load-before", default="")
    parser.add_argument("--processors", default="")
    arguments = parser.parse_args()
    results = read_results(arguments.results)
    if not results:
        sys.exit(f"report.py: no RESULT lines in {arguments.results}")
    docs = Path(arguments.docs)
    repo = Path(__file__).resolve().parent.parent
    info = machine(repo, arguments.load_before, arguments.processors)
    with tempfile.TemporaryDirectory() as work:
        plots = make_plots(results, docs, work)
    write_markdown(results, docs, info, plots)
    print(f"report.py: wrote {docs / 'benchmarks.md'} and {len(plots)} plots in {docs / 'bench'}")


if __name__ == "__main__":
    main()
