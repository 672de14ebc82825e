#!/usr/bin/env python3
"""Answers the C++ tests with what Python itself does, one input line -> one output line.

usage: py_oracle.py MODE IN OUT
  json   IN lines: hex of a byte string. OUT: "OK " + json.dumps(json.loads(text)) or "ERR ..."
  round  IN lines: "<float.hex> <n>". OUT: repr(round(v, n)) with a zero made +0.0
  float  IN lines: hex of a UTF-8 text. OUT: repr(float(text)) or "ERR ..."
  int    IN lines: hex of a UTF-8 text. OUT: repr(int(text)) or "ERR ..."
  fill   IN lines: a JSON array [format, [args...]]. OUT: "OK " + repr(format % tuple(args)) or "ERR ..."
"""
import json
import sys


def line_json(raw):
    try:
        text = bytes.fromhex(raw).decode("utf-8")  # strict: refuses surrogates and overlong forms
        value = json.loads(text)
    except (ValueError, RecursionError) as e:
        return "ERR " + type(e).__name__
    return "OK " + json.dumps(value, separators=(",", ":"))


def line_round(raw):
    h, n = raw.split()
    r = round(float.fromhex(h), int(n))
    return repr(0.0 if r == 0 else r)


def line_conv(fn):
    def run(raw):
        try:
            return "OK " + repr(fn(bytes.fromhex(raw).decode("utf-8", "surrogatepass")))
        except (ValueError, TypeError, OverflowError) as e:
            return "ERR " + str(e)
    return run


def line_fill(raw):
    fmt, args = json.loads(raw)
    try:
        return "OK " + json.dumps(fmt % tuple(args))
    except (ValueError, TypeError, OverflowError) as e:
        return "ERR " + str(e)


MODES = {"json": line_json, "round": line_round, "float": line_conv(float), "int": line_conv(int),
         "fill": line_fill}


def main():
    mode, src, dst = sys.argv[1:4]
    fn = MODES[mode]
    with open(src, encoding="ascii") as f, open(dst, "w", encoding="utf-8", errors="surrogatepass") as out:
        for raw in f:
            out.write(fn(raw.rstrip("\n")) + "\n")


if __name__ == "__main__":
    main()
