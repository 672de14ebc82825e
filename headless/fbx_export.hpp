#pragma once
// Asset export tasks: a static mesh written to a binary FBX file (geometry in centimetres, Z up,
// one material per slot). Tests make the run raise ("Exporter.run_asset_export_task"), report failure
// without a file ("Exporter.run_asset_export_task.false") or report success over an empty file
// ("Exporter.run_asset_export_task.empty").
#include <string>

#include "headless/object.hpp"

namespace unreal {

class FbxExportOption : public Object {
  UNREAL_OBJECT(FbxExportOption, Object)
 public:
  bool collision = true;
  bool level_of_detail = true;
};

class AssetExportTask : public Object {
  UNREAL_OBJECT(AssetExportTask, Object)
 public:
  Ref<Object> object;
  std::string filename;
  bool automated = false;
  bool prompt = true;
  bool replace_identical = false;
  std::shared_ptr<Object> options;  // an FbxExportOption, or none for the exporter's defaults
  std::shared_ptr<Object> exporter;  // the exporter to use (TextureExporterPNG...), or none for the default
};

struct Exporter {
  // Runs the task; true when the exporter wrote the file. A mesh's FBX, or a picture beside it, that
  // cannot be written raises WriteError (headless/part_file.hpp) with the reason. An export that
  // fails, however it fails, takes away the pictures it wrote beside the FBX.
  static bool run_asset_export_task(const Ref<AssetExportTask>& task);
};

}  // namespace unreal
