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
    path, n = b["run_name"].rsplit("/", 1)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    ms[(path.split("/")[-1], int(n))] = b["real_time"] * scale

print("| attributes | processor | bundle | framework | processor / framework | bundle / framework |")
print("|---|---|---|---|---|---|")
for n in sorted({n for _, n in ms}):
    p, b, f = ms.get(("Processor", n)), ms.get(("Bundle", n)), ms.get(("Framework", n))
    print(f"| {n:,} | {p:.1f} ms | {b:.1f} ms | {f:.1f} ms | {p / f:.2f} | {b / f:.2f} |")
