#!/usr/bin/env python3
"""Turns corvelane_bench_bundle's JSON (--benchmark_format=json) into Markdown tables."""
import json
import sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
rtf = {b["name"]: b.get("rtf", 0.0) for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
columns = [(r, n) for r in (44100, 48000, 96000) for n in (32, 512, 4096)]
characters = ["Tape", "Bucket", "Digital", "Ping", "Diffuse", "Drift", "Multi", "Dub", "Crush", "Duck"]

print("Real-time factor (seconds of audio per second of CPU, stereo, one core):\n")
print("| | " + " | ".join(f"{r / 1000:g} kHz / {n}" for r, n in columns) + " |")
print("|---" * (len(columns) + 1) + "|")
for c in characters + ["Bypassed"]:
    key = (lambda r, n: f"Bundle/{c}/{r}/{n}") if c != "Bypassed" else (lambda r, n: f"Bypassed/{r}/{n}")
    print(f"| {c} | " + " | ".join(f"{rtf.get(key(r, n), 0):,.0f}" for r, n in columns) + " |")

print("\nSilent tail against signal (48 kHz, 512-sample blocks, 40 ms delay), real-time factor:\n")
print("| | signal | silent tail | tail / signal cost |")
print("|---|---|---|---|")
for c in characters:
    s, t = rtf.get(f"Signal/{c}", 0), rtf.get(f"SilentTail/{c}", 0)
    print(f"| {c} | {s:,.0f} | {t:,.0f} | {s / t if t else 0:.2f} |")
