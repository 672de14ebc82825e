// Landscape grass reaching a scripted Blender over a real loopback socket, check by check on the
// test clock: with the helper plugin, with a scripted stand-in for its library, and without it.
#include <any>
#include <fstream>
#include <functional>

#include "CorvaneFoliageLibrary.h"
#include "common/digests.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link_support.hpp"
#include "editor_link/scatter/grass.hpp"
#include "headless/grass.hpp"
#include "headless/materials.hpp"
#include "headless/world.hpp"

namespace link_test {
namespace {

using unreal::Ref;
using unreal::Transform;
using unreal::Vector;

class GrassLink : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    world = &ed.open_level("/Game/Maps/Meadow");
    land = world->spawn<unreal::Landscape>(Transform(Vector(100, 200, 0), unreal::Quat()), "Landscape");
    land->add_landscape_component(unreal::Box{{0, 0, 0}, {1000, 1000, 40}}, 0, 0);
    aid = land->get_path_name();
  }
  void TearDown() override {
    blender.reset();
    corvane_foliage::unload_module();
    LinkTest::TearDown();
  }
  // Grass of two varieties on the landscape, generated through the plugin as a script would.
  void grow_grass() {
    auto m = ed.create_asset<unreal::Material>("/Game/M_Meadow");
    land->landscape_material = m;
    auto weight = unreal::MaterialEditingLibrary::create_material_expression(
        m, unreal::material_expression_class("MaterialExpressionConstant"), 0, 0);
    gt = ed.create_asset<unreal::LandscapeGrassType>("/Game/Grass/GT_Meadow");
    for (int v = 0; v < 2; ++v) {
      unreal::GrassVariety var;
      var.grass_mesh = ed.create_asset<unreal::StaticMesh>("/Game/Grass/SM_Blade" + std::to_string(v));
      var.grass_density = 6.0 + v;
      gt->grass_varieties.push_back(var);
    }
    ASSERT_TRUE(UCorvaneFoliageLibrary::SetLandscapeGrassOutput(m, "Meadow", gt, weight));
    ASSERT_EQ(UCorvaneFoliageLibrary::RegenerateLandscapeGrass(land, {}, false), 2);
  }
  void link() {
    const int port = free_port();
    ASSERT_EQ(start(port), port);
    blender = std::make_unique<Client>(port);
    step(0.0);
    blender->send(Json{{"t", "hello"}, {"client", "test"}, {"version", VERSION}});
    for (int i = 0; i < 20; ++i) step(0.0);
    blender->send(Json{{"t", "synced"}});
    step(0.0);
    blender->send(Json{{"t", "scope"}});
    step(0.0);
    blender->drain();
  }
  // One editor frame after `dt` seconds; the grass messages Blender got.
  std::vector<Json> step(double dt) {
    usleep(2000);
    clk.advance(dt);
    ed.loop.tick(dt);
    std::vector<Json> out;
    if (blender)
      for (auto& m : blender->drain(0.02))
        if (m["t"] == "grass") out.push_back(std::move(m));
    return out;
  }
  // Frames every `dt` seconds for `seconds`; every grass message on the way.
  std::vector<Json> run(double seconds, double dt = 0.25) {
    std::vector<Json> out;
    for (double t = 0; t < seconds - 1e-9; t += dt)
      for (auto& m : step(dt)) out.push_back(std::move(m));
    return out;
  }
  std::string file_name(int digit) const {
    return (fs::path(cache_dir()) / "grass" / (corvane::md5_hex(aid).substr(0, 8) + "_" + std::to_string(digit) + ".bin"))
        .string();
  }
  static std::string bytes_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  unreal::World* world = nullptr;
  Ref<unreal::Landscape> land;
  Ref<unreal::LandscapeGrassType> gt;
  std::string aid;
  std::unique_ptr<Client> blender;
};

