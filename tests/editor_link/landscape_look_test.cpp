// The look of a landscape's paint layers: the material analysis over real expression graphs and
// instance chains, and the look record with its PNG textures in the terrain look folder.
#include <filesystem>
#include <fstream>

#include "common/digests.hpp"
#include "editor_link/landscape/look.hpp"
#include "editor_link/landscape/look_record.hpp"
#include "headless/actor.hpp"
#include "headless/landscape.hpp"
#include "headless/asset_query.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"
#include "link_support.hpp"
#include "png_read.hpp"

namespace look_test {
namespace {

using corvane::Json;
using namespace corvane_editor;
namespace ul = unreal;
using MEL = ul::MaterialEditingLibrary;
namespace fs = std::filesystem;

class LookTest : public link_test::LinkTest {
 public:
  void SetUp() override {
    LinkTest::SetUp();
    m = ed.create_asset<ul::Material>("/Game/Land/M_Land");
  }
  ExprRef add(const std::string& cls) {
    return MEL::create_material_expression(m, ul::material_expression_class("MaterialExpression" + cls), 0, 0);
  }
  void wire(const ExprRef& from, const ExprRef& to, const std::string& input) {
    ASSERT_TRUE(MEL::connect_material_expressions(from, "", to, input)) << input;
  }
  ul::Ref<ul::Texture2D> texture(const std::string& package, std::uint8_t red) {
    auto t = ed.create_asset<ul::Texture2D>(package);
    t->width = 2;
    t->height = 1;
    t->rgba = {red, 0, 0, 255, red, 10, 20, 255};
    return t;
  }
  // A texture sample of `tex` whose coordinates come from `coords` (when given).
  ExprRef sample(const ul::Ref<ul::Texture2D>& tex, const ExprRef& coords = {}) {
    auto s = add("TextureSample");
    s->set_editor_property("texture", ul::Ref<ul::Object>(tex));
    if (!coords.is_none()) wire(coords, s, "UVs");
    return s;
  }
  ExprRef param(const std::string& cls, const std::string& name) {
    auto p = add(cls);
    p->set_editor_property("parameter_name", name);
    return p;
  }
  ul::Ref<ul::MaterialInstanceConstant> instance(const std::string& package, const ul::Ref<ul::MaterialInterface>& parent) {
    auto mi = ed.create_asset<ul::MaterialInstanceConstant>(package);
    MEL::set_material_instance_parent(mi, parent);
    return mi;
  }
  ul::Ref<ul::Material> m;
};

// Looks as plain values, for comparing whole lists.
Json as_json(const std::vector<LayerLook>& looks) {
  Json out = Json::array();
  for (const auto& l : looks) {
    Json e = {{"name", l.name}, {"order", l.order}};
    if (!l.look.tex.empty()) e["tex"] = l.look.tex, e["tile"] = {l.look.tile[0], l.look.tile[1]};
    if (l.look.rgb) e["rgb"] = {(*l.look.rgb)[0], (*l.look.rgb)[1], (*l.look.rgb)[2]};
    out.push_back(e);
  }
  return out;
}

// The usual landscape material: one layer blend of Grass, Rock and Snow feeding Base Color, seen
// through two instances. Rock's texture and Snow's colour are parameters overridden in the chain.
struct ThreeLayers {
  ul::Ref<ul::Texture2D> grass_tex, rock_tex, rock_override;
  ul::Ref<ul::MaterialInstanceConstant> near, far;
};

ThreeLayers three_layers(LookTest& t) {
  ThreeLayers r;
  r.grass_tex = t.texture("/Game/Land/T_Grass", 10);
  r.rock_tex = t.texture("/Game/Land/T_Rock", 20);
  r.rock_override = t.texture("/Game/Other/T_Rock", 30);
  auto blend = t.add("LandscapeLayerBlend");
  blend->set_editor_property("layers", std::vector<ul::LayerBlendInput>{{"Grass"}, {"Rock"}, {"Snow"}});
  auto uv = t.add("TextureCoordinate");
  uv->set_editor_property("u_tiling", 4.0);
  uv->set_editor_property("v_tiling", 2.0);
  t.wire(t.sample(r.grass_tex, uv), blend, "Layer Grass");
  auto rock = t.param("TextureSampleParameter2D", "RockTex");
  rock->set_editor_property("texture", ul::Ref<ul::Object>(r.rock_tex));
  auto coords = t.add("LandscapeLayerCoords");
  coords->set_editor_property("mapping_scale", 8.0);
  t.wire(coords, rock, "UVs");
  t.wire(rock, blend, "Layer Rock");
  auto snow = t.param("VectorParameter", "SnowColour");
  snow->set_editor_property("default_value", ul::LinearColor{1, 1, 1, 1});
  t.wire(snow, blend, "Layer Snow");
  MEL::connect_material_property(blend, "", ul::MaterialProperty::MP_BASE_COLOR);
  r.far = t.instance("/Game/Land/MI_Far", t.m);
  r.near = t.instance("/Game/Land/MI_Near", r.far);
  MEL::set_material_instance_texture_parameter_value(r.far, "RockTex", r.rock_override);
  MEL::set_material_instance_vector_parameter_value(r.near, "SnowColour", ul::LinearColor{0.123456, 0.5, 0.987654, 0.3});
  return r;
}

TEST_F(LookTest, LayerBlendLooksFollowTheInstanceChain) {
  auto r = three_layers(*this);
  EXPECT_EQ(as_json(_mat_look_layers(r.near)),
            Json::parse(R"([
              {"name": "Grass", "order": 100, "tex": "/Game/Land/T_Grass.T_Grass", "tile": [4.0, 2.0]},
              {"name": "Rock", "order": 101, "tex": "/Game/Other/T_Rock.T_Rock", "tile": [0.125, 0.125]},
              {"name": "Snow", "order": 102, "rgb": [0.1235, 0.5, 0.9877]}])"));
  // The base material alone shows the parameters' own values.
  auto base = as_json(_mat_look_layers(m));
  EXPECT_EQ(base[1]["tex"], "/Game/Land/T_Rock.T_Rock");
  EXPECT_EQ(base[2]["rgb"], Json::parse("[1.0, 1.0, 1.0]"));
}

TEST_F(LookTest, LayerSamplesAndWeightsThroughTheirConsumers) {
  auto grass = texture("/Game/Land/T_Grass", 10);
  auto dirt = texture("/Game/Land/T_Dirt", 11);
  // Sand: a layer sample as the alpha of a lerp whose B is a texture behind a constant colour.
  auto sand = param("LandscapeLayerSample", "Sand");
  auto lerp = add("LinearInterpolate");
  auto tint = add("Constant3Vector");
  tint->set_editor_property("constant", ul::LinearColor{0.2, 0.3, 0.4, 1});
  auto mul_uv = add("Multiply");
  auto uv = add("TextureCoordinate");
  auto three = add("Constant");
  three->set_editor_property("r", 3.0);
  auto two = param("ScalarParameter", "Tiling");
  two->set_editor_property("default_value", 2.0);
  wire(uv, mul_uv, "A");
  wire(three, mul_uv, "B");
  auto tinted = add("Multiply");
  wire(tint, tinted, "A");
  wire(sample(grass, mul_uv), tinted, "B");
  wire(sand, lerp, "Alpha");
  wire(tinted, lerp, "B");
  // Mud: a layer sample feeding the A of a lerp gives nothing; Mud also feeds a multiply with a colour.
  auto mud = param("LandscapeLayerSample", "Mud");
  auto lerp2 = add("LinearInterpolate");
  wire(mud, lerp2, "A");
  auto mud_mul = add("Multiply");
  auto mud_col = add("Constant4Vector");
  mud_col->set_editor_property("constant", ul::LinearColor{0.5, 0.25, 0.125, 0.9});
  wire(mud, mud_mul, "A");
  wire(mud_col, mud_mul, "B");
  // Moss: a layer weight; Moss also appears in a custom expression (input W2 with H2, C2 and T2).
  auto moss_w = param("LandscapeLayerWeight", "Moss");
  wire(sample(dirt), moss_w, "Layer");
  auto custom = add("Custom");
  custom->set_editor_property("inputs", std::vector<ul::CustomInput>{{"H2"}, {"W2"}, {"T2"}, {"C2"}, {"X"}});
  auto moss_s = param("LandscapeLayerSample", "Moss");
  auto h2 = add("Constant3Vector"), c2 = add("Constant3Vector"), t2 = add("Constant3Vector");
  h2->set_editor_property("constant", ul::LinearColor{1, 0, 0, 1});
  c2->set_editor_property("constant", ul::LinearColor{0, 1, 0, 1});
  t2->set_editor_property("constant", ul::LinearColor{0, 0, 1, 1});
  wire(h2, custom, "H2");
  wire(moss_s, custom, "W2");
  wire(t2, custom, "T2");
  wire(c2, custom, "C2");
  // Bare: a layer sample on an input without digits records nothing.
  wire(param("LandscapeLayerSample", "Bare"), custom, "X");

  auto sum = add("Add"), sum2 = add("Add"), sum3 = add("Add");
  wire(lerp, sum, "A");
  wire(lerp2, sum, "B");
  wire(mud_mul, sum2, "A");
  wire(moss_w, sum2, "B");
  wire(sum, sum3, "A");
  wire(sum2, sum3, "B");
  auto attrs = add("MakeMaterialAttributes");
  wire(sum3, attrs, "BaseColor");
  wire(custom, attrs, "EmissiveColor");
  // Base Color is unconnected: the walk starts from the material attributes.
  MEL::connect_material_property(attrs, "", ul::MaterialProperty::MP_MATERIAL_ATTRIBUTES);

  auto looks = as_json(_mat_look_layers(m));
  // The walk reaches the custom expression's Moss sample before the weight, so order 2 wins.
  EXPECT_EQ(looks, Json::parse(R"([
      {"name": "Moss", "order": 2, "rgb": [0.0, 1.0, 0.0]},
      {"name": "Mud", "order": 200, "rgb": [0.5, 0.25, 0.125]},
      {"name": "Sand", "order": 200, "tex": "/Game/Land/T_Grass.T_Grass", "tile": [3.0, 3.0]}])"))
      << looks.dump();

  // A scalar parameter in place of the constant is read through the instance chain.
  wire(two, mul_uv, "B");
  auto mi = instance("/Game/Land/MI", m);
  MEL::set_material_instance_scalar_parameter_value(mi, "Tiling", 5.0);
  EXPECT_EQ(as_json(_mat_look_layers(mi)).back()["tile"], Json::parse("[5.0, 5.0]"));
}

TEST_F(LookTest, GraphsWithoutLayerLooksGiveAnEmptyList) {
  EXPECT_TRUE(_mat_look_layers({}).empty());
  // An instance whose chain ends in nothing.
  auto orphan = ed.create_asset<ul::MaterialInstanceConstant>("/Game/Land/MI_Orphan");
  EXPECT_TRUE(_mat_look_layers(orphan).empty());
  // Nothing connected at all.
  EXPECT_TRUE(_mat_look_layers(m).empty());
  // A layer blend whose layer leads to neither a texture nor a colour, and a graph query that fails.
  auto blend = add("LandscapeLayerBlend");
  blend->set_editor_property("layers", std::vector<ul::LayerBlendInput>{{"Grass"}});
  wire(add("Constant"), blend, "Layer Grass");
  MEL::connect_material_property(blend, "", ul::MaterialProperty::MP_BASE_COLOR);
  EXPECT_TRUE(_mat_look_layers(m).empty());
  ed.faults.set("MaterialEditingLibrary.get_material_property_input_node");
  EXPECT_TRUE(_mat_graph(m).nodes.empty());
}

TEST_F(LookTest, LookRecordWritesEachTextureOnceAndReusesFreshFiles) {
  auto r = three_layers(*this);
  auto world = &ed.open_level("/Game/Maps/Land");
  auto land = ul::spawn_landscape(*world, {}, 63, 1, 1, "Land");
  land->landscape_material = r.near;

  Json look = _ter_look(land);
  ASSERT_EQ(look.size(), 3u);
  const fs::path dir = cache_root() / "terrain" / "look";
  const std::string rock_file = (dir / ("T_Rock_" + corvane::md5_hex("/Game/Other/T_Rock.T_Rock").substr(0, 6) + ".png")).string();
  EXPECT_EQ(look[1], Json({{"name", "Rock"}, {"order", 101}, {"file", rock_file}, {"tile", {0.125, 0.125}},
                           {"tex", "/Game/Other/T_Rock.T_Rock"}}));
  EXPECT_EQ(look[2], Json({{"name", "Snow"}, {"order", 102}, {"rgb", {0.1235, 0.5, 0.9877}}}));
  // The PNG holds the texture's pixels.
  EXPECT_EQ(corvane_test::read_png(rock_file).rgba8, r.rock_override->rgba);

  // In memory only: the existing PNG is reused even though the texture changed.
  r.rock_override->rgba[0] = 99;
  fs::last_write_time(rock_file, fs::file_time_type::clock::now() - std::chrono::hours(2));
  const auto old_time = fs::last_write_time(rock_file);
  EXPECT_EQ(_ter_look(land), look);
  EXPECT_EQ(fs::last_write_time(rock_file), old_time);
  // Saved after the PNG was written: exported again. Saved before: reused.
  ASSERT_TRUE(ul::EditorAssetLibrary::save_asset("/Game/Other/T_Rock.T_Rock", false));
  EXPECT_EQ(_ter_look_tex("/Game/Other/T_Rock.T_Rock"), rock_file);
  const auto new_time = fs::last_write_time(rock_file);
  EXPECT_GT(new_time, old_time);
  EXPECT_EQ(_ter_look_tex("/Game/Other/T_Rock.T_Rock"), rock_file);
  EXPECT_EQ(fs::last_write_time(rock_file), new_time);

  // A texture that fails to export drops its layer; the others keep their order.
  fs::remove(rock_file);
  ed.faults.set("TextureExporterPNG");
  fs::remove(dir / ("T_Grass_" + corvane::md5_hex("/Game/Land/T_Grass.T_Grass").substr(0, 6) + ".png"));
  look = _ter_look(land);
  ASSERT_EQ(look.size(), 1u);
  EXPECT_EQ(look[0]["name"], "Snow");
  EXPECT_EQ(_ter_look_tex("/Game/Nowhere/T_None.T_None"), "");
}

TEST_F(LookTest, ALookFolderThatCannotBeMadeIsTheLinksOwnError) {
  auto r = three_layers(*this);
  auto world = &ed.open_level("/Game/Maps/Land");
  auto land = ul::spawn_landscape(*world, {}, 63, 1, 1, "Land");
  land->landscape_material = r.near;
  fs::create_directories(cache_root() / "terrain");
  std::ofstream(cache_root() / "terrain" / "look") << "a file where the look folder goes";
  // The terrain sender leaves "look" out on the link's own errors; nothing else may escape it.
  try {
    _ter_look(land);
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot make the terrain look folder ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace look_test
