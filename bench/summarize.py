#!/usr/bin/env python3
"""Turns the raw tables of bench/run.sh into medians, ratios and target checks.

Usage: summarize.py RESULTS_DIR
       summarize.py --floor-args RESULTS_DIR WORKLOAD WORKFILE
The second form prints "REFRESHES RUNS_PER_ROW" for the drawing floor: the
median number of refreshes the first Orvex build made (or, without its
counters, the count the line-feed throttle implies) and the drawing runs per
row it needed.
"""
import os
import statistics
import sys

ROWS = 24
PEERS = ["xterm", "urxvt", "st"]
WORKLOADS = ["dense", "colour", "region", "cursor", "startup", "theme"]
# Rows that only Orvex runs, compared with the peers' row of the same kind.
PEER_ROW = {"theme": "startup"}
# Rows against rxvt-unicode alone: dense text over a tiled image and over the
# shaded desktop, and startup with a screen-sized image scaled to the window.
BACKGROUNDS = ["tiled", "shaded", "imgstart"]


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


def read_stats(results):
    out = {}
    for workload, who, _rep, line in read_tsv(os.path.join(results, "stats.tsv")):
        out.setdefault((workload, who), []).append(parse_stats(line))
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
    stats = read_stats(results).get((workload, "orvex"))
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


def pause_latencies(results, tag):
    writes_path = os.path.join(results, f"pause-writes-{tag}.txt")
    refresh_path = os.path.join(results, f"pause-refreshes-{tag}.txt")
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
    return sorted(out)


def scrollback_rows(med, times, peak, say):
    """The scrollback rows: each build's dense text and colour churn at 1000 and
    32000 lines of scrollback against rxvt-unicode's at 32000, and orvex-replay
    at 1000 and 30000 lines over a long coloured stream."""
    def builds_of(workload):
        names = [k[1].split("@")[0] for k in times if k[0] == workload]
        return [b for b in dict.fromkeys(names) if b.startswith("orvex")]

    for w, label in (("dense", "dense text"), ("colour", "colour churn")):
        workload = "scrollback-" + w
        sb = builds_of(workload)
        if not sb:
            continue
        urxvt = med.get((workload, "urxvt@32000"))
        n = max(len(v) for k, v in times.items() if k[0] == workload)
        say(f"Scrollback: {label}, median seconds ({n} repetitions)")
        say(f"{'build':16}{'-L 1000':>10}{'-L 32000':>10}{'ratio':>8}{'urxvt -sl 32000':>17}"
            f"{'÷ urxvt':>9}")
        for b in sb:
            small, large = med.get((workload, b + "@1000")), med.get((workload, b + "@32000"))
            say(f"{b:16}{fmt(small):>10}{fmt(large):>10}{fmt(ratio(large, small), 2):>8}"
                f"{fmt(urxvt):>17}{fmt(ratio(large, urxvt), 2):>9}")
        for b in sb:
            small, large = med.get((workload, b + "@1000")), med.get((workload, b + "@32000"))
            r = ratio(large, small)
            ok = r is not None and r <= 1.1
            say(f"  [{'met' if ok else 'NOT MET'}] {b}: -L 32000 within 1.1 x -L 1000 ({fmt(r, 2)})")
            ok = large is not None and urxvt is not None and large < urxvt
            say(f"  [{'met' if ok else 'NOT MET'}] {b}: -L 32000 below urxvt -sl 32000"
                f" ({fmt(ratio(large, urxvt), 2)})")
        held = [f"{who} {peak[(workload, who)]}" for who in
                [b + "@32000" for b in sb] + ["urxvt@32000"] if (workload, who) in peak]
        say("  peak resident memory in KB at 32000 lines: " + ", ".join(held))
        say("")

    rb = builds_of("replay")
    if rb:
        n = max(len(v) for k, v in times.items() if k[0] == "replay")
        say(f"Scrollback: orvex-replay over the long coloured stream, median seconds ({n} repetitions)")
        say(f"{'build':16}{'--save-lines 1000':>19}{'--save-lines 30000':>20}{'ratio':>8}")
        for b in rb:
            small, large = med.get(("replay", b + "@1000")), med.get(("replay", b + "@30000"))
            say(f"{b:16}{fmt(small):>19}{fmt(large):>20}{fmt(ratio(large, small), 2):>8}")
        for b in rb:
            small, large = med.get(("replay", b + "@1000")), med.get(("replay", b + "@30000"))
            r = ratio(large, small)
            ok = r is not None and r <= 1.2
            say(f"  [{'met' if ok else 'NOT MET'}] {b}: 30000 lines within 1.2 x 1000 ({fmt(r, 2)})")
        say("")


