#!/usr/bin/env python3
"""Ratios of kantorix_effect_bench's JSON output: pass-through / memcpy, tone / sin loop."""
import json
import sys

data = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
times = {b["name"]: b["real_time"] for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
print(f"{'layout':<46}{'ns/frame':>10}{'x memcpy':>10}{'x sin':>10}")
for name, t in times.items():
    if not name.startswith(("BM_PassThrough", "BM_Tone", "BM_RenderCall")):  # also BM_PassThroughInPlace
        continue
    parts = dict(p.split(":") for p in name.split("/")[1:])
    ch = parts["channels"]
    memcpy = times[f"BM_Memcpy/{ch}"]
    sin = times[f"BM_SinLoop/{ch}"]
    print(f"{name:<46}{t / 512:>10.2f}{t / memcpy:>10.2f}{t / sin:>10.2f}")
