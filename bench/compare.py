#!/usr/bin/env python3
"""Runs every bench_* program and prints each figure beside its baseline measured in the same run.

A figure is a pair of benchmarks named "<figure>/ours" and "<figure>/baseline". Budgets (the
largest acceptable ours/baseline ratio) are listed below; a figure over its budget is marked.
Programs may also print free-form lines of their own (start-up time, memory) which are passed on.
"""
import glob
import json
import os
import subprocess
import sys

BUDGETS = {
    "save_mod_bytes_20MiB": 3.0,
    "activity_full_scan_64MiB": 1.0,
    "startup_first_command": 1.15,
}


def main() -> int:
    bindir = sys.argv[1]
    programs = sorted(glob.glob(os.path.join(bindir, "bench_*")))
    if not programs:
        print("no benchmark programs in", bindir)
        return 1
    over = 0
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
            if name.endswith("/real_time"):
                name = name[: -len("/real_time")]
            times[name] = (b["real_time"], b["time_unit"])
        figures = sorted({n.rsplit("/", 1)[0] for n in times if "/" in n})
        for fig in figures:
            ours = times.get(fig + "/ours")
            base = times.get(fig + "/baseline")
            if ours and base:
                ratio = ours[0] / base[0] if base[0] else float("inf")
                budget = BUDGETS.get(fig)
                mark = ""
                if budget is not None:
                    mark = f"  (budget ≤ {budget:g}×: {'ok' if ratio <= budget else 'OVER'})"
                    over += ratio > budget
                print(f"{fig:40s} ours {ours[0]:10.2f} {ours[1]}   baseline {base[0]:10.2f} {base[1]}   ratio {ratio:6.2f}×{mark}")
            else:
                for suffix in ("ours", "baseline"):
                    t = times.get(f"{fig}/{suffix}")
                    if t:
                        print(f"{fig + '/' + suffix:40s} {t[0]:10.2f} {t[1]}")
        if out.stderr.strip():
            print(out.stderr.strip())
            # Programs with absolute budgets (start-up time, memory) mark a miss the same way.
            over += out.stderr.count(": OVER")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