def feel_rows(results, peak, say):
    """The rows of what users feel: per-frame CPU of the server and the
    terminal, keystroke latency, and memory after a long output."""
    frames = {}
    for kind, who, _rep, n, server, term in read_tsv(os.path.join(results, "frames.tsv")):
        frames.setdefault((kind, who), []).append((int(server) / int(n) / 1e3,
                                                   int(term) / int(n) / 1e3))
    whos = list(dict.fromkeys(k[1] for k in frames if k[0] != "floor"))
    if frames:
        n = max(len(v) for v in frames.values())
        say(f"Frames: CPU per frame in microseconds, server / terminal (median of {n}; one new")
        say("screen every 20 ms, so every terminal draws every frame)")
        say(f"{'kind':10}" + "".join(f"{w:>16}" for w in whos))
        med = {}
        for kind in ("plain", "colour", "scattered"):
            cells = []
            for w in whos:
                v = frames.get((kind, w))
                if v:
                    med[(kind, w)] = (statistics.median(x[0] for x in v),
                                      statistics.median(x[1] for x in v))
                    cells.append(f"{med[(kind, w)][0]:.0f} / {med[(kind, w)][1]:.0f}")
                else:
                    cells.append("-")
            say(f"{kind:10}" + "".join(f"{c:>16}" for c in cells))
        floors = [(w, statistics.median(x[0] for x in frames[("floor", w)]))
                  for w in ("wakeup", "wakeup+rt") if ("floor", w) in frames]
        if floors:
            say("floor     " + "".join(f"{w}{v:>7.0f}   " for w, v in floors) +
                "(server µs a frame)")
            say("  (wakeup: a client drawing one character a frame; wakeup+rt: the same with the")
            say("  round trip that ends each of Orvex's refreshes: the floor of its frames)")
        for b in [w for w in whos if w.startswith("orvex")]:
            for kind in ("plain", "colour", "scattered"):
                peers = [med[(kind, p)][0] for p in PEERS if (kind, p) in med]
                if (kind, b) not in med or not peers:
                    continue
                r = med[(kind, b)][0] / min(peers)
                say(f"  [{'met' if r <= 0.9 else 'NOT MET'}] {b}: {kind} server CPU per frame"
                    f" at most 0.9 x the best peer's ({r:.2f})")
        say("")

    lat = {}
    for who, _rep, us in read_tsv(os.path.join(results, "latency.tsv")):
        if float(us) >= 0:
            lat.setdefault(who, []).append(float(us) / 1e3)
    if lat:
        say("Latency: XTest key into cat to the first drawing in the window, ms")
        say(f"{'':10}" + "".join(f"{w:>14}" for w in lat))
        for label, q in (("median", 0.5), ("95%", 0.95)):
            vals = [sorted(v)[min(len(v) - 1, int(len(v) * q))] for v in lat.values()]
            say(f"{label:10}" + "".join(f"{x:>14.2f}" for x in vals))
        say(f"{'keys':10}" + "".join(f"{len(v):>14}" for v in lat.values()))
        say("")

    mem = [(who.split("@")[0], int(who.split("@")[1]), kb) for (w, who), kb in peak.items()
           if w.startswith("seq-") and "@" in who]
    if mem:
        names = list(dict.fromkeys(m[0] for m in mem))
        say("Memory: peak resident KB after seq 1 1000000 (st has no scrollback option)")
        say(f"{'lines':10}" + "".join(f"{w:>14}" for w in names))
        for lines in (1000, 10000):
            vals = {m[0]: m[2] for m in mem if m[1] == lines}
            say(f"{lines:<10}" + "".join(f"{vals.get(w, 0):>14}" for w in names))
        say("")

    pix = read_tsv(os.path.join(results, "pixels.tsv"))
    if pix:
        bad = [f for f in pix if not f[-1].endswith("same")]
        say(f"Pixels: last screens against the replaced drawing (ORVEX_RENDER_LEGACY=1):"
            f" {len(pix) - len(bad)} of {len(pix)} the same")
        for fields in bad:
            say("  " + "  ".join(fields))
        say("")


