# A sweep of everyday Blender meshes, each dumped with Blender's own triangles of its polygons, for
# bench_blender_cuts to set the FBX import's cut beside (bench/README.md, "blender_cuts").
#   python blender_cuts.py OUT_DIR [FILTER...]                                   (Blender 4.5 or 5.0 as bpy)
#   blender -b --python-exit-code 1 -P blender_cuts.py -- OUT_DIR [FILTER...]    (Blender 3.4)
# A filter is a glob (fnmatch) of scene names; one without * ? [ matches any name that holds it.
# Each scene is built as an artist would build it (operators; modifiers added and then applied, so
# that the object's mesh is the evaluated mesh the exporters write), in one mesh object, then:
#   NAME.cuts            its polygons of 4 corners or more with Blender's loop triangles
#   NAME.fbx, NAME.glb   default exporter settings, when the FBX is under 2 MB (else removed, no GLB)
#   times.tsv            name, polygons, corners, seconds of mesh.calc_loop_triangles() (best of 3)
#   scenes.tsv           what each scene holds and which files were written
#   skipped.tsv          scenes this Blender could not build, and why
import fnmatch
import math
import os
import random
import struct
import sys
import time
import traceback
from array import array

import bpy
import bmesh  # Blender's own module: only after bpy

VERSION = bpy.app.version
args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else sys.argv[1:]
if not args:
    sys.exit("usage: blender_cuts.py OUT_DIR [FILTER...]")
OUT, FILTERS = args[0], args[1:]
FBX_LIMIT = 2 * 1024 * 1024
assert sys.byteorder == "little", "the .cuts writer relies on array's native order being little-endian"


class Skip(Exception):
    """A scene this Blender cannot build (an operator or option it lacks)."""


SCENES = []  # (name, builder, note)


def scene(name, note=""):
    def add(fn):
        SCENES.append((name, fn, note))
        return fn
    return add


def wanted(name):
    if not FILTERS:
        return True
    for f in FILTERS:
        if any(c in f for c in "*?["):
            if fnmatch.fnmatchcase(name, f):
                return True
        elif f in name:
            return True
    return False


# ---------------------------------------------------------------------------------------------
# Building blocks
# ---------------------------------------------------------------------------------------------

def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def activate(ob):
    for o in bpy.context.scene.objects:
        if o is not None:
            o.select_set(False)
    bpy.context.view_layer.objects.active = ob
    ob.select_set(True)
    return ob


def named(ob, name):
    ob.name = name
    if ob.data is not None:
        ob.data.name = name
    return ob


def mesh_object(name, verts, faces=(), edges=()):
    me = bpy.data.meshes.new(name)
    me.from_pydata(verts, list(edges), list(faces))
    me.validate()
    ob = bpy.data.objects.new(name, me)
    bpy.context.scene.collection.objects.link(ob)
    return activate(ob)


def edit(*steps):
    """Runs mesh operators on everything selected in edit mode, as an artist would press them."""
    bpy.ops.object.mode_set(mode='EDIT')
    bpy.ops.mesh.select_mode(type='VERT')
    bpy.ops.mesh.select_all(action='SELECT')
    for step in steps:
        step()
    bpy.ops.object.mode_set(mode='OBJECT')


def dissolve_limited(angle):
    edit(lambda: bpy.ops.mesh.dissolve_limited(angle_limit=math.radians(angle)))


def dissolve_faces():
    edit(lambda: bpy.ops.mesh.dissolve_faces())


def apply_modifier(ob, kind, **settings):
    activate(ob)
    mod = ob.modifiers.new(kind.title(), kind)
    for key, value in settings.items():
        setattr(mod, key, value)
    bpy.ops.object.modifier_apply(modifier=mod.name)
    return ob


def bend(ob, angle, axis='X'):
    return apply_modifier(ob, 'SIMPLE_DEFORM', deform_method='BEND', deform_axis=axis, angle=math.radians(angle))


def stand_and_bend(ob, angle):
    """Stands a shape drawn in XY up into XZ (turned 90 degrees about X, applied) and bends it about
    Z: Simple Deform bends along one axis into another, and none of its axes takes a shape lying in
    XY out of that plane."""
    turn_and_apply(ob, 90, 0, 0)
    return bend(ob, angle, 'Z')


def twist(ob, angle, axis='Z'):
    return apply_modifier(ob, 'SIMPLE_DEFORM', deform_method='TWIST', deform_axis=axis, angle=math.radians(angle))


def wave(ob, height, width=1.5, narrowness=1.5, along=None):
    # The whole mesh ripples at frame 1 (cyclic waves, no fall-off); `along` 'X' or 'Y' gives
    # straight waves, None round ones about the origin.
    s = dict(height=height, width=width, narrowness=narrowness, use_normal=False, falloff_radius=0.0, use_cyclic=True)
    if along == 'X':
        s.update(use_x=True, use_y=False)
    elif along == 'Y':
        s.update(use_x=False, use_y=True)
    return apply_modifier(ob, 'WAVE', **s)


def noise_texture(name="Noise", scale=0.5, kind='CLOUDS', depth=2):
    t = bpy.data.textures.new(name, kind)
    t.noise_scale = scale
    if hasattr(t, "noise_depth"):
        t.noise_depth = depth
    return t


def displace(ob, strength, scale=0.5, mid_level=0.5, direction='NORMAL'):
    return apply_modifier(ob, 'DISPLACE', texture=noise_texture(scale=scale), strength=strength, mid_level=mid_level,
                          direction=direction, texture_coords='LOCAL')


def turn_and_apply(ob, rx, ry, rz):
    activate(ob)
    ob.rotation_euler = (math.radians(rx), math.radians(ry), math.radians(rz))
    bpy.ops.object.transform_apply(location=False, rotation=True, scale=False)
    return ob


