# Writes the files of this folder with Blender's FBX and glTF exporters (default settings):
#   python make_files.py OUT_DIR [NAME...]                            (Blender 4.5 or 5.0 as the bpy module)
#   blender -b --python-exit-code 1 -P make_files.py -- OUT_DIR [NAME...]   (Blender 3.4)
# Given names, only those files are written (the 3.4 and 5.0 folders hold the slot and n-gon ones).
# A mesh with two materials, a mirrored and non-uniformly scaled object below a turned parent, a rig
# of two bones that skin a bar, with one action; concave quads, a star prism and an L-shaped n-gon
# kept as drawn; a cube whose faces use two of its four material slots; two cubes, one without a UV
# map; materials named in other scripts; a material in two slots, slots whose first face is not the
# first slot, an n-gon whose reflex corner is two vertices at one place, an n-gon of petals that
# meet at one point, a gear of 400 corners as one n-gon, a cylinder and a torus after Limited
# Dissolve, Suzanne's n-gons after Decimate Planar, a comb bent round as one n-gon; an open pipe and a
# cylinder of 4,096 sides after Limited Dissolve, and a warped gear cap of 4,000 corners; a curved
# wall of 1,500 segments and a spiral strip of 8 turns bent by Simple Deform, and a comb of 500
# teeth rippled by Wave, each one n-gon.
import json
import math
import struct
import sys

import bpy
import bmesh  # Blender's own module: only after bpy

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else sys.argv[1:]
out, only = args[0], set(args[1:])
def reset():
    bpy.ops.wm.read_factory_settings(use_empty=True)
def export(name, gltf={}, **kw):
    if only and name not in only:
        return
    bpy.ops.export_scene.fbx(filepath=f"{out}/{name}.fbx", **kw)
    bpy.ops.export_scene.gltf(filepath=f"{out}/{name}.glb", export_format='GLB', **gltf)

# Two materials on one mesh, the second on two of its faces.
reset()
bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0.5, 0.25, 0.5))
ob = bpy.context.object; ob.name = "TwoMats"
for n in ("Paint", "Glass"):
    m = bpy.data.materials.new(n); ob.data.materials.append(m)
for p in ob.data.polygons: p.material_index = 1 if p.index in (1, 4) else 0
bpy.ops.object.shade_smooth()
export("two_materials")

# Mirrored, non-uniformly scaled and turned, below a parent that moves it, with UVs.
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=6, radius=0.5, depth=1.0)
ob = bpy.context.object; ob.name = "Mirrored"
ob.scale = (-1.5, 0.75, 2.0); ob.rotation_euler = (math.radians(20), math.radians(-35), math.radians(50))
bpy.ops.object.empty_add(location=(1.0, -2.0, 0.5)); par = bpy.context.object; par.name = "Holder"
par.rotation_euler = (0, 0, math.radians(30))
ob.parent = par
export("mirrored_scaled")

# A rig: two bones skinning a bar, one action that bends it.
reset()
bpy.ops.object.armature_add(location=(0, 0, 0)); arm = bpy.context.object; arm.name = "Rig"
bpy.ops.object.mode_set(mode='EDIT')
b0 = arm.data.edit_bones[0]; b0.name = "Root"; b0.head = (0, 0, 0); b0.tail = (0, 0, 1)
b1 = arm.data.edit_bones.new("Tip"); b1.head = (0, 0, 1); b1.tail = (0, 0, 2); b1.parent = b0
bpy.ops.object.mode_set(mode='OBJECT')
bpy.ops.mesh.primitive_cube_add(size=1.0, location=(0, 0, 1)); bar = bpy.context.object; bar.name = "Bar"
bar.scale = (0.2, 0.2, 1.0); bpy.ops.object.transform_apply(scale=True)
bar.select_set(True); arm.select_set(True); bpy.context.view_layer.objects.active = arm
bpy.ops.object.parent_set(type='ARMATURE_AUTO')
arm.animation_data_create(); act = bpy.data.actions.new("Bend"); arm.animation_data.action = act
bpy.ops.object.mode_set(mode='POSE')
pb = arm.pose.bones["Tip"]; pb.rotation_mode = 'XYZ'
for f, a in ((1, 0), (20, 45)):
    pb.rotation_euler = (math.radians(a), 0, 0); pb.keyframe_insert("rotation_euler", frame=f)
