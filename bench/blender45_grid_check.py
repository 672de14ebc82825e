"""Checks the grid files of bench/blender45_grid.hpp against the files Blender itself writes.

Run with a Python that has Blender's `bpy` module (Blender 4.5):

    python bench/blender45_grid_check.py build/bench/bench/bench_mesh_road [N]

It builds the bench's N x N grid (default 40) in Blender (the same points, triangles, UVs and one
material; flat-, then smooth-shaded), exports it with the default options of export_scene.fbx and
export_scene.gltf (GLB), has the bench program write its own files of the same grid, and compares
them: the FBX record trees (names, property types, array types and lengths, which arrays are
deflated, mapping and reference types) and the GLB's structure (accessors: types, component types,
counts; buffer views). Prints every difference and exits non-zero when there is one.
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np


def grid(n):
    """The grid of make_grid in bench/blender45_grid.hpp."""
    w = n + 1
    i, j = np.meshgrid(np.arange(w), np.arange(w))
    i, j = i.ravel(), j.ravel()
    x = 100.0 * (i / n - 0.5)
    y = 100.0 * (j / n - 0.5)
    z = 0.5 * np.sin(0.37 * x + 0.3) * np.cos(0.29 * y + 0.7)
    pos = np.stack([x, y, z], axis=1).astype(np.float32)
    uv = np.stack([i / n, j / n], axis=1).astype(np.float32)
    tris = []
    for jj in range(n):
        for ii in range(n):
            a = jj * w + ii
            b, c, d = a + 1, a + 1 + w, a + w
            tris += [(a, b, c), (a, c, d)]
    return pos, uv, tris


def blender_files(n, out):
    import bpy
    pos, uv, tris = grid(n)
    for smooth in (False, True):
        bpy.ops.wm.read_factory_settings(use_empty=True)
        me = bpy.data.meshes.new("Grid")
        me.from_pydata([tuple(map(float, p)) for p in pos], [], tris)
        layer = me.uv_layers.new(name="UVMap")
        loop_uv = uv[np.array([lp.vertex_index for lp in me.loops])]
        layer.uv.foreach_set("vector", loop_uv.ravel())
        me.materials.append(bpy.data.materials.new("Ground"))
        me.polygons.foreach_set("use_smooth", [smooth] * len(me.polygons))
        me.update()
        ob = bpy.data.objects.new("Grid", me)
        bpy.context.scene.collection.objects.link(ob)
        stem = os.path.join(out, "grid%d_%s" % (n, "smooth" if smooth else "flat"))
        bpy.ops.export_scene.fbx(filepath=stem + ".fbx")
        bpy.ops.export_scene.gltf(filepath=stem + ".glb", export_format="GLB")


def fbx_tree(path, arrays=None):
    """The top records by name; `arrays` (when given) gets each array's stored size and values."""
    arrays = {} if arrays is None else arrays
    d = open(path, "rb").read()
    big = struct.unpack_from("<I", d, 23)[0] >= 7500

    def rec(pos):
        if big:
            end, count, _ = struct.unpack_from("<QQQ", d, pos)
            pos += 24
        else:
            end, count, _ = struct.unpack_from("<III", d, pos)
            pos += 12
        if end == 0:
            return None, pos
        name = d[pos + 1:pos + 1 + d[pos]].decode()
        pos += 1 + d[pos]
        props = []
        for _ in range(count):
            t = chr(d[pos])
            pos += 1
            if t in "dfilb":
                length, enc, size = struct.unpack_from("<III", d, pos)
                data = d[pos + 12:pos + 12 + size]
                arrays[name] = (size, zlib.decompress(data) if enc else data)
                pos += 12 + size
                props.append(("%s[%d]%s" % (t, length, " deflated" if enc else ""), None))
            elif t in "SR":
                size = struct.unpack_from("<I", d, pos)[0]
                props.append((t, d[pos + 4:pos + 4 + size]))
                pos += 4 + size
            else:
                f = {"Y": "h", "C": "?", "I": "i", "F": "f", "D": "d", "L": "q"}[t]
                props.append((t, struct.unpack_from("<" + f, d, pos)[0]))
                pos += struct.calcsize(f)
        kids = []
        while pos < end:
            k, pos = rec(pos)
            if k is None:
                break
            kids.append(k)
        return (name, props, kids), end

    top, pos = [], 27
    while pos < len(d):
        r, pos = rec(pos)
        if r is None:
            break
        top.append(r)
    return {r[0]: r for r in top}


def describe(r, depth=0, out=None):
    """One line per record: its name, property types, and the values of short texts and numbers
    (ids and element counts told apart from what matters: array lengths are kept)."""
    out = [] if out is None else out
    name, props, kids = r
    shown = []
    for t, v in props:
        if t == "L":
            shown.append("L")  # object ids differ from file to file
        elif t in "SR":
            shown.append("%s:%r" % (t, v if len(v) < 40 else len(v)))
        elif v is None:
            shown.append(t)
        else:
            shown.append("%s:%r" % (t, v))
    out.append("  " * depth + name + " " + " ".join(shown))
    for k in kids:
        describe(k, depth + 1, out)
    return out


