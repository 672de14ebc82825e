#pragma once
// Multicast events of the editor that scripts hook with add_callable.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace unreal {

template <class... Args>
class Delegate {
 public:
  void add_callable(std::function<void(Args...)> fn) {
    if (fail_add) throw corvane::Error("add_callable failed");
    fns_.push_back(std::move(fn));
  }
  void broadcast(Args... args) const {
    for (const auto& f : fns_) f(args...);
  }
  std::size_t size() const { return fns_.size(); }
  bool fail_add = false;  // tests: the event cannot be hooked

 private:
  std::vector<std::function<void(Args...)>> fns_;
};

using Vec3 = std::array<double, 3>;

struct EditorEvents {
  // LevelEditorSubsystem.on_editor_camera_moved: location, rotation, viewport type, viewport index.
  Delegate<const Vec3&, const Vec3&, int, int> on_editor_camera_moved;
  // ImportSubsystem.on_asset_reimport: the reimported asset (by its object path).
  Delegate<const std::string&> on_asset_reimport;
};

}  // namespace unreal