bpy.ops.object.mode_set(mode='OBJECT')
bpy.context.scene.frame_start = 1; bpy.context.scene.frame_end = 20
export("rig_bend")

# Polygons Blender keeps as they are drawn (no "Triangulate"), each starting at a corner whose fan
# would leave the polygon: the import must cut them inside their outlines.
def mesh_object(name, verts, faces):
    me = bpy.data.meshes.new(name)
    me.from_pydata(verts, [], faces)
    me.validate()
    ob = bpy.data.objects.new(name, me)
    bpy.context.scene.collection.objects.link(ob)
    return ob

# Two darts of 1 m² each, side by side; their notches are corner 1 and corner 3.
reset()
s = 1 / math.sqrt(6)
dart = [(-2 * s, -1 * s), (0, 0), (2 * s, -1 * s), (0, 3 * s)]
verts = [(x, y, 0) for x, y in dart] + [(x + 2, y, 0) for x, y in dart]
mesh_object("Darts", verts, [(0, 1, 2, 3), (6, 7, 4, 5)])
export("concave_quads")

# A prism on a six-point star (outer radius 1, inner 0.5, 0.5 high): two 12-sided caps that start at
# a point of the star, and twelve quads round it.
reset()
ring = [(math.cos(k * math.pi / 6) * (1.0 if k % 2 == 0 else 0.5), math.sin(k * math.pi / 6) * (1.0 if k % 2 == 0 else 0.5)) for k in range(12)]
verts = [(x, y, 0) for x, y in ring] + [(x, y, 0.5) for x, y in ring]
faces = [tuple(reversed(range(12))), tuple(range(12, 24))] + [(k, (k + 1) % 12, (k + 1) % 12 + 12, k + 12) for k in range(12)]
mesh_object("Star", verts, faces)
export("star_prism")

# An L of 3 m² whose first corner is the notch's neighbour, which does not see the whole L.
reset()
mesh_object("Ell", [(2, 1, 0), (1, 1, 0), (1, 2, 0), (0, 2, 0), (0, 0, 0), (2, 0, 0)], [(0, 1, 2, 3, 4, 5)])
export("l_hexagon")

# A cube with four material slots; the faces use "First" and "Third" only, "First" first.
reset()
bpy.ops.mesh.primitive_cube_add(size=1.0)
ob = bpy.context.object; ob.name = "Slots"
for n in ("First", "Unused", "Third", "Tail"):
    ob.data.materials.append(bpy.data.materials.new(n))
for p in ob.data.polygons: p.material_index = 0 if p.index % 2 == 0 else 2
export("unused_slots")

# Two cubes in one file, "Mapped" with Blender's UV map and "Bare" with none.
reset()
for name, x in (("Mapped", -1.0), ("Bare", 1.0)):
    bpy.ops.mesh.primitive_cube_add(size=1.0, location=(x, 0, 0.5))
    ob = bpy.context.object; ob.name = name; ob.data.name = name
ob.data.uv_layers.remove(ob.data.uv_layers[0])
export("one_unmapped")

# Materials named in other scripts, a pair that differs only in an accented letter, and a pair that
# differs only in a symbol; each on its own side of an eight-sided prism, each its own colour.
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=8, radius=0.5, depth=1.0)
ob = bpy.context.object; ob.name = "Names"; ob.data.name = "Names"
names = ("Base", "青", "赤", "Stoff_é", "Stoff_è", "Glas★", "Glas✦")
for i, n in enumerate(names):
    m = bpy.data.materials.new(n); m.use_nodes = True
    m.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = ((i + 1) / 8, 0.5, 1 - (i + 1) / 8, 1)
    ob.data.materials.append(m)
for p in ob.data.polygons: p.material_index = min(p.index, len(names) - 1)
export("script_names")

