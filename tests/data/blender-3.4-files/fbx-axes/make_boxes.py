# Writes the box files of this folder with Blender's FBX exporter:
#   blender -b --python make_boxes.py -- OUT_DIR
# One box, x -0.5..1.8, y -0.3..0.95, z 0..0.7 m, no material, no animation; every axis system the
# exporter offers (forward and up) and its unit and scale options. The folder keeps a few of them.
import os
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
x0, x1, y0, y1, z0, z1 = -0.5, 1.8, -0.3, 0.95, 0.0, 0.7
verts = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
mesh = bpy.data.meshes.new("Box")
mesh.from_pydata(verts, [], faces)
mesh.update()
bpy.context.scene.collection.objects.link(bpy.data.objects.new("Box", mesh))


def export(name, **options):
    bpy.ops.export_scene.fbx(filepath=os.path.join(out, name + ".fbx"), bake_anim=False, object_types={"MESH"}, **options)


axes = ["X", "Y", "Z", "-X", "-Y", "-Z"]
for forward in axes:
    for up in axes:
        if forward[-1] != up[-1]:
            export("box_fwd%s_up%s" % (forward.replace("-", "m"), up.replace("-", "m")), axis_forward=forward, axis_up=up)
export("box_no_unit", apply_unit_scale=False)
for option in ["FBX_SCALE_NONE", "FBX_SCALE_UNITS", "FBX_SCALE_CUSTOM", "FBX_SCALE_ALL"]:
    export("box_" + option.lower(), apply_scale_options=option)
    export("box_" + option.lower() + "_s2", apply_scale_options=option, global_scale=2.0)
export("box_apply_xf", bake_space_transform=True)
export("box_apply_xf_fwdX_upZ", bake_space_transform=True, axis_forward="X", axis_up="Z")
bpy.context.scene.unit_settings.scale_length = 0.01
export("box_cm_scene")
export("box_cm_scene_all", apply_scale_options="FBX_SCALE_ALL")
export("box_cm_scene_no_unit", apply_unit_scale=False)