def only_mesh(keep):
    """Removes every other mesh object (cutters of booleans), so the scene's file holds one geometry."""
    for o in list(bpy.context.scene.objects):
        if o.type == 'MESH' and o is not keep:
            bpy.data.objects.remove(o, do_unlink=True)
    return activate(keep)


def solver(name):
    ids = [e.identifier for e in bpy.types.BooleanModifier.bl_rna.properties['solver'].enum_items]
    if name not in ids:
        raise Skip(f"Boolean solver {name} missing (this Blender has {', '.join(ids)})")
    return name


# ---------------------------------------------------------------------------------------------
# Shapes
# ---------------------------------------------------------------------------------------------

def arc_wall(name, segments, sweep, radius, height, warp=None):
    """An arc of `segments` edges round the Z axis (centred on +X), extruded `height` up as quads, then
    Dissolve Faces makes the wall one n-gon of 2 (segments + 1) corners."""
    a0 = -math.radians(sweep) / 2
    verts = [(radius * math.cos(a0 + math.radians(sweep) * k / segments),
              radius * math.sin(a0 + math.radians(sweep) * k / segments), 0.0) for k in range(segments + 1)]
    ob = mesh_object(name, verts, edges=[(k, k + 1) for k in range(segments)])
    edit(lambda: bpy.ops.mesh.extrude_region_move(TRANSFORM_OT_translate={"value": (0, 0, height)}),
         lambda: bpy.ops.mesh.select_all(action='SELECT'),
         lambda: bpy.ops.mesh.dissolve_faces())
    assert len(ob.data.polygons) == 1 and len(ob.data.loops) == 2 * (segments + 1), (len(ob.data.polygons), len(ob.data.loops))
    if warp:
        warp(ob)
    return ob


def spiral_outline(corners, turns, width, spacing=0.25, noise=0.0, seed=5):
    """A flat Archimedean strip `width` (a share of the turns' spacing) wide, wound out from one turn
    from the middle: out along its outer edge, back along its inner one (counter-clockwise)."""
    side = corners // 2
    rng = random.Random(seed)
    w = width * spacing
    walk = [0.0, 0.0]

    def edge(k, j):
        # A noisy edge wanders by at most a quarter of the strip's width, so the outline stays simple.
        if noise:
            walk[j] = 0.995 * walk[j] + rng.gauss(0, noise * w)
            walk[j] = max(-w / 4, min(w / 4, walk[j]))
        a = 2 * math.pi * (1 + turns * k / (side - 1))
        r = spacing * a / (2 * math.pi) + (w / 2 if j == 0 else -w / 2) + walk[j]
        return (r * math.cos(a), r * math.sin(a), 0.0)
    outer = [edge(k, 0) for k in range(side)]
    inner = [edge(k, 1) for k in range(side)]
    return outer + inner[::-1]


def comb_outline(teeth, pitch=0.04, tooth=0.1, bar=0.05):
    """A comb in XY: a bar along X from 0 to teeth * pitch, `bar` deep, its teeth standing +Y, started
    at the bar's bottom left: 4 + 4 teeth corners, counter-clockwise."""
    length = teeth * pitch
    o = [(0.0, 0.0, 0.0), (length, 0.0, 0.0), (length, bar, 0.0)]
    for t in range(teeth - 1, -1, -1):
        x0, x1 = t * pitch + pitch / 4, t * pitch + 3 * pitch / 4
        o += [(x1, bar, 0.0), (x1, bar + tooth, 0.0), (x0, bar + tooth, 0.0), (x0, bar, 0.0)]
    return o + [(0.0, bar, 0.0)]


def standing_comb(name, teeth, angle, length=10.0, tooth=0.3):
    """The comb of ../tests (bent_comb): stood up in XZ on a base below z = 0, its upright edges adding
    up to nothing sideways once bent `angle` about Z, closed by one chord at z = 0."""
    k = math.radians(angle) / length
    pitch = (length - 0.5) / teeth
    edges = [(-length / 2 + 0.25 + pitch * (j + 0.25), -length / 2 + 0.25 + pitch * (j + 0.75)) for j in range(teeth)]
    sideways = sum(math.sin(k * b) - math.sin(k * a) for a, b in edges) * tooth
    base = -sideways / (2 * math.sin(k * length / 2))
    outline = [(-length / 2, 0), (-length / 2, base)]
    for a, b in edges:
        outline += [(a, base), (a, base + tooth), (b, base + tooth), (b, base)]
    outline += [(length / 2, base), (length / 2, 0)]
    ob = mesh_object(name, [(x, 0, z) for x, z in outline], [tuple(range(len(outline)))])
    return bend(ob, angle, axis='Z')


def gear(name, corners, outer=1.0, inner=0.95, warp=0.05, waves=3):
    g = [(math.cos(2 * math.pi * k / corners) * (outer if k % 2 == 0 else inner),
          math.sin(2 * math.pi * k / corners) * (outer if k % 2 == 0 else inner),
          warp * math.sin(waves * 2 * math.pi * k / corners)) for k in range(corners)]
    return mesh_object(name, g, [tuple(range(corners))])


def star_coast(corners, seed=11):
    """A coast: corners at even angles, the radius a random walk drawn back to 1."""
    rng = random.Random(seed)
    log_r, o = 0.0, []
    for k in range(corners):
        log_r = 0.999 * log_r + rng.gauss(0, 0.03)
        a = 2 * math.pi * k / corners
        o.append((math.exp(log_r) * math.cos(a), math.exp(log_r) * math.sin(a), 0.0))
    return o