# Files that make no mesh: an export of the wrong selection (only an empty, only a camera, only a
# light; the glTF exporter told to write cameras and lights, which it leaves out by default), and a
# mesh with a material whose polygons cover nothing (corners in a line, all corners on one point),
# which Blender writes as it is (its glTF exporter writes those triangles, so FBX only).
reset()
bpy.ops.object.empty_add(location=(1.0, 0, 0.5)); bpy.context.object.name = "Marker"
export("only_empty")
reset()
bpy.ops.object.camera_add(location=(0, -5, 1.5), rotation=(math.radians(80), 0, 0)); bpy.context.object.name = "Shot"
export("only_camera", gltf={"export_cameras": True})
reset()
bpy.ops.object.light_add(type='POINT', location=(0, 0, 3)); bpy.context.object.name = "Lamp"
export("only_light", gltf={"export_lights": True})
reset()
ob = mesh_object("Flat", [(0, 0, 0), (1, 0, 0), (2, 0, 0), (3, 0, 0)] + [(0, 1, 0)] * 3, [(0, 1, 2, 3), (4, 5, 6)])
ob.data.materials.append(bpy.data.materials.new("Body"))
if not only or "no_triangles" in only:
    bpy.ops.export_scene.fbx(filepath=f"{out}/no_triangles.fbx")

# Plain materials of their own colours, so that the GLB keeps them apart too.
def coloured(name, rgb):
    m = bpy.data.materials.get(name) or bpy.data.materials.new(name)
    m.diffuse_color = (*rgb, 1)
    return m

# One material in two slots: "Red", "Blue", "Red"; the faces take slots 0, 0, 2, 2, 1, 1 (four red,
# two blue). Blender 3.4 and 4.5 connect "Red" once per slot, 5.0 once.
reset()
bpy.ops.mesh.primitive_cube_add(size=1.0)
ob = bpy.context.object; ob.name = "Shared"; ob.data.name = "Shared"
red, blue = coloured("Red", (0.8, 0.1, 0.1)), coloured("Blue", (0.1, 0.1, 0.8))
for m in (red, blue, red):
    ob.data.materials.append(m)
for p in ob.data.polygons: p.material_index = (0, 0, 2, 2, 1, 1)[p.index]
export("shared_slot")

# Slots "Red", "Green", "Blue" whose first face takes "Blue": the slots keep Blender's order.
reset()
bpy.ops.mesh.primitive_cube_add(size=1.0)
ob = bpy.context.object; ob.name = "Order"; ob.data.name = "Order"
for n, rgb in (("Red", (0.8, 0.1, 0.1)), ("Green", (0.1, 0.8, 0.1)), ("Blue", (0.1, 0.1, 0.8))):
    ob.data.materials.append(coloured(n, rgb))
for p in ob.data.polygons: p.material_index = (2, 0, 1, 0, 1, 2)[p.index]
export("slot_order")
# The same cube sent again after its first face was given "Red".
ob.data.polygons[0].material_index = 0
export("slot_order_red_first")

# A square of 1 m with a V cut from its top edge to its middle (0.875 m²), kept as one n-gon whose
# notch is two vertices at one place, as unmerged geometry leaves it.
reset()
outline = [(0, 0), (1, 0), (1, 1), (0.75, 1), (0.5, 0.5), (0.5, 0.5), (0.25, 1), (0, 1)]
mesh_object("Notch", [(x, y, 0) for x, y in outline], [tuple(range(len(outline)))])
export("unmerged_notch")

# Four petals of 1 m² (rhombi 2 m by 1 m) that meet at one point, kept as one n-gon whose corner at
# that point is four unmerged vertices: started at the point, and one corner after it.
petal = [(0, 0), (1, -0.5), (2, 0), (1, 0.5)]
turns = [(1, 0), (0, 1), (-1, 0), (0, -1)]  # cos, sin of the petal's turn
outline = [(c * x - s * y, s * x + c * y) for c, s in turns for x, y in petal]
for name, start in (("petals_centre_first", 0), ("petals_centre_last", 1)):
    reset()
    mesh_object("Petals", [(x, y, 0) for x, y in outline], [tuple((start + k) % len(outline) for k in range(len(outline)))])
    export(name)

