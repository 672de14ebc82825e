#pragma once
// The glTF exporter plugin: writes a static mesh (its geometry and material slots) or a material on
// its own into a binary glTF (.glb) file. Tests switch it off ("GLTFExporter": the plugin is not
// loaded), make it raise ("GLTFExporter.export_to_gltf") or leave an empty file
// ("GLTFExporter.empty_file").
#include <set>
#include <string>

#include "headless/object.hpp"

namespace unreal {

enum class GLTFMaterialBakeMode { DISABLED, SIMPLE, USE_MESH_DATA };
enum class GLTFTextureImageFormat { NONE, PNG, JPEG };

struct GLTFMaterialBakeSize {
  int x = 64, y = 64;
  bool auto_detect = true;
};

class GLTFExportOptions : public Object {
  UNREAL_OBJECT(GLTFExportOptions, Object)
 public:
  GLTFMaterialBakeMode bake_material_inputs = GLTFMaterialBakeMode::SIMPLE;
  GLTFTextureImageFormat texture_image_format = GLTFTextureImageFormat::PNG;
  bool export_source_model = false;
  bool export_vertex_colors = false;
  bool export_lights = true;
  bool export_cameras = true;
  GLTFMaterialBakeSize default_material_bake_size;
};

struct GLTFExporter {
  // Whether the plugin is loaded (the scripting module then has the class).
  static bool available();
  // Writes `object` (a StaticMesh or a MaterialInterface) to `filename` as GLB. Vertices go from
  // centimetres in Z-up space to metres in Y-up space: glTF (x, y, z) = (x, z, y) / 100. One
  // material per slot: with material baking, the terms the slot's material holds (headless/material_export.hpp)
  // and, unless the image format is NONE, its textures embedded at their own size (format JPEG:
  // opaque images as JPEG, images with alpha as PNG; format PNG: all PNG); without baking, the
  // same terms without any texture. Numbers a float cannot hold go out as the largest finite
  // ones. A mesh without triangles writes no file. Returns whether a file was written; raises
  // WriteError (headless/part_file.hpp), the file removed, when it cannot be written.
  static bool export_to_gltf(const Ref<Object>& object, const std::string& filename, const GLTFExportOptions& options,
                             const std::set<std::string>& selected_actors);
};

}  // namespace unreal