TEST_F(GrassLink, OneFilePerChangeWithTheNextNameAndNothingForAnUnchangedLandscape) {
  grow_grass();
  corvane_foliage::load_module();
  link();
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  // The first check records what it sees; the one a second later sends, in between nothing.
  auto got = run(1.0);
  EXPECT_TRUE(got.empty());
  got = run(1.25);
  ASSERT_EQ(got.size(), 1u);
  const Json& g = got[0];
  std::vector<std::string> keys;
  for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "id", "file", "comps", "grown", "sent", "max", "radius"}));
  EXPECT_EQ(g["file"], file_name(1));
  EXPECT_EQ(g["max"], 200000);
  EXPECT_EQ(g["radius"], 0.0);
  ASSERT_EQ(g["comps"].size(), 2u);
  EXPECT_EQ(g["comps"][0]["name"], "Grass GT_Meadow 0");
  EXPECT_EQ(g["comps"][1]["name"], "Grass GT_Meadow 1");
  EXPECT_EQ(g["comps"][0]["asset"], "/Game/Grass/SM_Blade0.SM_Blade0");
  EXPECT_EQ(g["comps"][0]["type"], gt->get_path_name());
  EXPECT_EQ(g["comps"][1]["first"], g["comps"][0]["n"]);
  EXPECT_EQ(g["sent"], 6 + 7);
  EXPECT_EQ(g["grown"], 6 + 7);
  // The frame is the landscape's own place: relative to it, the identity.
  EXPECT_EQ(g["comps"][0]["rel"], (Json{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}));
  // The file holds the plugin's rows for the landscape's frame.
  const std::string again = (tmp / "again.bin").string();
  UCorvaneFoliageLibrary::ExportLandscapeGrass(land, again, Transform(Vector(100, 200, 0), unreal::Quat()),
                                               Vector(100, 200, 0), 0.0, 200000);
  EXPECT_EQ(bytes_of(g["file"]), bytes_of(again));
  EXPECT_EQ(bytes_of(g["file"]).size(), 13u * 40);

  // Unchanged grass: nothing more, check after check.
  EXPECT_TRUE(run(5.0).empty());
  // Regenerated grass: once it has settled, the next file name.
  UCorvaneFoliageLibrary::RegenerateLandscapeGrass(land, {}, true);
  got = run(3.0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["file"], file_name(2));
  // A new request forces a send of the same grass: the third name, then the first again.
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  got = run(2.5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["file"], file_name(0));
}

TEST_F(GrassLink, StillBuildingGrassWaitsAndALandscapeWithoutGrassGetsAnEmptyAnswer) {
  corvane_foliage::load_module();
  link();
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  // No grass: the empty answer waits five seconds after the first check.
  EXPECT_TRUE(run(5.0).empty());
  auto got = run(1.5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["file"], "");
  EXPECT_EQ(got[0]["comps"], Json::array());
  EXPECT_EQ(got[0]["sent"], 0);
  EXPECT_TRUE(run(4.0).empty());

  // Grass that is still building is not sent, nor recorded, until it is done.
  grow_grass();
  unreal::grass_cache_of(*land).entries[0].pending = true;
  EXPECT_TRUE(run(4.0).empty());
  unreal::grass_cache_of(*land).entries[0].pending = false;
  got = run(2.5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["sent"], 13);
}

TEST_F(GrassLink, WithoutThePluginOneNoteWhenTheLandscapeHasGrass) {
  grow_grass();
  link();
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  blender->send(Json{{"t", "need_grass"}, {"id", "/Game/Maps/Meadow.Meadow:PersistentLevel.Nothing"}});
  auto got = run(4.0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dump(),
            Json({{"t", "grass"},
                  {"id", aid},
                  {"comps", Json::array()},
                  {"note", "landscape grass of Landscape needs the Foliage Helper plugin 1.8 or newer in the "
                           "project's Plugins folder (restart Unreal after installing it)"}})
                .dump());
}

TEST_F(GrassLink, RequestsAndSwitchesThatLeaveTheTickIdle) {
  S& s = state();
  _h_need_grass(Json{{"t", "need_grass"}});
  _h_need_grass(Json{{"t", "need_grass"}, {"id", ""}});
  EXPECT_TRUE(s.grass.empty());
  EXPECT_THROW(_h_need_grass(Json{{"t", "need_grass"}, {"id", Json::array({1})}}), corvane::Error);
  _h_need_grass(Json{{"t", "need_grass"}, {"id", aid}});
  EXPECT_EQ(s.grass, (Json{{aid, {{"force", true}}}}));

  // Add-ons before protocol 3, and a scope whose kinds switch grass off: no check at all.
  struct Case {
    double ver;
    Json scope;
    bool checks;
  };
  const Case cases[] = {{2, Json::object(), false},
                        {16, Json{{"kinds", {{"grass", false}}}}, false},
                        {16, Json{{"kinds", {{"grass", 0}}}}, false},
                        {16, Json{{"kinds", {{"mesh", false}}}}, true},
                        {16, Json::object(), true}};
  for (const Case& c : cases) {
    s.client_ver = c.ver;
    s.scope = c.scope;
    s.grass_t = 0.0;
    EXPECT_EQ(_grass_on(), c.checks) << c.scope.dump();
    _grass_tick();
    EXPECT_EQ(s.grass_t != 0.0, c.checks) << c.scope.dump();
  }
  // The known map is empty here: the entry is skipped and kept, its force untouched.
  EXPECT_EQ(s.grass[aid]["force"], true);
}

// A scripted stand-in for the plugin library: signatures and groups as a test sets them.
struct ScriptedGrassLibrary {
  std::string sig = "1:0:0000abcd";
  std::function<std::vector<unreal::ScriptStruct>(const std::string& file, double radius, long long mx)> groups;
  std::vector<Vector> centres;
  void install(unreal::Editor& ed) {
    auto c = std::make_shared<unreal::ScriptClass>("CorvaneFoliageLibrary");
    c->def("get_landscape_grass_signature", [this](const std::vector<std::any>&) -> std::any { return sig; });
    c->def("export_landscape_grass", [this](const std::vector<std::any>& a) -> std::any {
      centres.push_back(std::any_cast<Vector>(a[3]));
      return groups(std::any_cast<std::string>(a[1]), std::any_cast<double>(a[4]), std::any_cast<long long>(a[5]));
    });
    ed.reflection.register_class(c);
  }
};