def circle(name, corners, radius=1.0):
    # Blender's Circle primitive filled as an n-gon takes time growing with the square of its corners
    # (3 s for 10,000, 12 s for 20,000, 5 minutes for 100,000), so larger circles are made as the same
    # one n-gon from their corners.
    if corners <= 10000:
        bpy.ops.mesh.primitive_circle_add(vertices=corners, radius=radius, fill_type='NGON')
        return named(bpy.context.object, name)
    c = [(radius * math.cos(2 * math.pi * k / corners), radius * math.sin(2 * math.pi * k / corners), 0.0) for k in range(corners)]
    return mesh_object(name, c, [tuple(range(corners))])


# ---------------------------------------------------------------------------------------------
# Scenes
# ---------------------------------------------------------------------------------------------

# Every primitive after Limited Dissolve at 1, 5, 15 and 30 degrees.
PRIMITIVES = {
    "cube": lambda: bpy.ops.mesh.primitive_cube_add(size=2.0),
    "uvsphere": lambda: bpy.ops.mesh.primitive_uv_sphere_add(segments=32, ring_count=16, radius=1.0),
    "icosphere": lambda: bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=3, radius=1.0),
    "cylinder": lambda: bpy.ops.mesh.primitive_cylinder_add(vertices=32, radius=1.0, depth=2.0),
    "cone": lambda: bpy.ops.mesh.primitive_cone_add(vertices=32, radius1=1.0, radius2=0.0, depth=2.0),
    "torus": lambda: bpy.ops.mesh.primitive_torus_add(),
    "monkey": lambda: bpy.ops.mesh.primitive_monkey_add(),
    "grid": lambda: bpy.ops.mesh.primitive_grid_add(x_subdivisions=10, y_subdivisions=10, size=2.0),
    "circle": lambda: bpy.ops.mesh.primitive_circle_add(vertices=32, radius=1.0, fill_type='NGON'),
}
for _prim, _add in PRIMITIVES.items():
    for _angle in (1, 5, 15, 30):
        def _build(add=_add, angle=_angle, prim=_prim):
            add()
            ob = named(bpy.context.object, prim.title())
            dissolve_limited(angle)
            return ob
        scene(f"prim_{_prim}_ld{_angle}", f"{_prim}, Limited Dissolve {_angle}°")(_build)

# Cylinders (1 m radius, 2 m high) and open pipes after Limited Dissolve.
for _sides, _angle in ((32, 5), (128, 5), (512, 5), (1024, 10), (2048, 10), (4096, 10), (4096, 30)):
    def _build(sides=_sides, angle=_angle):
        bpy.ops.mesh.primitive_cylinder_add(vertices=sides, radius=1.0, depth=2.0)
        ob = named(bpy.context.object, "Cylinder")
        dissolve_limited(angle)
        return ob
    scene(f"cyl{_sides}_ld{_angle}", f"cylinder of {_sides} sides, Limited Dissolve {_angle}°")(_build)
for _sides, _angle in ((32, 30), (256, 30), (1024, 30), (4096, 10), (4096, 30)):
    def _build(sides=_sides, angle=_angle):
        bpy.ops.mesh.primitive_cylinder_add(vertices=sides, radius=1.0, depth=2.0, end_fill_type='NOTHING')
        ob = named(bpy.context.object, "Pipe")
        dissolve_limited(angle)
        return ob
    scene(f"pipe{_sides}_ld{_angle}", f"open pipe of {_sides} sides, Limited Dissolve {_angle}°")(_build)


# Decimate Planar on a sculpt-like blob and on a terrain.
def sculpt_blob():
    bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2, radius=1.0)
    ob = named(bpy.context.object, "Sculpt")
    apply_modifier(ob, 'SUBSURF', levels=3)
    return displace(ob, 0.3, scale=0.6)


def terrain(size=20.0, cuts=100):
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=cuts, y_subdivisions=cuts, size=size)
    ob = named(bpy.context.object, "Terrain")
    return displace(ob, 2.0, scale=4.0, direction='Z')


for _angle in (5, 10, 20):
    scene(f"decimate_sculpt_{_angle}", f"sculpt-like blob (ico 2, Subdivision 3, Displace clouds 0.3), Decimate Planar {_angle}°")(
        lambda angle=_angle: apply_modifier(sculpt_blob(), 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(angle)))
for _angle in (2, 5, 10):
    scene(f"decimate_terrain_{_angle}", f"terrain (grid 20 m of 100 x 100, Displace clouds 2 m), Decimate Planar {_angle}°")(
        lambda angle=_angle: apply_modifier(terrain(), 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(angle)))


@scene("decimate_monkey_5", "Suzanne, Subdivision 2, Decimate Planar 5° (the whole head)")
def _():
    bpy.ops.mesh.primitive_monkey_add()
    ob = named(bpy.context.object, "Monkey")
    apply_modifier(ob, 'SUBSURF', levels=2)
    return apply_modifier(ob, 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(5))


# Exact booleans.
def boolean(ob, cutter, kind='EXACT', operation='DIFFERENCE'):
    apply_modifier(ob, 'BOOLEAN', operation=operation, object=cutter, solver=solver(kind))
    return only_mesh(ob)


@scene("bool_sloped_box_minus_cylinder", "a box 2 x 1 x 0.5 m sheared into a slope, minus an upright cylinder (Exact)")
def _():
    bpy.ops.mesh.primitive_cube_add(size=1.0)
    ob = named(bpy.context.object, "Box")
    ob.scale = (2.0, 1.0, 0.5)
    bpy.ops.object.transform_apply(location=False, rotation=False, scale=True)
    for v in ob.data.vertices:  # Shear (X by Z): the box's ends slope
        v.co.x += 0.4 * v.co.z
    turn_and_apply(ob, 0, 12, 0)
    bpy.ops.mesh.primitive_cylinder_add(vertices=48, radius=0.3, depth=3.0, location=(0.2, 0.1, 0))
    return boolean(ob, bpy.context.object)


