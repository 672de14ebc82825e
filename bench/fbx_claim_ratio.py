# How many bytes the arrays of Blender's densest honest FBX files claim against the file's own size:
# what the FBX reader's bound on the claims of a file (FBX_CLAIM_BASE + FBX_CLAIM_PER_FILE_BYTE times
# its bytes, headless/mesh_read.hpp) must stay far above. A flat plane cut into n x n quads, smooth-
# and flat-shaded, as quads and as triangles, is written by Blender's FBX exporter with its default
# options; each file's arrays are summed as the reader sums them.
#   blender -b --python-exit-code 1 -P fbx_claim_ratio.py -- OUT_DIR N...   (Blender 3.4)
#   python fbx_claim_ratio.py OUT_DIR N...                                  (bpy 4.5, 5.0 as a module)
#   python3 fbx_claim_ratio.py --sum FILE...                                (any FBX, no Blender)
import json
import os
import struct
import sys

# The arrays the import decodes, and the bytes a value takes once decoded (Vertices as doubles,
# the others as floats or 32-bit integers): the reader holds each to the larger of that and its
# stored size.
READ = {"Vertices": 8, "PolygonVertexIndex": 4, "Normals": 4, "NormalsIndex": 4, "UV": 4, "UVIndex": 4, "Materials": 4}
SIZE = {"d": 8, "l": 8, "f": 4, "i": 4, "b": 1, "c": 1}


def claims(path):
    """(bytes of every array, bytes of the arrays the import reads as the reader counts them)."""
    data = open(path, "rb").read()
    assert data[:18] == b"Kaydara FBX Binary", path
    version = struct.unpack_from("<I", data, 23)[0]
    wide = version >= 7500
    head = 25 if wide else 13
    every = read = 0
    stack = [len(data)]
    pos = 27
    while stack:
        if pos + head > stack[-1]:
            pos = stack.pop()
            continue
        if wide:
            end, count, plen = struct.unpack_from("<QQQ", data, pos)
        else:
            end, count, plen = struct.unpack_from("<III", data, pos)
        nlen = data[pos + head - 1]
        if end == 0:
            if len(stack) == 1:
                break
            pos = stack.pop()
            continue
        name = data[pos + head:pos + head + nlen].decode("latin-1")
        at = pos + head + nlen
        for _ in range(count):
            t = chr(data[at])
            at += 1
            if t in SIZE:
                n, _enc, packed = struct.unpack_from("<III", data, at)
                at += 12 + packed
                every += n * SIZE[t]
                if name in READ:
                    read += n * max(SIZE[t], READ[name])
            elif t in "SR":
                at += 4 + struct.unpack_from("<I", data, at)[0]
            else:
                at += {"C": 1, "Y": 2, "I": 4, "F": 4, "L": 8, "D": 8}[t]
        children = pos + head + nlen + plen
        if children < end:
            stack.append(end)
            pos = children
        else:
            pos = end
    return every, read


def report(path, **facts):
    size = os.path.getsize(path)
    every, read = claims(path)
    print(json.dumps(dict(facts, file=os.path.basename(path), bytes=size, every=every, read=read,
                          ratio_every=round(every / size, 2), ratio_read=round(read / size, 2))), flush=True)


def make(out, sizes):
    import bpy
    import bmesh  # after bpy: the bpy module provides it
    for n in sizes:
        for tris in (False, True):
            for smooth in (False, True):
                bpy.ops.wm.read_factory_settings(use_empty=True)
                me = bpy.data.meshes.new("Plane")
                bm = bmesh.new()
                bmesh.ops.create_grid(bm, x_segments=n, y_segments=n, size=50)
                if tris:
                    bmesh.ops.triangulate(bm, faces=bm.faces[:])
                for f in bm.faces:
                    f.smooth = smooth
                bm.to_mesh(me)
                bm.free()
                ob = bpy.data.objects.new("Plane", me)
                bpy.context.scene.collection.objects.link(ob)
                path = os.path.join(out, f"plane_{n}_{'tris' if tris else 'quads'}_{'smooth' if smooth else 'flat'}.fbx")
                bpy.ops.export_scene.fbx(filepath=path)
                report(path, blender=bpy.app.version_string, faces=len(me.polygons), smooth=smooth, tris=tris)


if __name__ == "__main__":
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else sys.argv[1:]
    if args and args[0] == "--sum":
        for p in args[1:]:
            report(p)
    else:
        make(args[0], [int(a) for a in args[1:]])