# A gear of 400 corners kept as one n-gon, its corners alternately 10 m and 9.5 m from the centre,
# started at an outer one whose fan leaves it: the form Blender writes a large n-gon in (the import
# tests make gears and circles of many more corners in that form).
reset()
n = 400
gear = [(math.cos(2 * math.pi * k / n) * (10 if k % 2 == 0 else 9.5), math.sin(2 * math.pi * k / n) * (10 if k % 2 == 0 else 9.5), 0) for k in range(n)]
mesh_object("Gear", gear, [tuple(range(n))])
export("gear_400")

# A cylinder of 128 sides after Limited Dissolve at 5 degrees, as an artist cuts polygons before
# export: curved side bands of many corners, which are not flat.
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=128, radius=1.0, depth=2.0)
bpy.context.object.name = "Dissolved"
bpy.ops.object.mode_set(mode='EDIT')
bpy.ops.mesh.select_all(action='SELECT')
bpy.ops.mesh.dissolve_limited(angle_limit=math.radians(5))
bpy.ops.object.mode_set(mode='OBJECT')
export("dissolved_cylinder")

# Polygons an artist's clean-up leaves that are not flat, written as Blender keeps them (no
# "Triangulate"): the cut of each must face as the polygon does and cover what Blender's own does.
def dissolve_all(angle):
    bpy.ops.object.mode_set(mode='EDIT')
    bpy.ops.mesh.select_all(action='SELECT')
    bpy.ops.mesh.dissolve_limited(angle_limit=math.radians(angle))
    bpy.ops.object.mode_set(mode='OBJECT')
def apply_modifier(ob, kind, **settings):
    mod = ob.modifiers.new(kind.title(), kind)
    for key, value in settings.items():
        setattr(mod, key, value)
    bpy.ops.object.modifier_apply(modifier=mod.name)

# A torus (Blender's defaults) after Limited Dissolve at 15 degrees: pentagons and hexagons that
# bend round the ring, some by 4 cm and more.
reset()
bpy.ops.mesh.primitive_torus_add()
bpy.context.object.name = "Torus"
dissolve_all(15)
export("dissolved_torus")

# A UV sphere (Blender's defaults) after Limited Dissolve at 30 degrees: broad bands round it, whose
# long diagonals would cross the curve where short ones follow it.
reset()
bpy.ops.mesh.primitive_uv_sphere_add()
bpy.context.object.name = "Sphere"
dissolve_all(30)
export("dissolved_sphere")

# Suzanne after two levels of Subdivision and Decimate Planar at 5 degrees: n-gons of up to 34
# corners that curve with the head. The file keeps the n-gons (5 corners and more) whose centres lie
# left of and below the head's centre: 154 of them, warped ones of many kinds in a small file.
reset()
bpy.ops.mesh.primitive_monkey_add()
ob = bpy.context.object; ob.name = "Monkey"
apply_modifier(ob, 'SUBSURF', levels=2)
apply_modifier(ob, 'DECIMATE', decimate_type='DISSOLVE', angle_limit=math.radians(5))
bm = bmesh.new(); bm.from_mesh(ob.data)
keep = lambda f: len(f.verts) >= 5 and f.calc_center_median().x < 0 and f.calc_center_median().z < 0
bmesh.ops.delete(bm, geom=[f for f in bm.faces if not keep(f)], context='FACES')
bm.to_mesh(ob.data); bm.free()
export("lowpoly_monkey")