def turned_plate_hole(kind):
    bpy.ops.mesh.primitive_cube_add(size=1.0)
    ob = named(bpy.context.object, "Plate")
    ob.scale = (2.0, 2.0, 0.1)
    bpy.ops.object.transform_apply(location=False, rotation=False, scale=True)
    turn_and_apply(ob, 20, 30, 10)
    bpy.ops.mesh.primitive_cylinder_add(vertices=64, radius=0.4, depth=2.0, location=(0.3, -0.2, 0.1))
    return boolean(ob, bpy.context.object, kind)


@scene("bool_turned_plate_hole", "a plate 2 x 2 x 0.1 m turned (20°, 30°, 10°) minus a cylinder across it (Exact)")
def _():
    return turned_plate_hole('EXACT')


@scene("bool_box_minus_sphere", "a 2 m cube minus a UV sphere of radius 1.2 m at one corner (Exact), Limited Dissolve 5°")
def _():
    bpy.ops.mesh.primitive_cube_add(size=2.0)
    ob = named(bpy.context.object, "Box")
    bpy.ops.mesh.primitive_uv_sphere_add(radius=1.2, location=(1, 1, 1))
    boolean(ob, bpy.context.object)
    dissolve_limited(5)
    return ob


@scene("bool_plate_manifold", "the turned plate with a hole through the Manifold solver (4.5 and later)")
def _():
    solver('MANIFOLD')  # a Blender without it skips the scene before anything is built
    return turned_plate_hole('MANIFOLD')


# Bridge Edge Loops, Spin, Screw, Grid Fill, Triangulate.
def two_loops(name, n, twist_loop=0.0, tilt=0.3):
    ring = [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]
    # The far loop: a rounded square, shifted, tilted and turned.
    far = []
    for k in range(n):
        a = 2 * math.pi * k / n + twist_loop
        c, s = math.cos(a), math.sin(a)
        m = max(abs(c), abs(s))
        x, y = 0.8 * c / m ** 0.7, 0.8 * s / m ** 0.7
        far.append((x + 0.3, y, 2.0 + tilt * x))
    verts = ring + far
    edges = [(k, (k + 1) % n) for k in range(n)] + [(n + k, n + (k + 1) % n) for k in range(n)]
    return mesh_object(name, verts, edges=edges)


@scene("bridge_loops_twisted", "a circle of 32 bridged to a shifted, tilted, turned rounded square (Bridge Edge Loops, 4 cuts)")
def _():
    ob = two_loops("Bridge", 32, twist_loop=0.4)
    edit(lambda: bpy.ops.mesh.bridge_edge_loops(number_cuts=4, interpolation='SURFACE', twist_offset=2))
    return ob


@scene("bridge_loops_ld5", "the bridged loops (48 corners, no cuts) after Limited Dissolve 5°")
def _():
    ob = two_loops("Bridge", 48, twist_loop=0.2)
    edit(lambda: bpy.ops.mesh.bridge_edge_loops())
    dissolve_limited(5)
    return ob


@scene("spin_skew_profile", "a straight profile skew to the Z axis spun 360° in 48 steps: warped quads of a hyperboloid")
def _():
    ob = mesh_object("Spin", [(1.0, -0.5, -1.0), (1.0, 0.0, 0.0), (1.0, 0.5, 1.0)], edges=[(0, 1), (1, 2)])
    edit(lambda: bpy.ops.mesh.spin(steps=48, angle=math.radians(360), center=(0, 0, 0), axis=(0, 0, 1)),
         lambda: bpy.ops.mesh.select_all(action='SELECT'),
         lambda: bpy.ops.mesh.remove_doubles(threshold=1e-4))
    return ob


@scene("spin_ngon_half", "a 12-sided n-gon beside the Z axis spun 180° in 16 steps (a half ring with n-gon ends), tilted axis")
def _():
    n = 12
    ob = mesh_object("Spin", [(1.5 + 0.4 * math.cos(2 * math.pi * k / n), 0.0, 0.4 * math.sin(2 * math.pi * k / n)) for k in range(n)],
                     [tuple(range(n))])
    edit(lambda: bpy.ops.mesh.spin(steps=16, angle=math.radians(180), center=(0, 0, 0), axis=(0.2, 0.1, 1.0)))
    return ob


@scene("screw_helix", "a 5-point profile through the Screw modifier (2 turns, 0.8 m rise a turn, 32 steps)")
def _():
    ob = mesh_object("Screw", [(1.0 + 0.1 * k, 0.0, 0.05 * k * k) for k in range(5)], edges=[(k, k + 1) for k in range(4)])
    return apply_modifier(ob, 'SCREW', angle=math.radians(360), steps=32, render_steps=32, screw_offset=0.8, iterations=2)


@scene("screw_ngon_ld1", "a 24-corner flat n-gon screwed (1 turn, 0.5 m rise, 24 steps) then Limited Dissolve 1°")
def _():
    n = 24
    ob = mesh_object("Screw", [(1.5 + 0.3 * math.cos(2 * math.pi * k / n), 0.0, 0.3 * math.sin(2 * math.pi * k / n)) for k in range(n)],
                     edges=[(k, (k + 1) % n) for k in range(n)])
    apply_modifier(ob, 'SCREW', angle=math.radians(360), steps=24, render_steps=24, screw_offset=0.5, iterations=1)
    dissolve_limited(1)
    return ob


@scene("grid_fill_circle", "a circle of 32 corners filled by Grid Fill")
def _():
    bpy.ops.mesh.primitive_circle_add(vertices=32, radius=1.0, fill_type='NOTHING')
    ob = named(bpy.context.object, "GridFill")
    edit(lambda: bpy.ops.mesh.fill_grid(span=8, offset=0))
    return ob


