#!/usr/bin/env python3
"""Python's json module on the same data as bench/codec.cpp (keep the two in step).

Prints one line per case; with --json, one JSON object of per-iteration seconds instead.
"""
import json
import sys
import timeit


def numbers_message():
    h = [(i * 31) % 100000 - 50000 if i % 4 == 0 else ((i * 7919) % 2000003 - 1000000) / 1000.0
         for i in range(1290000)]
    return {"t": "terrain_heights", "name": "Landscape_1", "h": h}


def xf_messages():
    out = []
    for i in range(10000):
        xf = [((i * (k + 3) * 7919) % 2000001 - 1000000) / 1000.0 for k in range(3)]
        xf += [((i * (k + 11) * 104729) % 2000001 - 1000000) / 1000000.0 for k in range(3, 12)]
        xf += [((i * k) % 300 + 1) / 100.0 for k in range(12, 15)]
        out.append({"t": "xf", "items": [["a%06d" % i, xf]]})
    return out


def dumps(v):
    return json.dumps(v, separators=(",", ":"))


def best(fn, number=1, repeat=5):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def main():
    numbers = numbers_message()
    numbers_text = dumps(numbers)
    xfs = xf_messages()
    xf_lines = [dumps(m) for m in xfs]
    xf_bytes = sum(len(l) for l in xf_lines)
    raw = [((i * 7919) % 2000003 - 1000000) / 7.0 for i in range(1500)]
    nd = [3 if i % 15 < 3 else 6 if i % 15 < 12 else 5 for i in range(1500)]

    def round_xf():
        for v, n in zip(raw, nd):
            r = round(v, n)
            r = 0.0 if r == 0 else r

    res = {
        "EncodeNumbers": (best(lambda: dumps(numbers)), len(numbers_text)),
        "DecodeNumbers": (best(lambda: json.loads(numbers_text)), len(numbers_text)),
        "EncodeXf": (best(lambda: [dumps(m) for m in xfs]), xf_bytes),
        "DecodeXf": (best(lambda: [json.loads(l) for l in xf_lines]), xf_bytes),
        "RoundXf": (best(round_xf, number=20), 0),
    }
    if "--json" in sys.argv:
        print(json.dumps({k: {"seconds": s, "text_bytes": b} for k, (s, b) in res.items()}))
        return
    for k, (s, b) in res.items():
        rate = "%8.1f MB/s" % (b / s / 1e6) if b else ""
        print("python %-14s %10.3f ms %s" % (k, s * 1e3, rate))


if __name__ == "__main__":
    main()
