#pragma once
// Failure switches: tests name an editor call (e.g. "SystemLibrary.get_game_name"), a subsystem
// ("LevelEditorSubsystem"), a class ("WorldPartitionHLOD") or a property
// ("SkeletalMeshComponent.skeletal_mesh_asset") and the editor then behaves as one where that call
// fails or that thing does not exist.
#include <set>
#include <string>
#include <string_view>

namespace unreal {

class Faults {
 public:
  void set(std::string what, bool failing = true) {
    if (failing)
      names_.insert(std::move(what));
    else
      names_.erase(what);
  }
  bool is_failing(std::string_view what) const { return names_.count(what) > 0; }
  // Nothing switched to fail: the checks on every property read and call can stop at once.
  bool none() const { return names_.empty(); }
  // Raises EditorError("<what> failed") when `what` is switched to fail.
  void check(std::string_view what) const;
  void clear() { names_.clear(); }

 private:
  std::set<std::string, std::less<>> names_;
};

}  // namespace unreal