@scene("grid_fill_saddle", "a saddle-shaped loop of 40 corners (z = 0.3 cos 2t) filled by Grid Fill")
def _():
    n = 40
    ob = mesh_object("GridFill", [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.3 * math.cos(4 * math.pi * k / n)) for k in range(n)],
                     edges=[(k, (k + 1) % n) for k in range(n)])
    edit(lambda: bpy.ops.mesh.fill_grid(span=10, offset=0))
    return ob


@scene("triangulate5_monkey_dec5", "Suzanne, Subdivision 2, Decimate Planar 5°, Triangulate (min 5 corners: quads kept, n-gons cut)")
def _():
    bpy.ops.mesh.primitive_monkey_add()
    ob = named(bpy.context.object, "Monkey")
    apply_modifier(ob, 'SUBSURF', levels=2)
    apply_modifier(ob, 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(5))
    return apply_modifier(ob, 'TRIANGULATE', min_vertices=5)


@scene("triangulate5_terrain_dec5", "the terrain after Decimate Planar 5°, Triangulate (min 5 corners, Beauty)")
def _():
    ob = apply_modifier(terrain(), 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(5))
    return apply_modifier(ob, 'TRIANGULATE', min_vertices=5, quad_method='BEAUTY', ngon_method='BEAUTY')


# Text and filled curves converted to mesh.
def text_mesh(body, extrude=0.0):
    bpy.ops.object.text_add()
    ob = bpy.context.object
    ob.data.body = body
    ob.data.extrude = extrude
    bpy.ops.object.convert(target='MESH')
    ob = named(bpy.context.object, "Text")
    edit(lambda: bpy.ops.mesh.remove_doubles(threshold=1e-5))
    return ob


@scene("text_flat_ld", "text \"Blender gB8@%&\" converted to mesh, Limited Dissolve 1° (letters one face where they can be)")
def _():
    ob = text_mesh("Blender gB8@%&")
    dissolve_limited(1)
    return ob


@scene("text_extruded_ld", "text \"Quad 0\" extruded 0.1 m, converted, Limited Dissolve 1°, turned (15°, -25°, 40°)")
def _():
    ob = text_mesh("Quad 0", extrude=0.1)
    dissolve_limited(1)
    return turn_and_apply(ob, 15, -25, 40)


@scene("text_turned_bent", "text \"O8B\" converted, Limited Dissolve 1°, turned (60°, 0, 30°) and bent 20°")
def _():
    ob = text_mesh("O8B")
    dissolve_limited(1)
    turn_and_apply(ob, 60, 0, 30)
    return bend(ob, 20, 'Y')


def curve_rings(name, rings, resolution=12):
    bpy.ops.curve.primitive_bezier_circle_add(radius=rings[0][0], location=(0, 0, 0))
    base = bpy.context.object
    for radius, (x, y) in rings[1:]:
        bpy.ops.curve.primitive_bezier_circle_add(radius=radius, location=(x, y, 0))
    for o in bpy.context.scene.objects:
        o.select_set(o.type == 'CURVE')
    bpy.context.view_layer.objects.active = base
    bpy.ops.object.join()
    base.data.dimensions = '2D'
    base.data.fill_mode = 'BOTH'
    base.data.resolution_u = resolution
    bpy.ops.object.convert(target='MESH')
    ob = named(bpy.context.object, name)
    edit(lambda: bpy.ops.mesh.remove_doubles(threshold=1e-5))
    dissolve_limited(1)
    return ob


@scene("curve_ring_turned", "a Bézier circle (1 m) with one inside it (0.5 m), filled, converted, Limited Dissolve 1°, turned (35°, 20°, 0)")
def _():
    return turn_and_apply(curve_rings("Ring", [(1.0, None), (0.5, (0.1, 0.0))], 16), 35, 20, 0)


@scene("curve_two_holes_bent", "a Bézier circle (2 m) holding two (0.5 m), filled, converted, Limited Dissolve 1°, turned, bent 25°")
def _():
    ob = curve_rings("Holes", [(2.0, None), (0.5, (-0.8, 0.2)), (0.5, (0.8, -0.3))], 24)
    turn_and_apply(ob, 0, 40, 15)
    return bend(ob, 25, 'X')


# Mirrored and parented.
@scene("mirror_parented_sphere", "half a UV sphere after Limited Dissolve 15°, Mirror (X) applied, scaled (-1, 1.5, 0.8) below a turned empty")
def _():
    bpy.ops.mesh.primitive_uv_sphere_add(segments=24, ring_count=12)
    ob = named(bpy.context.object, "Half")
    edit(lambda: bpy.ops.mesh.bisect(plane_co=(0, 0, 0), plane_no=(1, 0, 0), clear_inner=True))
    dissolve_limited(15)
    apply_modifier(ob, 'MIRROR', use_axis=(True, False, False), use_clip=True, use_mirror_merge=True)
    ob.scale = (-1.0, 1.5, 0.8)
    bpy.ops.object.empty_add(location=(1.0, -2.0, 0.5), rotation=(0, 0, math.radians(30)))
    par = bpy.context.object
    par.name = "Holder"
    ob.parent = par
    return ob


@scene("mirror_bent_gears", "a warped gear of 600 corners shifted 1.5 m along X, Mirror (X) applied (its twin wound the other way), under a parent")
def _():
    ob = gear("Gears", 600)
    for v in ob.data.vertices:
        v.co.x += 1.5
    apply_modifier(ob, 'MIRROR', use_axis=(True, False, False))
    bpy.ops.object.empty_add(location=(0, 0, 1.0), rotation=(math.radians(90), 0, 0))
    ob.parent = bpy.context.object
    return ob