def main(results):
    times, peak = {}, {}
    for workload, who, _rep, seconds, kb in read_tsv(os.path.join(results, "times.tsv")):
        times.setdefault((workload, who), []).append(float(seconds))
        peak[(workload, who)] = max(peak.get((workload, who), 0), int(kb))
    floors = {}
    for workload, kind, _rep, seconds, _n in read_tsv(os.path.join(results, "floor.tsv")):
        floors.setdefault((workload, kind), []).append(float(seconds))
    med = {k: statistics.median(v) for k, v in times.items()}
    fmed = {k: statistics.median(v) for k, v in floors.items()}
    whos = list(dict.fromkeys(k[1] for k in times if k[0] in WORKLOADS))  # in the order they ran
    builds = [w for w in whos if w == "orvex"] + [w for w in whos if w.startswith("orvex:")]
    peers = [p for p in PEERS if p in whos]
    reps = max((len(v) for k, v in times.items() if k[0] not in ("startup", "theme", "imgstart")),
               default=0)
    sreps = len(times.get(("startup", "orvex"), []))
    lines = []
    say = lines.append
    scrollback_rows(med, times, peak, say)
    feel_rows(results, peak, say)
    if not whos:
        print("\n".join(lines))
        return
    # Only the workloads this run measured (bench/run.sh --only).
    ran = [w for w in WORKLOADS + BACKGROUNDS if any(k[0] == w for k in times)]

    say(f"Median seconds ({reps} repetitions; startup {sreps}); 80x24 cells, 7x14 font")
    cols = builds + peers
    say(f"{'workload':9}" + "".join(f"{c:>14}" for c in cols) + f"{'drain':>9}{'floor':>9}{'floor+':>9}")
    for w in ran:
        say(f"{w:9}" + "".join(f"{fmt(med.get((w, c))):>14}" for c in cols)
            + f"{fmt(med.get((w, 'drain'))):>9}{fmt(fmed.get((w, 'floor'))):>9}"
            + f"{fmt(fmed.get((w, 'floor_runs'))):>9}")
    say("  theme:  Orvex's startup reading the default theme (peers: their startup row)")
    say("  drain:  the same file through a pty and no terminal (script -qfc 'cat FILE')")
    say("  floor:  drawfloor, one clear and one text call per changed row and a round")
    say("          trip per refresh, for as many refreshes as Orvex made")
    say("  floor+: the same with Orvex's runs per row, each in its own colours")
    if any(w in ran for w in BACKGROUNDS):
        say("  tiled, shaded: dense text over a tiled image (-P tile.png, urxvt -pixmap)")
        say("          and over the desktop shaded by half (-O --shade 50, urxvt -tr -sh 50)")
        say("  imgstart: startup with a 1920x1080 image scaled to the window")
    say("")

    stats = read_stats(results)
    for b in builds:
        say(f"Ratios of the medians for {b} (Orvex / other)")
        say(f"{'workload':9}" + "".join(f"{p:>9}" for p in peers) + f"{'drain':>9}{'bound':>9}")
        bound_ratio = {}
        for w in ran:
            o = med.get((w, b))
            floor = fmed.get((w, "floor_runs"), fmed.get((w, "floor")))
            drain = med.get((w, "drain"))
            bound = max([x for x in (floor, drain) if x is not None], default=None)
            bound_ratio[w] = ratio(o, bound)
            pw = PEER_ROW.get(w, w)
            say(f"{w:9}" + "".join(f"{fmt(ratio(o, med.get((pw, p))), 2):>9}" for p in peers)
                + f"{fmt(ratio(o, drain), 2):>9}{fmt(bound_ratio[w], 2):>9}")
        say("  bound: the larger of the drain limit and the drawing floor (floor+ where drawn)")
        say("")

        if any(k[1] == b for k in stats):
            say(f"Counters of {b} (median of the runs).  Refreshes by the throttle level")
            say("at the refresh: 1 = after a pause, 2-4 = after 1-3 screenfuls of line feeds,")
            say("5 = after 4 or 5; runs = drawing runs; requests = X requests in all")
            say(f"{'workload':9}{'refresh':>9}{'lvl1':>7}{'lvl2':>6}{'lvl3':>6}{'lvl4':>6}"
                f"{'lvl5':>8}{'runs':>10}{'requests':>11}")
            for w in ran:
                s = stats.get((w, b))
                if not s:
                    continue
                m = lambda key: int(statistics.median(x[key] for x in s))
                say(f"{w:9}{m('refreshes'):>9}{m('level1'):>7}{m('level2'):>6}{m('level3'):>6}"
                    f"{m('level4'):>6}{m('level5'):>8}{m('draw_runs'):>10}{m('x_requests'):>11}")
        else:
            say(f"Counters of {b}: none (this build does not print them)")
        lat = pause_latencies(results, b.replace(":", "-"))
        if lat:
            say(f"Pause: first refresh after a line followed by 20 ms of quiet ({len(lat)} lines):"
                f" median {lat[len(lat) // 2] * 1e3:.2f} ms, 90% {lat[int(len(lat) * 0.9)] * 1e3:.2f}"
                f" ms, max {lat[-1] * 1e3:.2f} ms")
        say("")

        o = lambda w: med.get((w, b))
        below = lambda w: o(w) is not None and all(
            med.get((w, p)) is not None and o(w) < med[(w, p)] for p in peers)
        largest = lambda who: max((v for k, v in peak.items()
                                   if k[1] == who and k[0] in WORKLOADS), default=0)

        def target(text, ok, *workloads):
            if all(w in ran for w in workloads):
                say(f"  [{'met' if ok else 'NOT MET'}] {text}")
        say(f"Targets for {b}")
        cursor_drain = ratio(o("cursor"), med.get(("cursor", "drain")))
        target(f"cursor motion within 1.3 x drain ({fmt(cursor_drain, 2)}) and below every peer",
               cursor_drain is not None and cursor_drain <= 1.3 and below("cursor"), "cursor")
        target("scroll region below every peer", below("region"), "region")
        for w, label in (("dense", "dense text"), ("colour", "colour churn")):
            target(f"{label} within 1.1 x max(drain, floor) ({fmt(bound_ratio.get(w), 2)})",
                   bound_ratio.get(w) is not None and bound_ratio[w] <= 1.1, w)
        startup = ratio(o("startup"), med.get(("startup", "xterm")))
        target(f"startup no slower than xterm ({fmt(startup, 2)})",
               startup is not None and startup <= 1.0, "startup")
        themed = ratio(o("theme"), med.get(("startup", "xterm")))
        target(f"startup with the default theme no slower than xterm ({fmt(themed, 2)})",
               themed is not None and themed <= 1.0, "theme")
        target(f"peak resident memory below every peer's ({largest(b)} KB)",
               all(largest(b) < largest(p) for p in peers if largest(p)))
        for w in BACKGROUNDS:
            t_ratio = ratio(o(w), med.get((w, "urxvt")))
            o_kb, u_kb = peak.get((w, b), 0), peak.get((w, "urxvt"), 0)
            target(f"{w} below rxvt-unicode ({fmt(t_ratio, 2)}), peak memory too"
                   f" ({o_kb} KB against {u_kb} KB)",
                   t_ratio is not None and t_ratio < 1.0 and 0 < o_kb < u_kb, w)
        say("")

    say("Peak resident memory in KB (largest over the runs; 1000 lines of scrollback)")
    say(f"{'workload':9}" + "".join(f"{c:>14}" for c in cols))
    for w in ran:
        say(f"{w:9}" + "".join(f"{peak.get((w, c), 0):>14}" for c in cols))
    say("")

    checks = read_tsv(os.path.join(results, "checks.tsv"))
    if checks:
        say("Last screen against orvex-replay (text by selection, cursor by report,")
        say("pixels against a full repaint after an exposure)")
        for fields in checks:
            say("  " + "  ".join(fields))
    print("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--floor-args":
        floor_args(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit(__doc__)