# A comb of 250 teeth as one n-gon of 1,004 corners, stood up (teeth along Z) and bent 60 degrees
# about Z by Simple Deform: its outline runs along the bend, teeth and all, and comes back in one
# long chord across it. The comb stands on a base below the chord's level, deep enough that its
# upright edges add up to nothing sideways: the Newell normal lies along Z, and each upright edge
# falls on one place in the plane at right angles to it.
def bent_comb(angle, teeth=250, length=10.0, tooth=0.3):
    reset()
    k = math.radians(angle) / length  # the bend turns x by k radians a metre about the middle
    pitch = (length - 0.5) / teeth
    edges = [(-length / 2 + 0.25 + pitch * (j + 0.25), -length / 2 + 0.25 + pitch * (j + 0.75)) for j in range(teeth)]
    # Sideways, an upright edge at x rising by h adds h * sin(k x) / k; the teeth rise at a and fall
    # at b, the base falls at the left end and rises at the right.
    sideways = sum(math.sin(k * b) - math.sin(k * a) for a, b in edges) * tooth
    base = -sideways / (2 * math.sin(k * length / 2))
    outline = [(-length / 2, 0), (-length / 2, base)]
    for a, b in edges:
        outline += [(a, base), (a, base + tooth), (b, base + tooth), (b, base)]
    outline += [(length / 2, base), (length / 2, 0)]
    ob = mesh_object("Comb", [(x, 0, z) for x, z in outline], [tuple(range(len(outline)))])
    bpy.context.view_layer.objects.active = ob; ob.select_set(True)
    apply_modifier(ob, 'SIMPLE_DEFORM', deform_method='BEND', deform_axis='Z', angle=math.radians(angle))
    # What the comb is built for, checked on what the modifier made.
    me = ob.data; co = [v.co.copy() for v in me.vertices]
    n = [0.0, 0.0, 0.0]
    for i in range(len(co)):
        p, q = co[i], co[(i + 1) % len(co)]
        n[0] += (p.y - q.y) * (p.z + q.z); n[1] += (p.z - q.z) * (p.x + q.x); n[2] += (p.x - q.x) * (p.y + q.y)
    assert math.hypot(n[0], n[1]) < 1e-5 * abs(n[2]), n
    upright = [(co[i], co[i + 1]) for i in range(0, len(co), 2)]
    assert all(abs(p.x - q.x) < 1e-6 and abs(p.y - q.y) < 1e-6 for p, q in upright)
    return ob
bent_comb(60)
export("bent_comb")

# An open pipe of 256 sides (1 m radius, 2 m high, no caps) after Limited Dissolve at 30 degrees:
# side bands of up to 20 corners whose rims are arcs of its openings.
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=256, radius=1.0, depth=2.0, end_fill_type='NOTHING')
bpy.context.object.name = "Pipe"
dissolve_all(30)
export("dissolved_pipe")

# A cylinder of 4,096 sides (1 m radius, 2 m high) after Limited Dissolve at 10 degrees: side bands
# of up to 349 corners, each rim arc of them nearly a straight line seen along the band's normal, and
# caps of about 750 corners. (At 30 degrees Blender dissolves the rims' corners too: 9 quads.)
reset()
bpy.ops.mesh.primitive_cylinder_add(vertices=4096, radius=1.0, depth=2.0)
bpy.context.object.name = "Cylinder"
dissolve_all(10)
export("dissolved_cylinder_4096")

# A gear cap of 4,000 corners as one n-gon, alternately 1 m and 0.95 m from the centre, warped by
# z = 0.05 sin 3t: its long diagonals would cross the surface Blender's own triangles make.
reset()
n = 4000
gear = [(math.cos(2 * math.pi * k / n) * (1.0 if k % 2 == 0 else 0.95), math.sin(2 * math.pi * k / n) * (1.0 if k % 2 == 0 else 0.95),
         0.05 * math.sin(3 * 2 * math.pi * k / n)) for k in range(n)]
mesh_object("Gear", gear, [tuple(range(n))])
export("warped_gear")