unreal::ScriptStruct grass_group(const Ref<unreal::Object>& type, const Ref<unreal::Object>& mesh, int variety, int first,
                           int count, int generated) {
  unreal::ScriptStruct g;
  g.type_name = "CorvaneGrassGroup";
  g.fields = {{"grass_type", type},         {"variety", variety},
              {"mesh", mesh},               {"override_materials", std::vector<Ref<unreal::Object>>{}},
              {"first", first},             {"count", count},
              {"generated", generated},     {"signature", std::string("sig")}};
  return g;
}

TEST_F(GrassLink, NamesCapsRadiusAndErrorForms) {
  auto mesh = ed.create_asset<unreal::StaticMesh>("/Game/SM_Grass");
  auto one = ed.create_asset<unreal::LandscapeGrassType>("/Game/A/GT_Same");
  auto two = ed.create_asset<unreal::LandscapeGrassType>("/Game/B/GT_Same");
  one->grass_varieties.resize(1);
  two->grass_varieties.resize(1);
  ScriptedGrassLibrary lib;
  lib.groups = [&](const std::string&, double, long long) {
    return std::vector<unreal::ScriptStruct>{grass_group(one, mesh, 0, 0, 3, 5), grass_group(two, mesh, 0, 3, 2, 2),
                                             grass_group({}, mesh, 0, 5, 4, 4), grass_group(one, {}, 0, 9, 1, 1),
                                             grass_group(one, mesh, 0, 10, 0, 9)};
  };
  lib.install(ed);
  link();
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  auto got = run(2.25);
  ASSERT_EQ(got.size(), 1u);
  // Same-named types: the second gets four digits of its path's MD5; left-out groups still count as grown.
  ASSERT_EQ(got[0]["comps"].size(), 2u);
  EXPECT_EQ(got[0]["comps"][0]["name"], "Grass GT_Same");
  EXPECT_EQ(got[0]["comps"][1]["name"], "Grass GT_Same " + corvane::md5_hex(two->get_path_name()).substr(0, 4));
  EXPECT_EQ(got[0]["grown"], 5 + 2 + 4 + 1 + 9);
  EXPECT_EQ(got[0]["sent"], 5);

  // A cap from the scope reached by the export: the camera cell joins the change key, so a camera
  // that crosses into another 10 m cell sends again once settled.
  blender->send(Json{{"t", "scope"}, {"grass_max", 5}});
  got = run(2.25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["max"], 5);
  // That send reached the cap, so the key now carries the camera cell: one more send for the new
  // key, then quiet while the camera stays in its cell.
  EXPECT_EQ(run(2.5).size(), 1u);
  EXPECT_TRUE(run(3.0).empty());
  // The synced pane's camera drives the centre.
  for (auto& pane : ed.viewports.panes) pane.camera = std::make_pair(Vector(2500, 0, 0), unreal::Rotator());
  got = run(2.5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(lib.centres.back().x, 2500);

  // An export that raises: the error form once, then nothing for the same key.
  lib.groups = [](const std::string&, double, long long) -> std::vector<unreal::ScriptStruct> {
    throw unreal::EditorError("disk full");
  };
  lib.sig = "1:0:0000abce";
  got = run(4.0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dump(), Json({{"t", "grass"}, {"id", aid}, {"error", "disk full"}}).dump());
  EXPECT_EQ(warnings().back(), "[Tremsel] grass of Landscape: disk full");
}

TEST_F(GrassLink, AGrassFolderThatCannotBeMadeIsAnsweredWithTheErrorForm) {
  auto mesh = ed.create_asset<unreal::StaticMesh>("/Game/SM_Grass");
  auto type = ed.create_asset<unreal::LandscapeGrassType>("/Game/A/GT_Meadow");
  type->grass_varieties.resize(1);
  ScriptedGrassLibrary lib;
  lib.groups = [&](const std::string&, double, long long) {
    return std::vector<unreal::ScriptStruct>{grass_group(type, mesh, 0, 0, 3, 3)};
  };
  lib.install(ed);
  link();
  std::ofstream(fs::path(cache_dir()) / "grass") << "a file where the grass folder goes";
  blender->send(Json{{"t", "need_grass"}, {"id", aid}});
  const auto got = run(2.25);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["id"], aid);
  EXPECT_EQ(got[0]["error"].get<std::string>().rfind("cannot make the grass folder ", 0), 0u) << got[0];
  EXPECT_FALSE(got[0].contains("comps"));
}

}  // namespace
}  // namespace link_test
