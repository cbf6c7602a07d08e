#!/usr/bin/env python3
"""Runs every bench_* program and every bench/page_*.mjs script and prints each figure beside its
baseline measured in the same run.

A figure is a pair of benchmarks named "<figure>/ours" and "<figure>/baseline". Budgets (the
largest acceptable ours/baseline ratio) are listed below; a figure over its budget is marked.
Programs may also print free-form lines of their own (start-up time, memory) which are passed on.

Page scripts run with node and drive the page in Chromium. Each prints one JSON object on stdout,
{"figures": [{"name": ..., "ours_ms": ..., "baseline_ms": ..., "note": ...}]} ("note" optional; a
figure held to an absolute limit gives "limit_ms" instead of "baseline_ms"),
and exits non-zero when something it checks besides time is wrong. They find what they need in
the environment: KESTREL_CHROMIUM, KESTREL_UI_DIR and KESTREL_CMD_HOST.
"""
import glob
import json
import re
import os
import shutil
import subprocess
import sys

BUDGETS = {
    "save_mod_bytes_20MiB": 3.0,
    "activity_full_scan_64MiB": 1.0,
    "startup_first_command": 1.10,
    "editor_keystroke_5000_flags": 4.0,
    "sky_preset_six_faces": 2.5,
    "recent_sessions_first_500_logs": 1.5,
    # A round with nothing new costs the same however many logs the folder holds.
    "get_roblox_activity_5000_beside_10_logs": 1.5,
    # Only processes that could be the game are looked at closely.
    "game_process_lookup": 1.0,
    # The Recent servers dialog's 200 rows beside 200 plain rows, with and without the page's own blur.
    "recent_dialog_200_rows": 2.0,
    "recent_dialog_200_rows_blur_behind": 2.0,
}

# Figures with no baseline tool, held to an absolute limit in milliseconds instead.
LIMITS_MS = {
    "recent_sessions_nothing_new": 2.0,
    "activity_logs_nothing_new_10_logs": 0.5,
    "activity_logs_nothing_new_5000_logs": 0.5,
    # The page's poll and a watcher's round with nothing new, the process lookup included.
    "get_roblox_activity_5000_logs": 0.5,
    "watcher_round_5000_logs": 0.5,
}

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def figure_line(fig: str, ours: float, ours_unit: str, base: float, base_unit: str) -> tuple[str, bool]:
    """One figure beside its baseline; the second value says whether it is over its budget."""
    ratio = ours / base if base else float("inf")
    budget = BUDGETS.get(fig)
    mark = ""
    over = False
    if budget is not None:
        over = ratio > budget
        mark = f"  (budget ≤ {budget:g}×: {'OVER' if over else 'ok'})"
    line = f"{fig:40s} ours {ours:10.2f} {ours_unit}   baseline {base:10.2f} {base_unit}   ratio {ratio:6.2f}×{mark}"
    return line, over


def limit_line(fig: str, ms: float, limit: float) -> tuple[str, bool]:
    """A figure held to an absolute limit in milliseconds; the second value says whether it is over."""
    over = ms > limit
    return f"{fig:40s} ours {ms:10.3f} ms   (limit ≤ {limit:g} ms: {'OVER' if over else 'ok'})", over


def run_page_scripts(bindir: str) -> int:
    """Runs bench/page_*.mjs; answers how many figures were over budget or failed."""
    scripts = sorted(glob.glob(os.path.join(HERE, "page_*.mjs")))
    if not scripts:
        return 0
    node = shutil.which("node")
    chromium = os.environ.get("KESTREL_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not node or not chromium:
        print(f"page benchmarks need node and chromium (found node: {node or 'no'}, chromium: {chromium or 'no'})")
        return len(scripts)
    env = dict(os.environ)
    env.setdefault("KESTREL_CHROMIUM", chromium)
    env.setdefault("KESTREL_UI_DIR", os.path.join(ROOT, "ui"))
    cmd_host = os.path.join(bindir, "kestrel_cmd_host")
    if os.path.exists(cmd_host):
        env.setdefault("KESTREL_CMD_HOST", cmd_host)
    over = 0
    for script in scripts:
        print(f"== {os.path.relpath(script, ROOT)}", flush=True)
        out = subprocess.run([node, script], capture_output=True, text=True, cwd=ROOT, env=env)
        if out.stderr.strip():
            print(out.stderr.strip())
        try:
            figures = json.loads(out.stdout)["figures"]
        except (json.JSONDecodeError, KeyError, TypeError):
            print(out.stdout.strip() or f"{os.path.basename(script)} printed no figures")
            over += 1
            continue
        for f in figures:
            if "limit_ms" in f:
                line, is_over = limit_line(f["name"], float(f["ours_ms"]), float(f["limit_ms"]))
            else:
                line, is_over = figure_line(f["name"], float(f["ours_ms"]), "ms", float(f["baseline_ms"]), "ms")
            print(line)
            if f.get("note"):
                print(f"{'':40s} {f['note']}")
            over += is_over
        if out.returncode != 0:
            over += 1
    return over


def main() -> int:
    bindir = sys.argv[1]
    programs = sorted(glob.glob(os.path.join(bindir, "bench_*")))
    over = 0
    if not programs:
        print("no benchmark programs in", bindir)
        over += 1
    for prog in programs:
        print(f"== {os.path.basename(prog)}", flush=True)
        out = subprocess.run([prog, "--benchmark_format=json"], capture_output=True, text=True)
        if out.returncode != 0:
            print(out.stderr)
            over += 1
            continue
        try:
            data = json.loads(out.stdout)
        except json.JSONDecodeError:
            print(out.stdout)
            continue
        times = {}
        for b in data.get("benchmarks", []):
            name = b["name"]
            # Google Benchmark appends run settings to the name ("/iterations:5/manual_time",
            # "/real_time"); the figure is the part before them.
            name = re.sub(r"(/(iterations:\d+|repeats:\d+|real_time|manual_time))+$", "", name)
            times[name] = (b["real_time"], b["time_unit"])
        figures = sorted({n.rsplit("/", 1)[0] for n in times if "/" in n})
        for fig in figures:
            ours = times.get(fig + "/ours")
            base = times.get(fig + "/baseline")
            if ours and base:
                line, is_over = figure_line(fig, ours[0], ours[1], base[0], base[1])
                print(line)
                over += is_over
            elif ours and fig in LIMITS_MS:
                ms = ours[0] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[ours[1]]
                line, is_over = limit_line(fig, ms, LIMITS_MS[fig])
                print(line)
                over += is_over
            else:
                for suffix in ("ours", "baseline"):
                    t = times.get(f"{fig}/{suffix}")
                    if t:
                        print(f"{fig + '/' + suffix:40s} {t[0]:10.2f} {t[1]}")
        if out.stderr.strip():
            print(out.stderr.strip())
            # Programs with absolute budgets (start-up time, memory) mark a miss the same way.
            over += out.stderr.count(": OVER")
    over += run_page_scripts(bindir)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