def compare_fbx(theirs, ours):
    arrays_a, arrays_b = {}, {}
    a, b = fbx_tree(theirs, arrays_a), fbx_tree(ours, arrays_b)
    diffs = []
    # The values themselves: equal, or (normals, whose last bits differ) how far apart; and how well
    # each deflates, which sets the reader's work.
    for name in sorted(set(arrays_a) & set(arrays_b)):
        (za, va), (zb, vb) = arrays_a[name], arrays_b[name]
        same = "the same values" if va == vb else "other values"
        print("  %-20s stored: Blender %9d bytes, bench %9d (%+.2f%%), %s" % (name, za, zb, 100.0 * (zb - za) / max(za, 1), same))
    # Blender's Documents, References, Definitions and Takes are of no use to a reader of meshes
    # and left out; the objects, their connections and the settings must match.
    for key in ("GlobalSettings", "Objects", "Connections"):
        la, lb = describe(a[key]), describe(b[key])
        if key == "GlobalSettings":  # only the axes and the unit scale are laid down by the bench
            keep = ("Axis", "UnitScaleFactor", "GlobalSettings", "Version", "Properties70")
            la = [x for x in la if any(k in x for k in keep)]
        if key == "Objects":  # the material's own properties (colours, shininess) beyond the first
            la = [x for x in la if not x.strip().startswith("P S:b'") or "Lcl" in x or "Default" in x or "Inherit" in x or "Diffuse" in x]
            lb = [x for x in lb if not x.strip().startswith("P S:b'") or "Lcl" in x or "Default" in x or "Inherit" in x or "Diffuse" in x]
        for x in sorted(set(la) ^ set(lb)):
            diffs.append("%s: %s %s" % (key, "Blender only" if x in la else "bench only", x.strip()))
    return diffs


def glb_json(path):
    d = open(path, "rb").read()
    return json.loads(d[20:20 + struct.unpack_from("<I", d, 12)[0]])


def compare_glb(theirs, ours):
    a, b = glb_json(theirs), glb_json(ours)
    diffs = []
    for key in ("scenes", "nodes", "meshes", "materials"):
        if a[key] != b[key]:
            diffs.append("%s: Blender %s, bench %s" % (key, a[key], b[key]))
    # Blender's flat normals differ from the bench's in the last bit now and then (its own float
    # arithmetic), which joins or parts a few corners more: a vertex count within 0.1% is a note.
    def near(u, v):
        return u == v or (isinstance(u, int) and isinstance(v, int) and abs(u - v) <= 1e-3 * max(u, v))
    for i, (x, y) in enumerate(zip(a["accessors"], b["accessors"])):
        for k in ("bufferView", "componentType", "count", "type"):
            if not near(x.get(k), y.get(k)):
                diffs.append("accessor %d %s: Blender %s, bench %s" % (i, k, x.get(k), y.get(k)))
            elif x.get(k) != y.get(k):
                print("note: accessor %d %s: Blender %s, bench %s" % (i, k, x.get(k), y.get(k)))
        for k in ("min", "max"):
            if (k in x) != (k in y) or (k in x and not np.allclose(x[k], y[k], atol=1e-5)):
                diffs.append("accessor %d %s: Blender %s, bench %s" % (i, k, x.get(k), y.get(k)))
    for i, (x, y) in enumerate(zip(a["bufferViews"], b["bufferViews"])):
        if any(not near(x.get(k), y.get(k)) for k in ("buffer", "byteLength", "target")) or set(x) != set(y):
            diffs.append("bufferView %d: Blender %s, bench %s" % (i, x, y))
    return diffs


def main():
    bench = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    out = tempfile.mkdtemp(prefix="grid_check_")
    theirs, ours = os.path.join(out, "blender"), os.path.join(out, "bench")
    os.makedirs(theirs)
    os.makedirs(ours)
    blender_files(n, theirs)
    subprocess.run([bench, "--write-grid", str(n), ours], check=True)
    diffs = []
    for shade in ("flat", "smooth"):
        stem = "grid%d_%s" % (n, shade)
        print(stem + ".fbx")
        for d in compare_fbx(os.path.join(theirs, stem + ".fbx"), os.path.join(ours, stem + ".fbx")):
            diffs.append("%s.fbx %s" % (stem, d))
        for d in compare_glb(os.path.join(theirs, stem + ".glb"), os.path.join(ours, stem + ".glb")):
            diffs.append("%s.glb %s" % (stem, d))
        for name in (stem + ".fbx", stem + ".glb"):
            print("%-20s Blender %9d bytes, bench %9d" % (name, os.path.getsize(os.path.join(theirs, name)),
                                                        os.path.getsize(os.path.join(ours, name))))
    for d in diffs:
        print(d)
    print("%d differences (files in %s)" % (len(diffs), out))
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()
