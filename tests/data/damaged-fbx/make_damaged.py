# Writes damaged copies of Blender-written FBX files, for the tests that an import refuses them:
#   python3 make_damaged.py
# wedge_flipped_bit.fbx: Blender 3.4's wedge.fbx with one bit flipped in the deflate data of its
# normals array (the lowest bit of the stream's checksum), so that it still inflates to the length it
# claims and only its checksum tells.
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "..", "blender-3.4-files", "wedge.fbx")


def arrays(data):
    """(record name, offset of its stored bytes, stored length, encoding) of every array."""
    version = struct.unpack_from("<I", data, 23)[0]
    wide = version >= 7500
    field = 8 if wide else 4
    fmt = "<QQQB" if wide else "<IIIB"
    head = 3 * field + 1

    def walk(pos, end):
        while pos + head <= end:
            rec_end, count, props_len, name_len = struct.unpack_from(fmt, data, pos)
            if rec_end == 0:
                return
            name = data[pos + head:pos + head + name_len].decode("ascii", "replace")
            at = pos + head + name_len
            for _ in range(count):
                t = chr(data[at])
                at += 1
                if t in "bcilfd":
                    _, enc, packed = struct.unpack_from("<III", data, at)
                    yield name, at + 12, packed, enc
                    at += 12 + packed
                elif t in "SR":
                    at += 4 + struct.unpack_from("<I", data, at)[0]
                else:
                    at += {"C": 1, "Y": 2, "I": 4, "F": 4, "L": 8, "D": 8}[t]
            children = pos + head + name_len + props_len
            if children < rec_end:
                yield from walk(children, rec_end)
            pos = rec_end

    yield from walk(27, len(data))


data = bytearray(open(source, "rb").read())
name, at, packed, enc = next(a for a in arrays(data) if a[0] == "Normals")
assert enc == 1, "the normals are stored raw"
data[at + packed - 1] ^= 1
try:
    zlib.decompress(bytes(data[at:at + packed]))
    raise SystemExit("still inflates")
except zlib.error as e:
    assert "incorrect data check" in str(e), e
open(os.path.join(here, "wedge_flipped_bit.fbx"), "wb").write(data)
