// Node-graph materials: the rebuild key, rebuilding only when it changes, image imports keyed by
// content, texture settings, and the "mat" request end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "edits_fixture.hpp"
#include "graph_trees.hpp"
#include "editor_link/graphmat/graph_material.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/textures.hpp"

namespace fs = std::filesystem;
using corvane::Json;
using namespace corvane_editor;
using unreal::Ref;

namespace {

// Each test gets a fresh temp folder named from the process id and the test's name, so parallel
// runs and earlier tests never share files. The constructor and destructor both clear the global
// link state and the cache folder, so digests and assets cannot leak from one test into the next.
struct GraphMaterialTest : ::testing::Test {
  unreal::Editor ed;
  fs::path tmp;
  GraphMaterialTest() {
    // This reset must come before the temp folder is made, so that nothing recorded by an earlier
    // test (such as texture digests) can stop an import here.
    reset_state();
    reset_cache_dir();
    tmp = fs::temp_directory_path() / ("corvane_graph_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    // The editor's LOCALAPPDATA and project folder are pointed inside tmp, so paths the editor
    // derives from them fall in the folder that the destructor removes.
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
  }
  // The state is reset here as well as in the constructor, so a test that fails halfway still
  // leaves nothing behind for the next one.
  ~GraphMaterialTest() override {
    reset_state();
    reset_cache_dir();
    fs::remove_all(tmp);
  }
  // A grey PNG written by Blender into the exchange folder.
  std::string png(const std::string& name, int value = 100, int side = 4) {
    // The file goes into the cache folder's blender sub-folder, where Blender's images are
    // expected. Calling this again with the same name overwrites the picture, which is how tests
    // change an image's content while keeping its name.
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    _png_gray8(p.string(), side, side, value);
    return p.string();
  }
  // The request always carries req 1 and the name "Wood". The asset folder comes from the second
  // argument of _graph_material instead: the same message passed with "Oak" builds M_Oak.
  static Json msg(const Json& graph) { return {{"t", "mat"}, {"req", 1}, {"name", "Wood"}, {"graph", graph}}; }
  // This returns a none reference until a request has built the material, which lets tests check
  // that nothing was created.
  Ref<unreal::Material> material() const {
    return ed.find_asset(MAT_ROOT + "/Wood/Graph/M_Wood.M_Wood").cast<unreal::Material>();
  }
  // A missing parameter records a failure but returns 0, so the test goes on and reports any
  // further mismatches.
  static double scalar(const Ref<unreal::MaterialInstanceConstant>& mi, const std::string& name) {
    for (const auto& p : mi->scalar_parameter_values)
      if (p.parameter_info.name == name) return p.parameter_value;
    ADD_FAILURE() << "no scalar " << name;
    return 0;
  }
  static Ref<unreal::Object> texture_param(const Ref<unreal::MaterialInstanceConstant>& mi, const std::string& name) {
    for (const auto& p : mi->texture_parameter_values)
      if (p.parameter_info.name == name) return p.parameter_value;
    return {};
  }
};

TEST(GraphKey, CanonicalTextMatchesSortedPythonJson) {
  // What json.dumps(key, sort_keys=True) writes for the same value.
  Json key = Json::array({6, "float3 x;\n\"q\" \xc3\xa9 \xf0\x9d\x84\x9e",
                          Json::array({{{"name", "T"}, {"kind", "texture"}, {"image", "wood"}, {"srgb", false}, {"b", nullptr}}}),
                          {{"z", 1}, {"a", 1.0}, {"m", Json::array({0.1, 1e-07, 1e16, -0.0, 123456789012})}}, nullptr});
  EXPECT_EQ(graph_key_dumps(key),
            "[6, \"float3 x;\\n\\\"q\\\" \\u00e9 \\ud834\\udd1e\", [{\"b\": null, \"image\": \"wood\", \"kind\": "
            "\"texture\", \"name\": \"T\", \"srgb\": false}], {\"a\": 1.0, \"m\": [0.1, 1e-07, 1e+16, -0.0, 123456789012], "
            "\"z\": 1}, null]");
  // Defaults stay out of the key; everything else of an input, and the sorted texture pairs, stay in.
  Json comp = {{"code", "c"},
               {"inputs", Json::array({{{"name", "p"}, {"kind", "scalar"}, {"default", 0.5}, {"of", {{"default", 1}}}}})},
               {"outputs", Json::array()},
               {"material", Json::object()},
               {"displacement", nullptr}};
  // Texture pairs are sorted by name and then by path, so ("a","/T/Z.Z") comes after
  // ("a","/T/A.A") even though it was given first. Only an input's own "default" is dropped; the
  // nested "of" default stays in the key.
  Json k = graph_build_key(comp, {{"b", "/T/B.B"}, {"a", "/T/Z.Z"}, {"a", "/T/A.A"}});
  EXPECT_EQ(graph_key_dumps(k),
            "[6, \"c\", [{\"kind\": \"scalar\", \"name\": \"p\", \"of\": {\"default\": 1}}], [], {}, "
            "[[\"a\", \"/T/A.A\"], [\"a\", \"/T/Z.Z\"], [\"b\", \"/T/B.B\"]], null]");
  // A displacement program takes the key's last slot as [code, magnitude, inputs], and its inputs
  // lose their defaults in the same way.
  comp["displacement"] = {{"code", "d"}, {"magnitude", 32.0}, {"inputs", Json::array({{{"name", "q"}, {"default", 2}}})}};
  // Element 6 is written with dump() rather than graph_key_dumps, so the expected text has no
  // spaces.
  EXPECT_EQ(graph_build_key(comp, {})[6].dump(), R"(["d",32.0,[{"name":"q"}]])");
}

TEST_F(GraphMaterialTest, RebuildsOnlyWhenTheKeyChanges) {
  const Json images = {{"wood", {{"file", png("wood.png")}}}};
  GraphMaterial r = _graph_material(msg(gm_tree(images)), "Wood");
  auto m = material();
  ASSERT_FALSE(m.is_none());
  ASSERT_FALSE(r.instance.is_none());
  EXPECT_EQ(r.instance->get_path_name(), MAT_ROOT + "/Wood/Graph/MI_Wood.MI_Wood");
  EXPECT_EQ(r.instance->parent.get(), m.get());
  ASSERT_EQ(r.textures.size(), 1u);
  EXPECT_EQ(r.textures[0]->get_path_name(), MAT_ROOT + "/Wood/Graph/Textures/wood.wood");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(m->compile_count, 1);
  // gtest evaluates a streamed message only when the check fails, so errors[0] is indexed only
  // when the list is non-empty.
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
  const std::string tag = unreal::EditorAssetLibrary::get_metadata_tag(m, GRAPH_TAG);
  // Only the tag's length is fixed here. The structural rebuild further down must change its
  // value.
  EXPECT_EQ(tag.size(), 32u);
  EXPECT_FALSE(m->expressions.empty());
  EXPECT_FALSE(m->dirty);
  ASSERT_EQ(r.instance->scalar_parameter_values.size(), 1u);
  // The scalar parameter's name is read from the instance rather than written into the test, so
  // the test does not depend on how the builder names parameters.
  const std::string rough = r.instance->scalar_parameter_values[0].parameter_info.name;
  EXPECT_DOUBLE_EQ(scalar(r.instance, rough), 0.25);
  ASSERT_EQ(r.instance->texture_parameter_values.size(), 1u);
  EXPECT_EQ(r.instance->texture_parameter_values[0].parameter_value.get(), r.textures[0].get());

  // The same request: no build, the texture reused, the instance written and saved again.
  const int imports = r.textures[0].cast<unreal::Texture2D>()->imports;
  const int updates = r.instance->updates;
  r = _graph_material(msg(gm_tree(images)), "Wood");
  EXPECT_EQ(m->compile_count, 1);
  EXPECT_EQ(r.textures[0].cast<unreal::Texture2D>()->imports, imports);
  EXPECT_EQ(r.instance->updates, updates + 1);
  EXPECT_FALSE(r.instance->dirty);

  // A new default travels through the instance only.
  r = _graph_material(msg(gm_tree(images, 0.75)), "Wood");
  EXPECT_EQ(m->compile_count, 1);
  EXPECT_DOUBLE_EQ(scalar(r.instance, rough), 0.75);

  // New image content under the same name: re-imported in place, no build.
  png("wood.png", 200);
  r = _graph_material(msg(gm_tree(images, 0.75)), "Wood");
  EXPECT_EQ(m->compile_count, 1);
  EXPECT_EQ(r.textures[0].cast<unreal::Texture2D>()->imports, imports + 1);

  // A change of structure (the image's interpolation shapes its input) rebuilds and retags.
  r = _graph_material(msg(gm_tree(images, 0.75, {{"interpolation", "Closest"}})), "Wood");
  EXPECT_EQ(m->compile_count, 2);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
  EXPECT_NE(unreal::EditorAssetLibrary::get_metadata_tag(m, GRAPH_TAG), tag);
}

TEST_F(GraphMaterialTest, AProgramIsCheckedOnceAcrossRequestsAndMaterials) {
  const Json images = {{"wood", {{"file", png("wood.png")}}}};
  _graph_material(msg(gm_tree(images)), "Wood");
  const int checks = ed.shader_checks.checks();
  EXPECT_GT(checks, 0);
  // Another material built from the same tree compiles the same program text: no check at all.
  _graph_material(msg(gm_tree(images)), "Oak");
  auto oak = ed.find_asset(MAT_ROOT + "/Oak/Graph/M_Oak.M_Oak").cast<unreal::Material>();
  ASSERT_FALSE(oak.is_none());
  EXPECT_EQ(oak->compile_count, 1);
  EXPECT_TRUE(oak->compile_report.errors.empty()) << oak->compile_report.errors[0];
  EXPECT_EQ(ed.shader_checks.checks(), checks);

  // A tree that compiles to another program is checked.
  Json diffuse = gm_tree(images);
  // Replacing the surface node's type changes the generated program, so both a rebuild of Wood and
  // a new shader check are expected.
  diffuse["nodes"][0]["type"] = "ShaderNodeBsdfDiffuse";
  _graph_material(msg(diffuse), "Wood");
  EXPECT_EQ(material()->compile_count, 2);
  EXPECT_TRUE(material()->compile_report.errors.empty()) << material()->compile_report.errors[0];
  EXPECT_GT(ed.shader_checks.checks(), checks);
}

TEST_F(GraphMaterialTest, ABrokenTreeFailsBeforeAnythingIsWritten) {
  const Json images = {{"wood", {{"file", png("wood.png")}}}};
  GraphMaterial r = _graph_material(msg(gm_tree(images)), "Wood");
  auto m = material();
  const std::string tag = unreal::EditorAssetLibrary::get_metadata_tag(m, GRAPH_TAG);
  const std::size_t exprs = m->expressions.size();
  const int updates = r.instance->updates;

  Json broken = gm_tree(images, 0.5);
  // An unknown node type must throw before anything is written. The compile count, expression
  // count, tag and instance updates stay the same, and the scalar keeps 0.25 even though the
  // broken request carried 0.5.
  broken["nodes"][0]["type"] = "ShaderNodeNoSuchThing";
  EXPECT_THROW(_graph_material(msg(broken), "Wood"), corvane::Error);
  EXPECT_EQ(m->compile_count, 1);
  EXPECT_EQ(m->expressions.size(), exprs);
  EXPECT_EQ(unreal::EditorAssetLibrary::get_metadata_tag(m, GRAPH_TAG), tag);
  EXPECT_EQ(r.instance->updates, updates);
  EXPECT_DOUBLE_EQ(r.instance->scalar_parameter_values[0].parameter_value, 0.25);
}

TEST_F(GraphMaterialTest, ImagesThatDidNotArriveWarnAndTheRestGoOn) {
  // There are three ways for an image not to arrive: no "file" key, an empty path, and a path that
  // does not exist. Each must give exactly one warning, no texture and no texture parameter, while
  // the material still compiles.
  for (const Json& entry : {Json::object(), Json{{"file", ""}}, Json{{"file", (tmp / "gone.png").string()}}}) {
    SCOPED_TRACE(entry.dump());
    GraphMaterial r = _graph_material(msg(gm_tree({{"wood", entry}})), "Wood");
    EXPECT_EQ(r.warnings, std::vector<std::string>{"image wood did not arrive"});
    EXPECT_TRUE(r.textures.empty());
    EXPECT_TRUE(r.instance->texture_parameter_values.empty());
    EXPECT_TRUE(material()->compile_report.errors.empty()) << material()->compile_report.errors[0];
  }
}

TEST_F(GraphMaterialTest, ImageFilesFollowTheExchangeFileRule) {
  // A file outside the exchange folder is refused before any asset is made.
  std::ofstream(tmp / "outside.png") << "x";
  EXPECT_THROW(_graph_material(msg(gm_tree({{"wood", {{"file", (tmp / "outside.png").string()}}}})), "Wood"),
               corvane::Error);
  EXPECT_TRUE(material().is_none());
  EXPECT_TRUE(state().tex_md5.empty());
}

TEST_F(GraphMaterialTest, AFailedImportIsRetriedNextTime) {
  const std::string file = png("wood.png");
  // The content is truncated and replaced with non-image bytes at the same path, so the import
  // fails while the file itself passes the exchange-folder check.
  std::ofstream(file, std::ios::trunc) << "not a png";
  const Json images = {{"wood", {{"file", file}}}};
  try {
    _graph_material(msg(gm_tree(images)), "Wood");
    ADD_FAILURE() << "no error";
  } catch (const corvane::Error& e) {
    // Blender's file named, and what the importer said of it.
    EXPECT_EQ(std::string(e.what()), "could not import " + fs::canonical(file).string() +
                                         " (image wood not imported: not a PNG or JPEG image)");
  }
  // No digest is kept after a failed import, so the next request with a good picture imports it
  // again instead of treating it as unchanged.
  EXPECT_TRUE(state().tex_md5.empty());
  png("wood.png");
  GraphMaterial r = _graph_material(msg(gm_tree(images)), "Wood");
  ASSERT_EQ(r.textures.size(), 1u);
  EXPECT_EQ(state().tex_md5.size(), 1u);
  // A digest dropped by the glTF side forces the next import even with the same content.
  const int imports = r.textures[0].cast<unreal::Texture2D>()->imports;
  // Clearing the digest table is enough to force a reimport of identical content, since the stored
  // digest is what lets an import be skipped.
  state().tex_md5.clear();
  r = _graph_material(msg(gm_tree(images)), "Wood");
  EXPECT_EQ(r.textures[0].cast<unreal::Texture2D>()->imports, imports + 1);
}

TEST_F(GraphMaterialTest, ImagesWhoseSafeNamesCollideGetTheirOwnTextures) {
  // "wood" and "wood.jpg" both make the safe name "wood"; a surface and a displacement program
  // sharing one image import it once.
  Json tree = gm_tree({{"wood", {{"file", png("a.png", 10)}}}, {"wood.jpg", {{"file", png("b.png", 20)}}}});
  // Roughness is relinked to image B's alpha, so the surface program samples both images. The
  // Value node is left in the tree without links.
  tree["nodes"].push_back(gm_image("B", "wood.jpg"));
  tree["nodes"][0]["in"]["Roughness"] = gm_linked("VALUE", "B", "Alpha");
  // The displacement node samples image A as well, so the surface and displacement programs share
  // one image, which must still be imported only once.
  tree["nodes"].push_back(gm_node("D", "ShaderNodeDisplacement",
                                  {{"Height", gm_linked("VALUE", "A", "Alpha")},
                                   {"Midlevel", gm_sock("VALUE", 0.5)},
                                   {"Scale", gm_sock("VALUE", 0.2)},
                                   {"Normal", gm_sock("VECTOR", Json::array({0, 0, 0}))}},
                                  {{"space", "OBJECT"}}));
  tree["out"]["displacement"] = Json::array({"D", "Displacement"});
  tree["settings"] = {{"displacement", "DISPLACEMENT"}};
  GraphMaterial r = _graph_material(msg(tree), "Wood");
  ASSERT_EQ(r.textures.size(), 2u);
  EXPECT_EQ(r.textures[0]->get_path_name(), MAT_ROOT + "/Wood/Graph/Textures/wood.wood");
  // Both image names reduce to "wood", so the second one gets the "_2" suffix. Grey values 10 and
  // 20 show which file ended up in which texture.
  EXPECT_EQ(r.textures[1]->get_path_name(), MAT_ROOT + "/Wood/Graph/Textures/wood_2.wood_2");
  EXPECT_EQ(r.instance->texture_parameter_values.size(), 2u);
  EXPECT_EQ(r.textures[0].cast<unreal::Texture2D>()->rgba[0], 10);
  EXPECT_EQ(r.textures[1].cast<unreal::Texture2D>()->rgba[0], 20);
  auto m = material();
  // Setting displacement to "DISPLACEMENT" is expected to turn on tessellation in the built
  // material.
  EXPECT_TRUE(m->enable_tessellation);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
  // The same request again reimports neither.
  const int a = r.textures[0].cast<unreal::Texture2D>()->imports, b = r.textures[1].cast<unreal::Texture2D>()->imports;
  r = _graph_material(msg(tree), "Wood");
  EXPECT_EQ(r.textures[0].cast<unreal::Texture2D>()->imports, a);
  EXPECT_EQ(r.textures[1].cast<unreal::Texture2D>()->imports, b);
  EXPECT_EQ(m->compile_count, 1);
}

// Each case sets the image's float flag and its interpolation and extension properties. Closest
// maps to nearest filtering, and every other interpolation keeps the default filter. EXTEND and
// CLIP both clamp, MIRROR mirrors, and no extension wraps.
TEST_F(GraphMaterialTest, TextureSettingsFollowTheInput) {
  struct Case {
    Json props;
    bool is_float;
    unreal::TextureFilter filter;
    unreal::TextureAddress address;
  } cases[] = {
      {Json::object(), false, unreal::TextureFilter::TF_DEFAULT, unreal::TextureAddress::TA_WRAP},
      {{{"interpolation", "Closest"}, {"extension", "EXTEND"}}, true, unreal::TextureFilter::TF_NEAREST, unreal::TextureAddress::TA_CLAMP},
      {{{"interpolation", "Cubic"}, {"extension", "CLIP"}}, false, unreal::TextureFilter::TF_DEFAULT, unreal::TextureAddress::TA_CLAMP},
      {{{"extension", "MIRROR"}}, false, unreal::TextureFilter::TF_DEFAULT, unreal::TextureAddress::TA_MIRROR},
  };
  const std::string file = png("wood.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props.dump());
    // The float flag alone chooses between HDR_F32 and EDITOR_ICON compression. The other settings
    // checked below are expected to be the same in every case.
    GraphMaterial r = _graph_material(msg(gm_tree({{"wood", {{"file", file}, {"float", c.is_float}}}}, 0.25, c.props)), "Wood");
    auto t = r.textures.at(0).cast<unreal::Texture2D>();
    EXPECT_FALSE(t->srgb);
    EXPECT_EQ(t->compression_settings, c.is_float ? unreal::TextureCompressionSettings::TC_HDR_F32
                                                  : unreal::TextureCompressionSettings::TC_EDITOR_ICON);
    EXPECT_EQ(t->mip_gen_settings, unreal::TextureMipGenSettings::TMGS_NO_MIPMAPS);
    EXPECT_TRUE(t->never_stream);
    EXPECT_EQ(t->filter, c.filter);
    EXPECT_EQ(t->address_x, c.address);
    EXPECT_EQ(t->address_y, c.address);
    EXPECT_TRUE(t->defer_compression);
  }
}

}  // namespace

namespace link_test {
namespace {

TEST_F(EditLinkTest, AMatRequestWithANodeTreeBuildsTheGraphMaterial) {
  // The test is skipped, not failed, when no "mat" handler is registered.
  if (!HANDLERS().get("mat")) GTEST_SKIP() << "the material request handler is not built on this branch";
  connect();
  const fs::path file = fs::path(cache_dir()) / "blender" / "wood.png";
  _png_gray8(file.string(), 4, 4, 90);
  // roundtrip returns every message the link sent back. Only the one of type "mat_done" is
  // checked, and it must repeat the request's req and key.
  auto w = roundtrip(Json{{"t", "mat"}, {"req", 7}, {"key", "k1"}, {"name", "Wood"},
                          {"graph", gm_tree({{"wood", {{"file", file.string()}}}})}});
  Json done;
  for (const Json& m : w)
    if (m.value("t", "") == "mat_done") done = m;
  ASSERT_TRUE(done.is_object()) << Json(w).dump();
  EXPECT_EQ(done["req"], 7);
  EXPECT_EQ(done["key"], "k1");
  EXPECT_EQ(done["graph"], true);
  EXPECT_EQ(done["path"], MAT_ROOT + "/Wood/Graph/MI_Wood.MI_Wood");
  // Textures are reported as pairs of Blender image name and texture object path.
  EXPECT_EQ(done["textures"], Json::array({Json::array({"wood", MAT_ROOT + "/Wood/Graph/Textures/wood.wood"})}));
  EXPECT_EQ(done["warnings"], Json::array());
  auto m = ed.find_asset(MAT_ROOT + "/Wood/Graph/M_Wood.M_Wood").cast<unreal::Material>();
  ASSERT_FALSE(m.is_none());
  // Compiling the stored material once more must still give no errors.
  unreal::MaterialEditingLibrary::recompile_material(m);
  EXPECT_TRUE(m->compile_report.errors.empty()) << m->compile_report.errors[0];
}

// The copy a node tree's picture is imported from is read where it was made: "import" swapped for
// a link to a folder outside holding another picture or a pipe leaves Blender's picture imported;
// the copy replaced by a link or a pipe refuses the request, saying why; nothing waits.
TEST_F(EditLinkTest, AGraphPictureIsReadFromItsCopyWhateverIsSwappedIn) {
  if (!HANDLERS().get("mat")) GTEST_SKIP() << "the material request handler is not built on this branch";
  connect();
  const fs::path file = fs::path(cache_dir()) / "blender" / "wood.png";
  _png_gray8(file.string(), 4, 4, 90);
  const fs::path planted = tmp / "planted.png";
  _png_gray8(planted.string(), 4, 4, 10);
  const std::string wood = MAT_ROOT + "/Wood/Graph/Textures/wood.wood";
  int req = 0;
  // The texture is deleted before each swap, so an asset left by an earlier case cannot pass for
  // this case's import.
  for (const CopySwap& swap : COPY_SWAPS) {
    SCOPED_TRACE(swap.what);
    ed.delete_asset(wood);
    // The planted picture has grey value 10 and Blender's has 90, so the pixel value shows which
    // file was read. The counter returned here must be 1 once the request has run.
    const auto met = swap_after_copy(tmp / "outside", swap, [&](const std::string&) { return bytes_of(planted); });
    auto w = roundtrip(Json{{"t", "mat"}, {"req", ++req}, {"key", "k1"}, {"name", "Wood"},
                            {"graph", gm_tree({{"wood", {{"file", file.string()}}}})}});
    // The swap is undone before any ASSERT, so an early return from a failed check cannot leave it
    // in place for the next case.
    unswap_import();
    EXPECT_EQ(*met, 1);
    Json done;
    for (const Json& m : w)
      if (m.value("t", "") == "mat_done") done = m;
    ASSERT_TRUE(done.is_object()) << Json(w).dump();
    const std::string text = done.dump();
    // The reply must not expose /proc/ paths or the cache's import folder.
    EXPECT_EQ(text.find("/proc/"), std::string::npos) << text;
    EXPECT_EQ(text.find(cache_dir() + "/import"), std::string::npos) << text;
    auto t = ed.find_asset(wood).cast<unreal::Texture2D>();
    // When the whole folder is swapped, Blender's picture (grey 90) must still be imported, and
    // the reply must carry no error.
    if (swap.whole_folder) {
      EXPECT_FALSE(done.contains("error")) << text;
      ASSERT_FALSE(t.is_none());
      EXPECT_EQ(t->rgba[0], 90);
      continue;
    }
    EXPECT_TRUE(done.contains("error")) << text;
    // When the copy itself is swapped, the error must give the reason that matches a pipe or a
    // link. Any texture left behind must not hold the planted value 10.
    EXPECT_NE(text.find(swap.pipe ? "not a regular file" : "it is a link"), std::string::npos) << text;
    EXPECT_TRUE(t.is_none() || t->rgba[0] != 10);
  }
}

}  // namespace
}  // namespace link_test
