#!/usr/bin/env python3
"""Prints the rows of wavelength_xyz's table (shader_funcs/lib_physics.cpp): the CIE 1931 2-degree
standard observer, 380 to 780 nm every 5 nm, rounded half-up to four decimals.

Source: Debian's colord-data package, /usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf (360-830 nm at 5 nm).
Usage: cie1931_rows.py [path to the .cmf file]
"""
import decimal
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf"
text = open(path).read()
start = float(text.split("SPECTRAL_START_NM")[1].split()[0])
sets = [line.split() for line in text.split("BEGIN_DATA\n")[1].split("END_DATA")[0].strip().split("\n")]


def r4(s):
    d = decimal.Decimal(s).quantize(decimal.Decimal("0.0001"), rounding=decimal.ROUND_HALF_UP)
    return repr(float(d))


rows = []
for nm in range(380, 785, 5):
    i = int((nm - start) / 5)
    rows.append("float3(%s, %s, %s)" % tuple(r4(sets[k][i]) for k in range(3)))
for j in range(0, len(rows), 4):
    print("    " + ", ".join(rows[j:j + 4]) + ("," if j + 4 < len(rows) else ""))
