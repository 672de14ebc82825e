#!/usr/bin/env python3
"""Runs bench_codec (its own output as usual), then Python's json on the same data, and prints
how many times faster the codec is. usage: codec_ratio.py PATH/TO/bench_codec [benchmark args]"""
import json
import os
import subprocess
import sys

from bench_runs import run_benchmarks

here = os.path.dirname(os.path.abspath(__file__))


def main():
    binary = sys.argv[1]
    cpp = run_benchmarks(binary, sys.argv[2:])
    py = json.loads(subprocess.run([sys.executable, os.path.join(here, "codec_py.py"), "--json"], check=True,
                                   capture_output=True, text=True).stdout)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    sys.stdout.flush()
    print("\n%-16s %12s %12s %9s   (same text: bytes)" % ("case", "C++", "Python", "ratio"))
    for b in cpp:
        name = b["name"].removeprefix("BM_")
        if name not in py:
            continue
        c = b["real_time"] * scale[b["time_unit"]]
        p = py[name]["seconds"]
        same = "" if not py[name]["text_bytes"] else (
            "yes" if int(b.get("text_bytes", -1)) == py[name]["text_bytes"] else "NO: %d vs %d" % (
                b.get("text_bytes", -1), py[name]["text_bytes"]))
        print("%-16s %9.3f ms %9.3f ms %8.1fx   %s" % (name, c * 1e3, p * 1e3, p / c, same))


if __name__ == "__main__":
    main()
