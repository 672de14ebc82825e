#!/usr/bin/env python3
"""Runs bench_landscape (its own output as usual), then prints each landscape job beside its
yardstick (zlib's compress2 of the same scan lines at the same level), the change probe spread over
frames beside the probe's height pass in one go (with the frames it takes and its longest one), the
full send spread over frames beside the same send in one go, and how the time grows from one size
to the next against the growth in vertices. usage: landscape_ratio.py PATH/TO/bench_landscape"""
import sys

from bench_runs import run_benchmarks


def main():
    binary = sys.argv[1]
    runs = run_benchmarks(binary, sys.argv[2:])
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    def key(name):
        return "/".join(p for p in name.split("/") if not p.startswith(("real_time", "iterations:")))
    ms = {key(b["name"]): b["real_time"] * scale[b["time_unit"]] for b in runs}
    size = {key(b["name"]): b.get("file_bytes", 0) for b in runs}
    counter = {key(b["name"]): b for b in runs}
    sys.stdout.flush()
    for job in ("HeightExport", "ProbeHeights"):
        print("\n%-14s %9s %10s %10s %7s %12s %12s" % (job, "vertices", "ours ms", "zlib ms", "ratio", "growth",
                                                      "vertex growth"))
        prev = None
        for cells in (16, 32, 64):
            ours, base = ms.get("%s/%d" % (job, cells)), ms.get("%sYardstick/%d" % (job, cells))
            if ours is None or base is None:
                continue
            n = cells * 63 + 1
            grow = "" if prev is None else "%.2fx" % (ours / prev[0])
            vgrow = "" if prev is None else "%.2fx" % (n * n / prev[1] ** 2)
            print("%-14s %9d %10.1f %10.1f %6.2fx %12s %12s" % ("", n, ours, base, ours / base, grow, vgrow))
            prev = (ours, n)
    print("\n%-14s %9s %10s %10s %7s %8s %11s %12s %12s" % ("SpreadProbe", "vertices", "total ms", "whole ms",
                                                           "ratio", "frames", "longest ms", "growth", "vertex growth"))
    prev = None
    for cells in (16, 32, 64):
        ours, base = ms.get("SpreadProbe/%d" % cells), ms.get("ProbeHeights/%d" % cells)
        if ours is None or base is None:
            continue
        n = cells * 63 + 1
        run = counter["SpreadProbe/%d" % cells]
        grow = "" if prev is None else "%.2fx" % (ours / prev[0])
        vgrow = "" if prev is None else "%.2fx" % (n * n / prev[1] ** 2)
        print("%-14s %9d %10.1f %10.1f %6.2fx %8d %11.2f %12s %12s" % ("", n, ours, base, ours / base, run["frames"],
                                                                    run["longest_ms"], grow, vgrow))
        prev = (ours, n)
    print("\n%-14s %9s %10s %10s %8s %11s %11s" % ("SpreadSend", "vertices", "total ms", "whole ms", "frames",
                                                   "longest ms", "(its CPU)"))
    for cells in (16, 32, 64):
        ours, base = ms.get("SpreadSend/%d" % cells), ms.get("WholeSend/%d" % cells)
        if ours is None or base is None:
            continue
        run = counter["SpreadSend/%d" % cells]
        print("%-14s %9d %10.1f %10.1f %8d %11.2f %11.2f" % ("", cells * 63 + 1, ours, base, run["frames"],
                                                           run["longest_ms"], run["longest_cpu_ms"]))
    layered = counter.get("SpreadSendEditLayer/64")
    if layered:
        print("%-14s %9s %10.1f %10s %8d %11.2f %11.2f" % ("  +edit layer", "4033", ms["SpreadSendEditLayer/64"], "",
                                                         layered["frames"], layered["longest_ms"],
                                                         layered["longest_cpu_ms"]))
    print("\n%-8s %10s %14s" % ("level", "export ms", "file bytes"))
    for level in range(1, 7):
        name = "HeightExportAtLevel/%d" % level
        if name in ms:
            print("%-8d %10.1f %14d" % (level, ms[name], size[name]))


if __name__ == "__main__":
    main()
