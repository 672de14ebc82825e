#pragma once
// A fresh editor and level for the group, instance and spline tests, with helpers to build group
// actors and a stand-in for the foliage plugin's library.
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor_link/scene/scene_state.hpp"
#include "headless/editor.hpp"
#include "headless/foliage.hpp"
#include "headless/reflection.hpp"
#include "headless/world.hpp"

namespace groups_test {

using unreal::Ref;

// CRC-32 (reflected, polynomial 0xEDB88320, start 0) over the instance matrices, as the plugin does.
inline std::uint32_t crc32(const void* data, std::size_t n, std::uint32_t crc = 0) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The plugin's signature: the count and a CRC over 128 bytes per instance (its 4x4 matrix).
inline std::string plugin_signature(const unreal::InstancedStaticMeshComponent& c) {
  std::uint32_t crc = 0;
  for (const auto& t : c.instances) {
    const unreal::Vector ax = t.rotation.get_axis_x() * t.scale3d.x, ay = t.rotation.get_axis_y() * t.scale3d.y,
                         az = t.rotation.get_axis_z() * t.scale3d.z;
    const double m[16] = {ax.x, ax.y, ax.z, 0, ay.x, ay.y, ay.z, 0, az.x, az.y, az.z, 0,
                          t.translation.x, t.translation.y, t.translation.z, 1};
    crc = crc32(m, sizeof m, crc);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%08x", c.get_instance_count(), crc);
  return buf;
}

// A library class offering the two functions the scene model calls; counts the calls.
struct FakeLibrary {
  std::shared_ptr<unreal::ScriptClass> cls;
  int sig_calls = 0, type_calls = 0;
  bool sig_fails = false;
  explicit FakeLibrary(const std::string& name = "CorvaneFoliageLibrary")
      : cls(std::make_shared<unreal::ScriptClass>(name)) {
    cls->def("get_instances_signature", [this](const std::vector<std::any>& a) -> std::any {
      ++sig_calls;
      if (sig_fails) throw unreal::EditorError("get_instances_signature failed");
      auto c = std::any_cast<Ref<unreal::Object>>(a.at(0)).cast<unreal::InstancedStaticMeshComponent>();
      if (!c.get()) return std::string();
      return plugin_signature(*c);
    });
    cls->def("get_component_foliage_type", [this](const std::vector<std::any>& a) -> std::any {
      ++type_calls;
      auto ifa = std::any_cast<Ref<unreal::Object>>(a.at(0)).cast<unreal::InstancedFoliageActor>();
      auto comp = std::any_cast<Ref<unreal::Object>>(a.at(1));
      if (!ifa.get() || !comp.get()) return Ref<unreal::Object>();
      for (auto& info : ifa->foliage_infos)
        if (info.initialized && info.component.get() == comp.get()) return Ref<unreal::Object>(info.type);
      return Ref<unreal::Object>();
    });
  }
  void load() { unreal::editor().reflection.register_class(cls); }
};

struct Fixture : ::testing::Test {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Test");
  Fixture() {
    corvane_editor::reset_state();
    corvane_editor::reload_generated();
  }
  ~Fixture() override {
    corvane_editor::reset_state();
    corvane_editor::reload_generated();
  }

  Ref<unreal::StaticMesh> mesh(const std::string& package, int slots = 0) {
    auto m = ed.create_asset<unreal::StaticMesh>(package);
    for (int i = 0; i < slots; ++i)
      m->static_materials.push_back({unreal::Name("Slot" + std::to_string(i)), nullptr});
    return m;
  }
  Ref<unreal::Material> material(const std::string& package) { return ed.create_asset<unreal::Material>(package); }

  // A plain actor with a scene root, placed at `t`.
  Ref<unreal::Actor> group(const unreal::Transform& t = {}, const std::string& name = "Group") {
    auto a = w.spawn<unreal::Actor>({}, name);
    a->add_component<unreal::SceneComponent>("DefaultSceneRoot");
    a->set_actor_transform(t);
    return a;
  }
  template <class C>
  Ref<C> add(const Ref<unreal::Actor>& a, const std::string& name, const Ref<unreal::StaticMesh>& m = {}) {
    auto c = a->add_component<C>(name, "DefaultSceneRoot");
    if constexpr (std::is_base_of_v<unreal::StaticMeshComponent, C>) c->static_mesh = m;
    return c;
  }
};

}  // namespace groups_test