# The triangles of the GLB just written, to check that Blender cut each n-gon of n corners into n - 2.
def glb_triangles(name):
    data = open(f"{out}/{name}.glb", "rb").read()
    doc = json.loads(data[20:20 + struct.unpack_from("<I", data, 12)[0]])
    return sum(doc["accessors"][p["indices"]]["count"] // 3 for m in doc["meshes"] for p in m["primitives"])
def export_one_ngon(name, ob):
    export(name)
    if not only or name in only:
        n = len(ob.data.loops)
        assert len(ob.data.polygons) == 1 and glb_triangles(name) == n - 2, (name, n, glb_triangles(name))

# A curved wall as an artist makes one: an arc of 30 degrees (radius 10 m) of 1,500 segments drawn as
# edges, extruded 1.5 m up, its 1,500 quads dissolved into one n-gon of 3,002 corners (Dissolve Faces
# picks the corner it starts at). Seen along its normal the bottom and the top are each a run of
# corners nearly in one line, which Blender's own cut (the GLB) lays triangles along.
reset()
n, sweep = 1500, math.radians(30)
arc = [(10 * math.cos(sweep * (k / n - 0.5)), 10 * math.sin(sweep * (k / n - 0.5)), 0) for k in range(n + 1)]
me = bpy.data.meshes.new("Wall"); me.from_pydata(arc, [(k, k + 1) for k in range(n)], [])
ob = bpy.data.objects.new("Wall", me); bpy.context.scene.collection.objects.link(ob)
bpy.context.view_layer.objects.active = ob; ob.select_set(True)
bpy.ops.object.mode_set(mode='EDIT')
bpy.ops.mesh.select_all(action='SELECT')
bpy.ops.mesh.extrude_region_move(TRANSFORM_OT_translate={"value": (0, 0, 1.5)})
bpy.ops.mesh.select_all(action='SELECT')
bpy.ops.mesh.dissolve_faces()
bpy.ops.object.mode_set(mode='OBJECT')
export_one_ngon("curved_wall", ob)

# A flat spiral strip of 8 turns (Archimedean, turns 0.25 m apart, 0.05 m wide, from one turn out) as
# one n-gon of 1,000 corners, out along its outer edge and back along its inner one, drawn standing in
# XZ and bent 30 degrees about Z by Simple Deform (Bend, applied): a strip that winds round and round
# on a curved sheet.
reset()
side, turns, spacing, width = 500, 8, 0.25, 0.05
def strip_edge(k, offset):
    a = 2 * math.pi * (1 + turns * k / (side - 1)); r = spacing * a / (2 * math.pi) + offset
    return (r * math.cos(a), 0, r * math.sin(a))
outline = [strip_edge(k, width / 2) for k in range(side)] + [strip_edge(k, -width / 2) for k in reversed(range(side))]
ob = mesh_object("Spiral", outline, [tuple(range(len(outline)))])
bpy.context.view_layer.objects.active = ob; ob.select_set(True)
apply_modifier(ob, 'SIMPLE_DEFORM', deform_method='BEND', deform_axis='Z', angle=math.radians(30))
assert max(abs(v.co.y) for v in ob.data.vertices) > 0.1  # the bend took it out of its plane
export_one_ngon("bent_spiral", ob)

# A comb of 500 teeth (a bar 20 m long and 5 cm deep, teeth 10 cm high every 4 cm) as one n-gon of
# 2,004 corners, rippled by the Wave modifier (5 cm high, about the origin at its first corner,
# applied): flat but for its first teeth. Blender's own cut fans across its bar, each ear beside a
# long row of corners nearly in line with its edges: a walk that grows as n^2.
reset()
teeth, pitch, tooth, bar = 500, 0.04, 0.1, 0.05
outline = [(0, 0, 0), (teeth * pitch, 0, 0), (teeth * pitch, bar, 0)]
for t in reversed(range(teeth)):
    x0, x1 = t * pitch + pitch / 4, t * pitch + 3 * pitch / 4
    outline += [(x1, bar, 0), (x1, bar + tooth, 0), (x0, bar + tooth, 0), (x0, bar, 0)]
outline.append((0, bar, 0))
ob = mesh_object("Comb", outline, [tuple(range(len(outline)))])
bpy.context.view_layer.objects.active = ob; ob.select_set(True)
apply_modifier(ob, 'WAVE', height=0.05, width=0.7, narrowness=1.0, use_normal=False, falloff_radius=0.0, use_cyclic=True)
assert max(abs(v.co.z) for v in ob.data.vertices) > 0.01  # the wave lifted it
export_one_ngon("rippled_comb", ob)