# Curved walls: arcs extruded up and made one face.
WALLS = [
    # segments, sweep, radius, height, warp
    (500, 5, 10, 2.0, None), (500, 30, 3, 1.0, None), (500, 90, 5, 1.5, None), (500, 180, 3, 2.0, None),
    (1500, 5, 10, 1.0, None), (1500, 30, 10, 1.5, None), (1500, 90, 5, 2.0, None), (1500, 180, 10, 1.0, None),
    (3000, 5, 3, 1.0, None), (3000, 30, 10, 2.0, None), (3000, 90, 10, 1.5, None), (3000, 180, 5, 2.0, None),
    (1500, 30, 10, 1.5, ("bend", 5)), (1500, 90, 5, 2.0, ("bend", 20)), (3000, 30, 10, 2.0, ("bend", 10)),
    (500, 180, 3, 2.0, ("bend", 15)), (1500, 30, 10, 1.5, ("wave", 0.05)), (3000, 90, 10, 1.5, ("wave", 0.1)),
]
for _seg, _sweep, _radius, _height, _warp in WALLS:
    _name = f"wall_arc{_sweep}_r{_radius}_{_seg}"
    _note = f"arc of {_sweep}° radius {_radius} m of {_seg} segments, {_height} m high, one n-gon"
    if _warp:
        _name += f"_{_warp[0]}{_warp[1]:g}".replace(".", "")
        _note += (f", bent {_warp[1]}° about X (Simple Deform)" if _warp[0] == "bend"
                  else f", Wave {_warp[1]} m along X")

    def _build(seg=_seg, sweep=_sweep, radius=_radius, height=_height, warp=_warp):
        w = None
        if warp and warp[0] == "bend":
            w = lambda ob: bend(ob, warp[1], 'X')
        elif warp:
            w = lambda ob: wave(ob, warp[1], width=0.8, along='Y')
        return arc_wall("Wall", seg, sweep, radius, height, w)
    scene(_name, _note)(_build)


@scene("wall_bmesh_arc30_r10_1500", "the 30° wall of 1,500 segments built as one polygon with bmesh (bottom out, top back)")
def _():
    n, r = 1500, 10.0
    bm = bmesh.new()
    a0 = -math.radians(30) / 2
    bottom = [bm.verts.new((r * math.cos(a0 + math.radians(30) * k / n), r * math.sin(a0 + math.radians(30) * k / n), 0.0)) for k in range(n + 1)]
    top = [bm.verts.new((v.co.x, v.co.y, 1.5)) for v in bottom]
    bm.faces.new(bottom + top[::-1])
    me = bpy.data.meshes.new("Wall")
    bm.to_mesh(me)
    bm.free()
    ob = bpy.data.objects.new("Wall", me)
    bpy.context.scene.collection.objects.link(ob)
    return activate(ob)


# Spiral strips, bent.
SPIRALS = [
    # corners, turns, width, bend
    (128, 4, 0.3, 5), (512, 8, 0.2, 15), (1000, 8, 0.2, 30), (2000, 8, 0.25, 30), (2000, 12, 0.1, 45),
    (5000, 6, 0.2, 20), (10000, 12, 0.15, 30), (10000, 4, 0.3, 45), (1000, 8, 0.2, 0), (10000, 12, 0.15, 0),
]
for _c, _turns, _width, _angle in SPIRALS:
    _name = f"spiral_t{_turns}_{_c}" + (f"_bend{_angle}" if _angle else "_flat")
    _note = f"spiral strip of {_turns} turns, {_width} of the spacing wide, {_c} corners, " + (f"stood up, bent {_angle}° about Z" if _angle else "flat")

    def _build(c=_c, turns=_turns, width=_width, angle=_angle):
        o = spiral_outline(c, turns, width)
        ob = mesh_object("Spiral", o, [tuple(range(len(o)))])
        return stand_and_bend(ob, angle) if angle else ob
    scene(_name, _note)(_build)
for _c in (20000, 50000, 100000):
    def _build(c=_c):
        o = spiral_outline(c, 10, 0.5, spacing=1.0, noise=0.08)
        ob = mesh_object("Coast", o, [tuple(range(len(o)))])
        return stand_and_bend(ob, 30)
    scene(f"spiral_coast_{_c}_bend30", f"spiral strip of 10 turns with noisy edges (a coastline wound up), {_c} corners, bent 30°")(_build)
    def _build(c=_c):
        o = star_coast(c)
        ob = mesh_object("Coast", o, [tuple(range(len(o)))])
        return stand_and_bend(ob, 30)
    scene(f"coast_{_c}_bend30", f"a coastline: {_c} corners round the middle, the radius a random walk, bent 30°")(_build)


# Combs as one n-gon: rippled or bent.
for _teeth, _height in ((100, 0.02), (500, 0.05), (1000, 0.1), (2500, 0.2), (2500, 0.02)):
    def _build(teeth=_teeth, height=_height):
        o = comb_outline(teeth)
        ob = mesh_object("Comb", o, [tuple(range(len(o)))])
        return wave(ob, height, width=0.7, narrowness=1.0)
    scene(f"comb{_teeth}_wave{str(_height).replace('.', '')}", f"flat comb of {_teeth} teeth (one n-gon), rippled by Wave {_height} m")(_build)
for _teeth, _angle in ((100, 30), (250, 60), (1000, 30), (2500, 90)):
    scene(f"comb{_teeth}_standing_bend{_angle}", f"comb of {_teeth} teeth stood up, bent {_angle}° about Z (as bent_comb)")(
        lambda teeth=_teeth, angle=_angle: standing_comb("Comb", teeth, angle))
