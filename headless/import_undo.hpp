#pragma once
// What one import changed, for AssetImportTask::undo_import: shared by the importers of mesh files
// (headless/import_task.cpp) and of images (headless/textures.cpp).
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/import_task.hpp"

namespace unreal {

struct ImportUndo {
  // Each asset the import wrote into, with its state before; in the order first written.
  std::vector<std::pair<std::shared_ptr<Object>, std::shared_ptr<Object>>> changed;
  // Assets deleted to make room for an asset of another class at their path.
  std::vector<std::shared_ptr<Object>> replaced;
  // Object paths of the assets the import made.
  std::vector<std::string> made;
  // Objects kept or made: nothing more to keep of them.
  std::set<const Object*> seen;
  // Put back: nothing more is kept.
  bool undone = false;

  // Keeps `o`'s state before the import first writes into it.
  void keep(Object& o) {
    if (seen.insert(&o).second) changed.emplace_back(o.shared_from_this(), o.clone());
  }
  // The same for an asset whose member `heavy` (pixels, geometry) the import is about to replace
  // whole: it moves into the kept state rather than being copied.
  template <class T, class M>
  void keep(T& o, M T::*heavy) {
    if (!seen.insert(&o).second) return;
    M taken = std::exchange(o.*heavy, M{});
    auto before = std::static_pointer_cast<T>(o.clone());
    (*before).*heavy = std::move(taken);
    // A copy shares the mesh's collision, which a caller may set before it keeps the import: the
    // state kept has its own.
    if constexpr (std::is_same_v<T, StaticMesh>)
      if (before->body_setup) before->body_setup = std::make_shared<BodySetup>(*before->body_setup);
    changed.emplace_back(o.shared_from_this(), std::move(before));
  }
  void put_back() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) editor().delete_asset(*it);
    for (const auto& a : replaced) editor().put_back_asset(a);
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) it->first->restore(*it->second);
    changed.clear();
    replaced.clear();
    made.clear();
    seen.clear();
    undone = true;
  }
  // Takes in what a later import changed: put back before what this one changed.
  void gather(ImportUndo& later) {
    made.insert(made.end(), later.made.begin(), later.made.end());
    replaced.insert(replaced.end(), later.replaced.begin(), later.replaced.end());
    changed.insert(changed.end(), later.changed.begin(), later.changed.end());
    seen.insert(later.seen.begin(), later.seen.end());
    later = ImportUndo();
  }
};

}  // namespace unreal
