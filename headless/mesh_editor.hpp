#pragma once
// The static mesh editor subsystem: the collision operations the editor offers on a mesh asset.
// Fits are made from the vertices of LOD 0 (or the mesh's bounds when it has no geometry). Each call
// can be switched to fail by a test ("StaticMeshEditorSubsystem.<call name>").
#include "headless/assets.hpp"
#include "headless/subsystems.hpp"

namespace unreal {

enum class ScriptCollisionShapeType { BOX, SPHERE, CAPSULE };

class StaticMeshEditorSubsystem {
 public:
  static constexpr const char* kName = "StaticMeshEditorSubsystem";
  // Removes every simple collision element; false when there was no body setup.
  bool remove_collisions(const Ref<StaticMesh>& sm) const;
  // Up to `hull_count` convex pieces along the mesh's longest axis, each of at most
  // `max_hull_verts` points. Geometry without volume (flat, too few points) yields no piece.
  // True when the decomposition ran.
  bool set_convex_decomposition_collisions(const Ref<StaticMesh>& sm, int hull_count, int max_hull_verts,
                                           int hull_precision) const;
  // Adds one fitted shape; returns its index among the shapes of its kind, or -1.
  int add_simple_collisions(const Ref<StaticMesh>& sm, ScriptCollisionShapeType type) const;
  // Makes level of detail `dst_lod` of `dst` a copy of level `src_lod` of `src`; the other levels
  // stay. With `reuse_existing_material_slots` the copy's sections use `dst`'s slots of the same
  // name (else slot 0); otherwise `src`'s slots are added to `dst`. Returns the level set, or -1
  // when a mesh or level is missing or the call is switched to fail.
  int set_lod_from_static_mesh(const Ref<StaticMesh>& dst, int dst_lod, const Ref<StaticMesh>& src, int src_lod,
                               bool reuse_existing_material_slots) const;
};

template <>
StaticMeshEditorSubsystem get_editor_subsystem<StaticMeshEditorSubsystem>();

}  // namespace unreal
