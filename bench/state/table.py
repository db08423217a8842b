#!/usr/bin/env python3
"""Turns corvelane_bench_state's JSON (--benchmark_format=json) into a Markdown table."""
import json
import sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
# With --benchmark_repetitions the medians stand for each benchmark, otherwise its one run.
runs = [b for b in data["benchmarks"] if b.get("aggregate_name") == "median"]
if not runs:
    runs = [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
ms = {}
for b in runs:
    parts = b["run_name"].split("/")
    family, path, n = parts[0], parts[1], (int(parts[2]) if len(parts) > 2 else 0)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    ms[(family, path, abs(int(n)))] = b["real_time"] * scale

for family, what in (("Restore", "attributes on the root"), ("Children", "PARAM children besides the ten")):
    sizes = sorted({n for f, _, n in ms if f == family})
    if not sizes:
        continue
    print(f"\n{what}:\n")
    print("| n | processor | bundle | framework | processor / framework | bundle / framework |")
    print("|---|---|---|---|---|---|")
    for n in sizes:
        p, b, f = (ms.get((family, path, n)) for path in ("Processor", "Bundle", "Framework"))
        print(f"| {n:,} | {p:.1f} ms | {b:.1f} ms | {f:.1f} ms | {p / f:.2f} | {b / f:.2f} |")

refusals = sorted((path, t) for (f, path, _), t in ms.items() if f == "Refuse")
if refusals:
    print("\nhostile blobs of about 1.6 MB, refused by the processor:\n")
    print("| form | time |")
    print("|---|---|")
    for path, t in refusals:
        print(f"| {path} | {t:.1f} ms |")
