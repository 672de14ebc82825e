#pragma once
// Assets of the content browser: objects in packages, named "/Game/Folder/Name.Name".
#include <map>
#include <string>
#include <vector>

#include "headless/mesh_data.hpp"
#include "headless/object.hpp"
#include "headless/transform.hpp"

namespace unreal {

class Asset : public Object {
  UNREAL_OBJECT(Asset, Object)
 public:
  const std::string& package_name() const { return package_; }
  std::string get_path_name() const override { return package_ + "." + name_; }
  void set_package(std::string p) { package_ = std::move(p); }
  std::map<std::string, std::string> metadata;  // asset metadata tags
  // Changed since the package was last saved (headless/packages.cpp clears it); any property edit
  // counts.
  bool dirty = false;
  void mark_package_dirty() { dirty = true; }
  void post_edit_change(std::string_view) override { dirty = true; }

 private:
  std::string package_;
};

class MaterialInterface : public Asset {
  UNREAL_OBJECT(MaterialInterface, Asset)
};

struct StaticMaterial {
  Name material_slot_name;
  Ref<MaterialInterface> material_interface;
};

class StaticMesh : public Asset {
  UNREAL_OBJECT(StaticMesh, Asset)
 public:
  Box bounds{{-50, -50, -50}, {50, 50, 50}};  // local box of the geometry, centimetres
  std::vector<StaticMaterial> static_materials;
  Box get_bounding_box() const { return bounds; }

  // Geometry and collision (headless/mesh_data.hpp). A new mesh has an empty body setup.
  std::vector<MeshLod> lods;
  std::shared_ptr<BodySetup> body_setup = std::make_shared<BodySetup>();
  int get_num_lods() const { return static_cast<int>(lods.size()); }
  // Triangles (vertices) of one level of detail; 0 for a level the mesh lacks.
  long long get_num_triangles(int lod) const;
  long long get_num_vertices(int lod) const;
  // The file the mesh was last imported from (its asset import data); a reimport reads it again.
  std::string source_file;
  // Replaces the geometry by one level of detail and fits `bounds` to it.
  void set_lod0(MeshLod lod);
  // Sets the material of one slot; false for an index outside the slots.
  bool set_material(int index, const Ref<MaterialInterface>& material);
  // The material of one slot; nothing for an index outside the slots.
  Ref<MaterialInterface> get_material(int index) const;
};

// A material slot of a skeletal mesh: its current name, the name the import gave it, its material.
struct SkeletalMaterial {
  Name material_slot_name;
  Name imported_material_slot_name;
  Ref<MaterialInterface> material_interface;
};

// The bone hierarchy that skeletal meshes and animations share.
class Skeleton : public Asset {
  UNREAL_OBJECT(Skeleton, Asset)
 public:
  std::vector<std::string> bones;  // names, in the file's joint order
};

class SkeletalMesh : public Asset {
  UNREAL_OBJECT(SkeletalMesh, Asset)
 public:
  Box bounds{{-50, -50, 0}, {50, 50, 180}};
  std::vector<SkeletalMaterial> materials;  // editor property "materials", read and written whole
  std::vector<MeshLod> lods;  // the bind-pose geometry
  Ref<Skeleton> skeleton;
};

// One animation clip of a skeleton.
class AnimSequence : public Asset {
  UNREAL_OBJECT(AnimSequence, Asset)
 public:
  Ref<Skeleton> skeleton;
  double play_length = 0.0;  // seconds
  int num_tracks = 0;        // animated bones
};

}  // namespace unreal

// Material lives beside its expression graph.
#include "headless/materials.hpp"
