// Cost of describing actors to Blender: `_info` per actor over a mixed level (the cheap record the
// level sweep builds, and the full one of a snapshot), and `_group_sig` of a 100-component group
// with and without the foliage plugin's instance signature.
#include <benchmark/benchmark.h>

#include <any>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "editor_link/scene/group_sig.hpp"
#include "editor_link/scene/info.hpp"
#include "headless/editor.hpp"
#include "headless/reflection.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {

// Owns an editor with one open level; w is bound during member initialization, so ed must stay
// declared before it. actors gathers every actor that fill spawns, in spawn order.
struct Level {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Bench");
  std::vector<Ref<Actor>> actors;

  // Each mesh gets two material slots: "Body" with a new material at package + "_M", and "Trim"
  // with none.
  Ref<StaticMesh> mesh(const std::string& package) {
    auto m = ed.create_asset<StaticMesh>(package);
    m->static_materials = {{Name("Body"), ed.create_asset<Material>(package + "_M")}, {Name("Trim"), nullptr}};
    return m;
  }

  // A group of `n` components: plain meshes, every 10th an instanced one with 50 instances, and
  // two splines.
  Ref<Actor> group(int n, const Ref<StaticMesh>& m) {
    auto a = w.spawn<Actor>(Transform(Vector(10, 20, 0), Rotator(0, 15, 0)));
    a->add_component<SceneComponent>("DefaultSceneRoot");
    for (int i = 0; i < n; ++i) {
      // With n = 20, components 9 and 19 are instanced and the other 18 are plain meshes.
      if (i % 10 == 9) {
        auto c = a->add_component<InstancedStaticMeshComponent>("Inst" + std::to_string(i), "DefaultSceneRoot");
        c->static_mesh = m;
        for (int k = 0; k < 50; ++k) c->instances.push_back(Transform(Vector(k * 30.0, i, 0), Rotator(0, k, 0)));
      } else {
        auto c = a->add_component<StaticMeshComponent>("Mesh" + std::to_string(i), "DefaultSceneRoot");
        c->static_mesh = m;
        c->relative = Transform(Vector(i * 12.5, -i * 3.25, 1), Rotator(0, i * 7.0, 0));
        // Every fourth plain component overrides only its second slot; the first override is left
        // null.
        if (i % 4 == 0) c->override_materials = {nullptr, ed.create_asset<Material>("/Game/Mat/Paint")};
      }
    }
    for (int s = 0; s < 2; ++s) {
      auto sp = a->add_component<SplineComponent>("Spline" + std::to_string(s), "DefaultSceneRoot");
      for (int p = 0; p < 8; ++p) sp->points.push_back({Vector(p * 100.0, s * 50.0, 0), Vector(100, 0, 0), Vector(100, 0, 0), {}, {1, 1, 1}, 1});
    }
    return a;
  }

  // 200 mesh actors, 20 lights, 10 cameras, 10 texts and 10 groups of 20 components.
  void fill() {
    auto m = mesh("/Game/Props/Crate");
    for (int i = 0; i < 200; ++i) {
      // fill spawns 200 + 20 + 10 + 10 + 10 = 250 actors in all, and every mesh actor shares the
      // one crate mesh.
      auto a = w.spawn<StaticMeshActor>(Transform(Vector(i * 100.0, 0, 0), Rotator(0, i, 0)));
      a->static_mesh_component()->static_mesh = m;
      // With i running from 0 to 198 in steps of 3, 67 of the 200 mesh actors get an override.
      if (i % 3 == 0) a->static_mesh_component()->override_materials = {ed.create_asset<Material>("/Game/Mat/Red")};
      a->tags = {Name("prop")};
      actors.push_back(a);
    }
    for (int i = 0; i < 20; ++i) actors.push_back(w.spawn<PointLight>(Transform(Vector(0, i * 100.0, 300), Rotator())));
    for (int i = 0; i < 10; ++i) actors.push_back(w.spawn<CineCameraActor>());
    for (int i = 0; i < 10; ++i) actors.push_back(w.spawn<TextRenderActor>());
    for (int i = 0; i < 10; ++i) actors.push_back(group(20, m));
  }
};

void load_plugin(Editor& ed) {
  auto lib = std::make_shared<ScriptClass>("CorvaneFoliageLibrary");
  // The function returns the component's instance count followed by a fixed suffix; for a
  // component with 50 instances this is "50:00000000".
  lib->def("get_instances_signature", [](const std::vector<std::any>& a) -> std::any {
    // a.at(0) throws when called with no arguments, and any_cast throws if the first argument is
    // not a Ref<Object>.
    auto c = std::any_cast<Ref<Object>>(a.at(0)).cast<InstancedStaticMeshComponent>();
    return std::to_string(c->get_instance_count()) + ":00000000";
  });
  ed.reflection.register_class(lib);
}

void BM_InfoPerActor(benchmark::State& st) {
  Level lv;
  lv.fill();
  const bool full = st.range(0) != 0;
  std::vector<std::string> ids;
  // Path names are computed once, before timing starts, so their cost stays out of the
  // measurement.
  for (auto& a : lv.actors) ids.push_back(a->get_path_name());
  std::size_t i = 0;
  for (auto _ : st) {
    // One flag drives both trailing arguments: range 0 gives the cheap sweep record and range 1
    // gives the full one.
    benchmark::DoNotOptimize(corvane_editor::_info(lv.actors[i], ids[i], full, full));
    // Cycles through all 250 actors in turn, so the result averages over the level's mix of kinds.
    i = (i + 1) % lv.actors.size();
  }
  st.SetLabel(full ? "full record" : "sweep record (full=false, props=false)");
}
BENCHMARK(BM_InfoPerActor)->Arg(0)->Arg(1);

void BM_GroupSig100(benchmark::State& st) {
  Level lv;
  // The plugin is registered before the group is built, and only for range 1.
  if (st.range(0)) load_plugin(lv.ed);
  // This gives 103 components: the root, 90 plain meshes (25 with overrides), 10 instanced
  // components holding 500 instances, and 2 splines.
  auto g = lv.group(100, lv.mesh("/Game/Props/Post"));
  for (auto _ : st) benchmark::DoNotOptimize(corvane_editor::_group_sig(g));
  st.SetLabel(st.range(0) ? "with plugin" : "without plugin");
}
BENCHMARK(BM_GroupSig100)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