for _teeth, _angle in ((500, 20), (2000, 45)):
    def _build(teeth=_teeth, angle=_angle):
        o = comb_outline(teeth)
        ob = mesh_object("Comb", o, [tuple(range(len(o)))])
        return stand_and_bend(ob, angle)
    scene(f"comb{_teeth}_flat_bend{_angle}", f"comb of {_teeth} teeth drawn flat, stood up (teeth up), bent {_angle}° about Z")(_build)


# Warped gears (radii 1 and 0.95, z = 0.05 sin 3t).
for _c in (4000, 20000, 50000, 100000, 200000):
    scene(f"gear_warped_{_c}", f"gear of {_c} corners, radii 1 and 0.95 m, warped by z = 0.05 sin 3t")(lambda c=_c: gear("Gear", c))


# Circles filled as one n-gon: flat, tilted, bent.
for _c in (1000, 10000, 100000, 300000):
    scene(f"circle_flat_{_c}", f"circle of {_c} corners filled as one n-gon, flat")(lambda c=_c: circle("Circle", c))
for _c in (1000, 30000, 300000):
    scene(f"circle_tilted_{_c}", f"circle of {_c} corners, one n-gon, turned (33°, -21°, 50°) and applied")(
        lambda c=_c: turn_and_apply(circle("Circle", c), 33, -21, 50))
for _c, _angle in ((1000, 30), (10000, 30), (100000, 15), (300000, 30)):
    scene(f"circle_bent_{_c}_bend{_angle}", f"circle of {_c} corners, one n-gon, stood up, bent {_angle}° about Z")(
        lambda c=_c, angle=_angle: stand_and_bend(circle("Circle", c), angle))


# Modifier stacks on dissolved meshes: (name, note, primitive, its settings, object name, dissolve
# angle, the deform applied after it).
for _name, _note, _add, _settings, _label, _angle, _deform in (
        ("stack_sphere_ld30_twist45", "UV sphere, Limited Dissolve 30°, Simple Deform Twist 45° about Z",
         "primitive_uv_sphere_add", {}, "Sphere", 30, lambda ob: twist(ob, 45)),
        ("stack_cyl128_ld5_bend30", "cylinder of 128 sides, Limited Dissolve 5°, Simple Deform Bend 30° about X",
         "primitive_cylinder_add", dict(vertices=128, radius=1.0, depth=2.0), "Cylinder", 5, lambda ob: bend(ob, 30, 'X')),
        ("stack_torus_ld15_displace", "torus, Limited Dissolve 15°, Displace (clouds) 0.05 m",
         "primitive_torus_add", {}, "Torus", 15, lambda ob: displace(ob, 0.05, scale=0.3)),
        ("stack_monkey_ld5_twist30", "Suzanne, Limited Dissolve 5°, Simple Deform Twist 30° about Y",
         "primitive_monkey_add", {}, "Monkey", 5, lambda ob: twist(ob, 30, 'Y')),
        ("stack_cone_ld5_twist60", "cone of 64 sides, Limited Dissolve 5°, Simple Deform Twist 60° about Z",
         "primitive_cone_add", dict(vertices=64, radius1=1.0, radius2=0.2, depth=2.0), "Cone", 5, lambda ob: twist(ob, 60)),
        ("stack_cyl1024_ld10_twist20", "cylinder of 1,024 sides, Limited Dissolve 10°, Simple Deform Twist 20° about Z",
         "primitive_cylinder_add", dict(vertices=1024, radius=1.0, depth=2.0), "Cylinder", 10, lambda ob: twist(ob, 20)),
        ("stack_ico_ld15_displace", "ico sphere (4 subdivisions), Limited Dissolve 15°, Displace (clouds) 0.1 m",
         "primitive_ico_sphere_add", dict(subdivisions=4), "Ico", 15, lambda ob: displace(ob, 0.1, scale=0.4))):
    def _build(add=_add, settings=_settings, label=_label, angle=_angle, deform=_deform):
        getattr(bpy.ops.mesh, add)(**settings)
        ob = named(bpy.context.object, label)
        dissolve_limited(angle)
        return deform(ob)
    scene(_name, _note)(_build)


# ---------------------------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------------------------

def tessellation_seconds(me):
    """Best of 3 of mesh.calc_loop_triangles(). Blender keeps the triangles it made until the mesh's
    places change, so a vertex is set to its own place before each run to make it cut them again."""
    best = float("inf")
    for _ in range(3):
        v = me.vertices[0]
        v.co = v.co.copy()
        t0 = time.perf_counter()
        me.calc_loop_triangles()
        best = min(best, time.perf_counter() - t0)
    return best


def got(items, attribute, kind, per=1):
    """`attribute` of every item of a mesh collection, through foreach_get, as one flat array."""
    out = array(kind, bytes(4 * per * len(items)))
    items.foreach_get(attribute, out)
    return out


