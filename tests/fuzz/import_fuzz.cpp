// Mutated exchange files (GLB, glTF, FBX, PNG, JPEG) through the headless editor's importers, by the
// same import task the link runs (the driver is fuzz_driver.hpp).
#include <memory>

#include "fuzz_driver.hpp"
#include "headless/editor.hpp"
#include "headless/import_task.hpp"

namespace fs = std::filesystem;

namespace {
std::unique_ptr<unreal::Editor> g_ed;
}  // namespace

const fuzz::Target& fuzz::target() {
  static const Target t{
      "fuzz_imports",
      {".glb", ".gltf", ".fbx", ".png", ".jpg", ".jpeg"},
      [](const fs::path& work) {
        g_ed.reset();
        g_ed = std::make_unique<unreal::Editor>();
        g_ed->project.dir = work / "Proj";
        return work;
      },
      [](const fs::path& input) {
        auto task = std::make_shared<unreal::AssetImportTask>();
        task->filename = input.string();
        task->destination_path = "/Game/Fuzz";
        task->replace_existing = true;
        unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
      },
      [] { g_ed.reset(); },
  };
  return t;
}
