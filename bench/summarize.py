#!/usr/bin/env python3
"""Turns the raw tables of bench/run.sh into medians, ratios and target checks.

Usage: summarize.py RESULTS_DIR
       summarize.py --floor-args RESULTS_DIR WORKLOAD WORKFILE
The second form prints "REFRESHES RUNS_PER_ROW" for the drawing floor: the
median number of refreshes Orvex made (or, without its counters, the count the
line-feed throttle implies) and the drawing runs per row it needed.
"""
import os
import statistics
import sys

ROWS = 24
PEERS = ["xterm", "urxvt", "st"]
WORKLOADS = ["dense", "colour", "region", "cursor", "startup"]


def read_tsv(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def parse_stats(line):
    fields = {}
    for item in line.split()[1:]:
        key, _, value = item.partition("=")
        fields[key] = int(value)
    return fields


def stats_by_workload(results):
    out = {}
    for workload, _rep, line in read_tsv(os.path.join(results, "stats.tsv")):
        out.setdefault(workload, []).append(parse_stats(line))
    return out


def throttle_refreshes(line_feeds):
    """Refreshes of one uninterrupted burst: after 1, 2, 3, 4, then every 5 screenfuls."""
    n, used, level = 0, 0, 1
    while used + (ROWS - 1) * level <= line_feeds:
        used += (ROWS - 1) * level
        n += 1
        level = min(level + 1, 5)
    return n + 1  # and the one after the output stops


def floor_args(results, workload, workfile):
    stats = stats_by_workload(results).get(workload)
    if stats:
        refreshes = int(statistics.median(s["refreshes"] for s in stats))
        runs = statistics.median(s["draw_runs"] for s in stats) / max(refreshes, 1) / ROWS
    else:
        with open(workfile, "rb") as f:
            refreshes = throttle_refreshes(f.read().count(b"\n"))
        runs = 1
    print(refreshes, max(1, round(runs)) if runs > 1.5 else 1)


def fmt(value, digits=3):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return None if a is None or not b else a / b


def main(results):
    times = {}
    peak = {}
    for workload, who, _rep, seconds, kb in read_tsv(os.path.join(results, "times.tsv")):
        times.setdefault((workload, who), []).append(float(seconds))
        peak[(workload, who)] = max(peak.get((workload, who), 0), int(kb))
    floors = {}
    floor_refreshes = {}
    for workload, kind, _rep, seconds, n in read_tsv(os.path.join(results, "floor.tsv")):
        floors.setdefault((workload, kind), []).append(float(seconds))
        floor_refreshes[workload] = int(n)
    med = {k: statistics.median(v) for k, v in times.items()}
    fmed = {k: statistics.median(v) for k, v in floors.items()}
    peers = [p for p in PEERS if any(k[1] == p for k in med)]
    reps = max((len(v) for k, v in times.items() if k[0] != "startup"), default=0)
    sreps = len(times.get(("startup", "orvex"), []))

    lines = []
    say = lines.append
    say(f"Median seconds ({reps} repetitions; startup {sreps}); 80x24 cells, 7x14 font")
    head = f"{'workload':9}{'orvex':>9}" + "".join(f"{p:>9}" for p in peers)
    head += f"{'drain':>9}{'floor':>9}{'floor+':>9}"
    say(head)
    for w in WORKLOADS:
        row = f"{w:9}{fmt(med.get((w, 'orvex'))):>9}"
        row += "".join(f"{fmt(med.get((w, p))):>9}" for p in peers)
        row += f"{fmt(med.get((w, 'drain'))):>9}{fmt(fmed.get((w, 'floor'))):>9}"
        row += f"{fmt(fmed.get((w, 'floor_runs'))):>9}"
        say(row)
    say("  drain: the same file through a pty with no terminal (script -qfc 'cat FILE')")
    say("  floor: drawfloor, one clear and one text call per row and a round trip per")
    say("         refresh, for as many refreshes as Orvex made; floor+: with Orvex's")
    say("         runs per row and a colour change around each run")
    say("")
    say("Ratios of the medians (Orvex / other)")
    head = f"{'workload':9}" + "".join(f"{p:>9}" for p in peers) + f"{'drain':>9}{'bound':>9}"
    say(head)
    bound_ratio = {}
    for w in WORKLOADS:
        o = med.get((w, "orvex"))
        row = f"{w:9}" + "".join(f"{fmt(ratio(o, med.get((w, p))), 2):>9}" for p in peers)
        row += f"{fmt(ratio(o, med.get((w, 'drain'))), 2):>9}"
        floor = fmed.get((w, "floor_runs"), fmed.get((w, "floor")))
        drain = med.get((w, "drain"))
        bound = max(x for x in (floor, drain, 0.0) if x is not None) or None
        bound_ratio[w] = ratio(o, bound)
        row += f"{fmt(bound_ratio[w], 2):>9}"
        say(row)
    say("  bound: the larger of the drain limit and the drawing floor (floor+ where drawn)")
    say("")

    stats = stats_by_workload(results)
    say("Orvex's counters (median of the runs; levels: refreshes made at throttle level")
    say("1 = after a pause, 2-4 = after 1-3 screenfuls, 5 = after 4 or 5 screenfuls)")
    say(f"{'workload':9}{'refresh':>9}{'lvl1':>7}{'lvl2':>6}{'lvl3':>6}{'lvl4':>6}{'lvl5':>8}"
        f"{'runs':>10}{'requests':>11}")
    if not stats:
        say("  (no counters: this build does not print them)")
    for w in WORKLOADS:
        if w not in stats:
            continue
        s = stats[w]
        m = lambda key: int(statistics.median(x[key] for x in s))
        say(f"{w:9}{m('refreshes'):>9}{m('level1'):>7}{m('level2'):>6}{m('level3'):>6}"
            f"{m('level4'):>6}{m('level5'):>8}{m('draw_runs'):>10}{m('x_requests'):>11}")
    say("")

    say("Peak resident memory in KB (largest over the runs; 1000 lines of scrollback)")
    who_all = ["orvex"] + peers
    say(f"{'workload':9}" + "".join(f"{p:>9}" for p in who_all))
    for w in WORKLOADS:
        say(f"{w:9}" + "".join(f"{peak.get((w, p), 0):>9}" for p in who_all))
    overall = {p: max((v for k, v in peak.items() if k[1] == p), default=0) for p in who_all}
    say(f"{'largest':9}" + "".join(f"{overall[p]:>9}" for p in who_all))
    say("")

    latencies = pause_latencies(results)
    if latencies:
        latencies.sort()
        say(f"Pause: first refresh after a line followed by quiet, {len(latencies)} lines: "
            f"median {latencies[len(latencies) // 2] * 1e3:.2f} ms, "
            f"90% {latencies[int(len(latencies) * 0.9)] * 1e3:.2f} ms, "
            f"max {latencies[-1] * 1e3:.2f} ms (the wait before it is 2.5 ms)")
        say("")

    checks = read_tsv(os.path.join(results, "checks.tsv"))
    if checks:
        say("Last screen against orvex-replay (text by selection, cursor by report,")
        say("pixels against a full repaint after an exposure)")
        for fields in checks:
            say("  " + "  ".join(fields))
        say("")

    say("Targets")
    o = lambda w: med.get((w, "orvex"))
    below = lambda w: all(o(w) is not None and med.get((w, p)) is not None and o(w) < med[(w, p)]
                          for p in peers)
    def target(text, ok):
        say(f"  [{'met' if ok else 'NOT MET'}] {text}")
    target(f"cursor motion within 1.3 x drain ({fmt(ratio(o('cursor'), med.get(('cursor', 'drain'))), 2)})"
           " and below every peer", (ratio(o("cursor"), med.get(("cursor", "drain"))) or 99) <= 1.3
           and below("cursor"))
    target("scroll region below every peer", below("region"))
    for w, label in (("dense", "dense text"), ("colour", "colour churn")):
        target(f"{label} within 1.1 x max(drain, floor) ({fmt(bound_ratio.get(w), 2)})",
               (bound_ratio.get(w) or 99) <= 1.1)
    target(f"startup no slower than xterm ({fmt(ratio(o('startup'), med.get(('startup', 'xterm'))), 2)})",
           o("startup") is not None and med.get(("startup", "xterm")) is not None
           and o("startup") <= med[("startup", "xterm")])
    target("peak resident memory below every peer's",
           all(overall["orvex"] < overall[p] for p in peers if overall[p]))
    print("\n".join(lines))


def pause_latencies(results):
    writes_path = os.path.join(results, "pause-writes.txt")
    refresh_path = os.path.join(results, "pause-refreshes.txt")
    if not (os.path.exists(writes_path) and os.path.exists(refresh_path)):
        return []
    with open(writes_path) as f:
        writes = [float(x) for x in f.read().split()]
    with open(refresh_path) as f:
        refreshes = sorted(int(x) / 1e9 for x in f.read().split())
    out = []
    j = 0
    for t in writes:
        while j < len(refreshes) and refreshes[j] < t:
            j += 1
        if j < len(refreshes):
            out.append(refreshes[j] - t)
    return out


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--floor-args":
        floor_args(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit(__doc__)
