// Mutated material files from Blender (GLB, and glTF with its images beside it) down both file roads
// of the "mat" request and through the mesh import, which reads the same materials' values, the
// glTF values read back onto instances included (the driver is fuzz_driver.hpp).
#include <memory>

#include "editor_link/assets/import.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/materials/mat_request.hpp"
#include "fuzz_driver.hpp"
#include "headless/editor.hpp"
#include "headless/materials.hpp"

namespace fs = std::filesystem;

namespace {
std::unique_ptr<unreal::Editor> g_ed;

void let_go() {
  corvane_editor::reset_state();
  corvane_editor::reset_neighbours();
  corvane_editor::reset_cache_dir();
  g_ed.reset();
}
}  // namespace

const fuzz::Target& fuzz::target() {
  static const Target t{
      "fuzz_materials",
      {".glb", ".gltf"},
      [](const fs::path& work) {
        let_go();
        g_ed = std::make_unique<unreal::Editor>();
        g_ed->platform.env["LOCALAPPDATA"] = work.string();
        g_ed->project.dir = work / "Proj";
        g_ed->open_level("/Game/Maps/Fuzz");
        unreal::add_interchange_gltf_content();
        return fs::path(corvane_editor::cache_dir()) / "blender" / "mat";
      },
      [](const fs::path& input) {
        try {
          corvane_editor::_import_file(input.string(), "Fuzz");
        } catch (const corvane::Error&) {
          // A refusal of the mesh road; the material roads still read the file.
        }
        const corvane::Json m{{"t", "mat"}, {"file", input.string()}, {"name", "Fuzz"}, {"key", "Full"}};
        if (input.extension() == ".gltf")
          corvane_editor::_gltf_files_material(m, "Fuzz");
        else
          corvane_editor::_glb_material(m, "Fuzz");
      },
      let_go,
  };
  return t;
}
