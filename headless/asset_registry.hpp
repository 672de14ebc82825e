#pragma once
// The asset registry: asset records by content folder and the packages that reference a package.
// References are read off the live objects: what a material instance, material or mesh asset
// names, and what the actors of the open level use (recorded against the actor's package). Also
// the asset subsystem's deletion of loaded assets.
#include <string>
#include <vector>

#include "headless/object.hpp"

namespace unreal {

struct TopLevelAssetPath {
  Name package_name;
  Name asset_name;
};

struct AssetData {
  Name package_name;
  Name asset_name;
  TopLevelAssetPath asset_class_path;
};

struct AssetRegistryDependencyOptions {
  bool include_soft_package_references = true;
  bool include_hard_package_references = true;
  bool include_searchable_names = false;
  bool include_soft_management_references = false;
  bool include_hard_management_references = false;
};

class AssetRegistry {
 public:
  // The assets below a content folder (its sub-folders too when `recursive`), in path order.
  std::vector<AssetData> get_assets_by_path(const Name& package_path, bool recursive = false) const;
  // The packages that reference `package_name` (a package path), each once, in name order.
  // Only package references are modelled, so options that include neither kind give nothing.
  std::vector<Name> get_referencers(const Name& package_name, const AssetRegistryDependencyOptions& options) const;
  // The assets of a class; only worlds ("/Script/Engine", "World") are listed, from the editor's
  // level store (headless/levels.cpp). Fails under the fault "AssetRegistry.get_assets_by_class".
  std::vector<AssetData> get_assets_by_class(const TopLevelAssetPath& cls, bool search_sub_classes = false) const;
};

struct AssetRegistryHelpers {
  static AssetRegistry get_asset_registry();
};

class EditorAssetSubsystem {
 public:
  static constexpr const char* kName = "EditorAssetSubsystem";
  // Deletes loaded assets and their package files; false when any of them could not be deleted
  // (not a live asset, or a test refused "EditorAssetSubsystem.delete:<package>").
  bool delete_loaded_assets(const std::vector<Ref<Object>>& assets) const;
};

template <class T>
T get_editor_subsystem();
template <>
EditorAssetSubsystem get_editor_subsystem<EditorAssetSubsystem>();

}  // namespace unreal