def write_cuts(me, path):
    me.calc_loop_triangles()
    npoly, nt = len(me.polygons), len(me.loop_triangles)
    co = got(me.vertices, 'co', 'f', 3)
    lv = got(me.loops, 'vertex_index', 'i')
    start, total = got(me.polygons, 'loop_start', 'i'), got(me.polygons, 'loop_total', 'i')
    tl, tp = got(me.loop_triangles, 'loops', 'i', 3), got(me.loop_triangles, 'polygon_index', 'i')

    # Blender gives each polygon's n - 2 triangles together, polygon after polygon.
    first = array('i', bytes(4 * (npoly + 1)))
    t = 0
    for p in range(npoly):
        first[p] = t
        while t < nt and tp[t] == p:
            t += 1
        if t - first[p] != total[p] - 2:
            raise RuntimeError(f"polygon {p}: {t - first[p]} loop triangles for {total[p]} corners")
    if t != nt:
        raise RuntimeError("loop triangles out of their polygons' order")

    big = [p for p in range(npoly) if total[p] >= 4]
    with open(path, "wb") as f:
        f.write(b"CUTS1\0\0\0")
        f.write(struct.pack("<I", len(big)))
        for p in big:
            n, s = total[p], start[p]
            xyz = array('f', bytes(12 * n))
            for k in range(n):
                v = 3 * lv[s + k]
                xyz[3 * k:3 * k + 3] = co[v:v + 3]
            tris = tl[3 * first[p]:3 * (first[p] + n - 2)]
            rel = array('I', (i - s for i in tris))
            if any(i >= n for i in rel):
                raise RuntimeError(f"polygon {p}: a loop triangle outside it")
            f.write(struct.pack("<I", n))
            f.write(xyz.tobytes())
            f.write(struct.pack("<I", n - 2))
            f.write(rel.tobytes())
    return len(big), max((total[p] for p in big), default=0)


def export(name):
    fbx = os.path.join(OUT, name + ".fbx")
    bpy.ops.export_scene.fbx(filepath=fbx)
    size = os.path.getsize(fbx)
    if size >= FBX_LIMIT:
        os.remove(fbx)
        return size, None
    glb = os.path.join(OUT, name + ".glb")
    bpy.ops.export_scene.gltf(filepath=glb, export_format='GLB')
    return size, os.path.getsize(glb)


def run_scene(name, build):
    reset()
    ob = build()
    meshes = [o for o in bpy.context.scene.objects if o.type == 'MESH']
    assert meshes == [ob], f"scene {name} should hold one mesh object, holds {[o.name for o in meshes]}"
    assert not ob.modifiers, "modifiers are applied before writing"
    if bpy.context.object and bpy.context.object.mode != 'OBJECT':
        bpy.ops.object.mode_set(mode='OBJECT')
    dg = bpy.context.evaluated_depsgraph_get()
    oe = ob.evaluated_get(dg)
    me = oe.to_mesh()
    try:
        seconds = tessellation_seconds(me)
        ngons, largest = write_cuts(me, os.path.join(OUT, name + ".cuts"))
        counts = (len(me.polygons), len(me.loops))
        split = split_normals_cut_differs(oe, me)
    finally:
        oe.to_mesh_clear()
    fbx, glb = export(name)
    return counts, seconds, ngons, largest, fbx, glb, split


def split_normals_cut_differs(oe, me):
    """Blender 3.4 cuts some quads the other way once split normals were computed (its glTF exporter
    computes them before taking the loop triangles): the polygons whose cut then differs from the
    .cuts file's. Blenders without calc_normals_split (4.1 on) have one cut: ''."""
    if not hasattr(me, "calc_normals_split"):
        return ""
    other = bpy.data.meshes.new_from_object(oe)
    try:
        other.calc_normals_split()
        other.calc_loop_triangles()
        a = array('i', bytes(12 * len(me.loop_triangles)))
        me.loop_triangles.foreach_get('loops', a)
        b = array('i', bytes(12 * len(other.loop_triangles)))
        other.loop_triangles.foreach_get('loops', b)
        p = array('i', bytes(4 * len(me.loop_triangles)))
        me.loop_triangles.foreach_get('polygon_index', p)
        return len({p[t] for t in range(len(p)) if a[3 * t:3 * t + 3] != b[3 * t:3 * t + 3]})
    finally:
        bpy.data.meshes.remove(other)


def main():
    os.makedirs(OUT, exist_ok=True)
    chosen = [(n, b, note) for n, b, note in SCENES if wanted(n)]
    names = [n for n, _, _ in SCENES]
    assert len(names) == len(set(names)), "scene names repeat"
    times = open(os.path.join(OUT, "times.tsv"), "w")
    times.write("name\tpolygons\tcorners\tseconds\n")
    info = open(os.path.join(OUT, "scenes.tsv"), "w")
    info.write("name\tpolygons\tcorners\tpolygons_4plus\tlargest\tfbx_bytes\tglb_bytes\tseconds_all\tsplit_normals_cut_differs\tnote\n")
    skipped = open(os.path.join(OUT, "skipped.tsv"), "w")
    skipped.write("name\treason\n")
    failures = 0
    for name, build, note in chosen:
        t0 = time.perf_counter()
        try:
            (polys, corners), seconds, ngons, largest, fbx, glb, split = run_scene(name, build)
        except Skip as e:
            skipped.write(f"{name}\t{e}\n")
            print(f"skip {name}: {e}", flush=True)
            continue
        except Exception as e:
            failures += 1
            traceback.print_exc()
            skipped.write(f"{name}\tfailed: {type(e).__name__}: {e}\n".replace("\n", " ").rstrip() + "\n")
            print(f"FAILED {name}: {e}", flush=True)
            continue
        took = time.perf_counter() - t0
        times.write(f"{name}\t{polys}\t{corners}\t{seconds:.6f}\n")
        info.write(f"{name}\t{polys}\t{corners}\t{ngons}\t{largest}\t{fbx}\t{glb if glb is not None else ''}\t{took:.2f}\t{split}\t{note}\n")
        for f in (times, info, skipped):
            f.flush()
        print(f"{name}: {polys} polygons, {corners} corners, {ngons} of 4+ (largest {largest}), "
              f"tessellation {seconds:.6f} s, fbx {fbx} B{'' if glb is not None else ' (removed)'}, {took:.1f} s", flush=True)
    for f in (times, info, skipped):
        f.close()
    print(f"Blender {bpy.app.version_string}: {len(chosen)} scenes, {failures} failed", flush=True)
    if failures:
        sys.exit(1)


main()
