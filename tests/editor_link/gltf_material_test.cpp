// glTF materials as instances: textures imported beside a ".gltf" file, value records written onto
// instances, a GLB file's own values put back onto imported instances, and the "mat" request over
// a real link.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include "assets_fixture.hpp"
#include "graph_trees.hpp"
#include "common/error.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/materials/gltf_instance.hpp"
#include "editor_link/materials/gltf_textures.hpp"
#include "editor_link/materials/gltf_values.hpp"
#include "headless/held_files.hpp"
#include "headless/packages.hpp"
#include "headless/png_write.hpp"
#include "headless/subsystems.hpp"
#include "headless/textures.hpp"
#include "png_read.hpp"

namespace link_test {
namespace {

using namespace corvane_editor;
using unreal::MaterialInstanceConstant;
using unreal::Ref;
using unreal::Texture2D;

void put_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A binary glTF file: the JSON chunk, then `bin` as the binary chunk (both padded to 4 bytes).
std::string glb_bytes(const Json& doc, std::string bin) {
  std::string js = doc.dump();
  while (js.size() % 4) js += ' ';
  while (bin.size() % 4) bin += '\0';
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
  };
  std::string out = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(12 + 8 + js.size() + (bin.empty() ? 0 : 8 + bin.size())));
  out += u32(static_cast<std::uint32_t>(js.size())) + "JSON" + js;
  if (!bin.empty()) out += u32(static_cast<std::uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
  return out;
}

double scalar_of(const Ref<MaterialInstanceConstant>& mi, const std::string& n) {
  for (const auto& v : mi->scalar_parameter_values)
    if (v.parameter_info.name == n) return v.parameter_value;
  return -999;
}
bool has_scalar(const Ref<MaterialInstanceConstant>& mi, const std::string& n) { return scalar_of(mi, n) != -999; }
std::string texture_of(const Ref<MaterialInstanceConstant>& mi, const std::string& n) {
  for (const auto& v : mi->texture_parameter_values)
    if (v.parameter_info.name == n) return v.parameter_value.get() ? v.parameter_value->get_path_name() : "None";
  return "";
}

class GltfMaterialTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    unreal::add_interchange_gltf_content();
    src = fs::path(cache_dir()) / "blender" / "mat";
    fs::create_directories(src);
  }
  // A grey PNG of the given size and value.
  std::string png(int w, int h, int v) {
    const fs::path p = tmp / "scratch.png";
    _png_gray8(p.string(), w, h, v);
    return bytes_of(p);
  }
  // A glTF document whose texture i shows image i; images name files (or are given as objects).
  static Json doc_with_images(const Json& images, const Json& extra = Json::object()) {
    Json d = {{"asset", {{"version", "2.0"}}}, {"images", images}, {"textures", Json::array()}};
    for (std::size_t i = 0; i < images.size(); ++i) d["textures"].push_back({{"source", i}});
    for (const auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }
  // A ".gltf" file in `src`, opened as the material road opens Blender's file: the images it
  // names are opened beside it.
  ExchangeFile gltf() {
    put_file(src / "doc.gltf", "{}");
    return ExchangeFile::open((src / "doc.gltf").string(), 1 << 20);
  }
  fs::path src;  // where Blender writes ".gltf" files and their images
};

// --- textures beside a ".gltf" file ----------------------------------------------------------------

TEST_F(GltfMaterialTest, ImagesImportOnceWithTheSettingsOfTheirRole) {
  put_file(src / "Wall N.png", png(4, 4, 128));
  put_file(src / "Base.png", png(2, 2, 200));
  const Json js = doc_with_images({{{"uri", "Wall%20N.png"}}, {{"uri", "Base.png"}, {"name", "brick"}}},
                                  {{"samplers", {{{"minFilter", 9728}, {"wrapS", 33071}}}}});
  const std::string folder = MAT_ROOT + "/Brick/FBX";
  auto normal = _gltf_file_texture(corvane_editor::import_folder(), js, 0, gltf(), folder, std::nullopt, true, "Brick");
  ASSERT_FALSE(normal.is_none());
  EXPECT_EQ(normal->get_path_name(), folder + "/Wall_N.Wall_N");
  EXPECT_TRUE(normal->flip_green_channel);
  EXPECT_EQ(normal->compression_settings, unreal::TextureCompressionSettings::TC_NORMALMAP);
  EXPECT_FALSE(normal->srgb);
  EXPECT_EQ(normal->width, 4);

  Json sampled = js;
  sampled["textures"][1]["sampler"] = 0;
  auto base = _gltf_file_texture(corvane_editor::import_folder(), sampled, 1, gltf(), folder, true, false, "Brick");
  ASSERT_FALSE(base.is_none());
  EXPECT_EQ(base->get_name(), "brick_Tex");  // the instance's own name is avoided, whatever the case
  EXPECT_TRUE(base->srgb);
  EXPECT_EQ(base->filter, unreal::TextureFilter::TF_NEAREST);
  EXPECT_EQ(base->address_x, unreal::TextureAddress::TA_CLAMP);
  EXPECT_EQ(base->address_y, unreal::TextureAddress::TA_WRAP);
  EXPECT_EQ(state().tex_md5.at(folder + "/brick_Tex").size(), 32u);

  // The same unchanged file again: no import, and with matching settings no save either.
  const fs::path pkg = unreal::package_file_of(base->get_path_name());
  ASSERT_TRUE(fs::exists(pkg));
  fs::remove(pkg);
  EXPECT_EQ(_gltf_file_texture(corvane_editor::import_folder(), sampled, 1, gltf(), folder, true, false, "Brick"), base);
  EXPECT_EQ(base->imports, 1);
  EXPECT_FALSE(fs::exists(pkg));

  // New bytes: imported again over the same asset, with the new digest.
  const std::string old = state().tex_md5.at(folder + "/brick_Tex");
  put_file(src / "Base.png", png(3, 3, 10));
  EXPECT_EQ(_gltf_file_texture(corvane_editor::import_folder(), sampled, 1, gltf(), folder, true, false, "Brick"), base);
  EXPECT_EQ(base->imports, 2);
  EXPECT_EQ(base->width, 3);
  EXPECT_NE(state().tex_md5.at(folder + "/brick_Tex"), old);

  // A role without a colour decision leaves the asset's sRGB setting alone.
  base->srgb = false;
  _gltf_file_texture(corvane_editor::import_folder(), sampled, 1, gltf(), folder, std::nullopt, false, "Brick");
  EXPECT_FALSE(base->srgb);
}

TEST_F(GltfMaterialTest, ImagesWithoutAUsableFileImportNothing) {
  put_file(src / ".." / "outside.png", png(2, 2, 1));
  put_file(src / "ok.png", png(2, 2, 1));
  const Json js = doc_with_images({{{"uri", "data:image/png;base64,AAAA"}},
                                   {{"bufferView", 0}},
                                   {{"uri", "gone.png"}},
                                   {{"uri", "../outside.png"}},
                                   {{"uri", (src / "ok.png").string()}},
                                   {{"uri", "file:ok.png"}}});
  for (long long i : {0, 1, 2, 3, 4, 5, 6, -1}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(_gltf_file_texture(corvane_editor::import_folder(), js, i, gltf(), MAT_ROOT + "/X/FBX", true, false, "X").is_none());
  }
  EXPECT_TRUE(unreal::EditorAssetLibrary::list_assets(MAT_ROOT + "/X/FBX").empty());
  EXPECT_THROW(_gltf_file_texture(corvane_editor::import_folder(), doc_with_images({42}), 0, gltf(), MAT_ROOT + "/X/FBX", true, false, "X"), corvane::Error);
}

TEST_F(GltfMaterialTest, TwoImagesWhoseNamesMeetGetTwoAssetsInOneRequest) {
  put_file(src / "a" / "rust.png", png(2, 2, 10));
  put_file(src / "b" / "rust.png", png(2, 2, 20));
  const Json js = doc_with_images({{{"uri", "a/rust.png"}}, {{"uri", "b/rust.png"}}, {{"uri", "a/rust.png"}}});
  TextureNames names;
  auto a = _gltf_file_texture(corvane_editor::import_folder(), js, 0, gltf(), MAT_ROOT + "/R/FBX", true, false, "R", &names);
  auto b = _gltf_file_texture(corvane_editor::import_folder(), js, 1, gltf(), MAT_ROOT + "/R/FBX", true, false, "R", &names);
  auto again = _gltf_file_texture(corvane_editor::import_folder(), js, 2, gltf(), MAT_ROOT + "/R/FBX", true, false, "R", &names);
  ASSERT_FALSE(a.is_none());
  ASSERT_FALSE(b.is_none());
  EXPECT_EQ(a->get_name(), "rust");
  EXPECT_EQ(b->get_name(), "rust_2");
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->rgba[0], 10);
  EXPECT_EQ(b->rgba[0], 20);
}

// --- instances ---------------------------------------------------------------------------------------

TEST_F(GltfMaterialTest, InstancesAreFoundOrMadeAtTheirPlace) {
  const std::string f = MAT_ROOT + "/Rock/FBX";
  auto first = _instance_at(f, "Rock");
  EXPECT_EQ(first->get_path_name(), f + "/Rock.Rock");
  EXPECT_EQ(_instance_at(f, "Rock"), first);
  ed.create_asset<unreal::Material>(f + "/Moss");
  EXPECT_EQ(_instance_at(f, "Moss")->get_path_name(), f + "/MI_Moss.MI_Moss");
  ed.create_asset<unreal::Material>(f + "/Clay");
  ed.create_asset<Texture2D>(f + "/MI_Clay");
  try {
    _instance_at(f, "Clay");
    FAIL() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_STREQ(e.what(), (f + "/Clay is taken by other assets").c_str());
  }
}

TEST_F(GltfMaterialTest, ValueRecordsReplaceEverythingTheInstanceHad) {
  auto mi = _instance_at(MAT_ROOT + "/V/FBX", "V");
  auto tex = ed.create_asset<Texture2D>(MAT_ROOT + "/V/FBX/T");
  unreal::MaterialEditingLibrary::set_material_instance_scalar_parameter_value(mi, "RoughnessFactor", 0.2);
  unreal::MaterialEditingLibrary::set_material_instance_static_switch_parameter_value(mi, "bHasSheenTexture", true);
  const Json vals = {{"parent", GLTF_PARENT_SUBSTRATE},
                     {"blend", "BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE"},
                     {"two_sided", true},
                     {"scalars", {{"MetallicFactor", 0.0}, {"NotAParameter", 3.0}}},
                     {"vectors", {{"BaseColorFactor", {1.0, 0.5, 0.0, 1.0}}}},
                     {"switches", {{"bHasBaseColorTexture", true}}},
                     {"textures", {{"BaseColorTexture", 0}, {"NormalTexture", 1}}}};
  _apply_gltf_values(mi, vals, {{0, tex}});
  EXPECT_EQ(mi->parent->get_path_name(), GLTF_PARENT_SUBSTRATE);
  ASSERT_EQ(mi->scalar_parameter_values.size(), 1u);  // the old override and the unknown name are gone
  EXPECT_EQ(scalar_of(mi, "MetallicFactor"), 0.0);
  ASSERT_EQ(mi->vector_parameter_values.size(), 1u);
  EXPECT_EQ(mi->vector_parameter_values[0].parameter_value, (unreal::LinearColor{1.0, 0.5, 0.0, 1.0}));
  ASSERT_EQ(mi->texture_parameter_values.size(), 1u);  // index 1 has no texture
  EXPECT_EQ(texture_of(mi, "BaseColorTexture"), tex->get_path_name());
  ASSERT_EQ(mi->static_switch_parameter_values.size(), 1u);
  EXPECT_EQ(mi->static_switch_parameter_values[0].parameter_info.name, "bHasBaseColorTexture");
  EXPECT_TRUE(mi->base_property_overrides.override_blend_mode);
  EXPECT_EQ(mi->base_property_overrides.blend_mode, unreal::BlendMode::BLEND_TRANSLUCENT_COLORED_TRANSMITTANCE);
  EXPECT_TRUE(mi->base_property_overrides.override_two_sided && mi->base_property_overrides.two_sided);
  EXPECT_EQ(mi->updates, 1);
  EXPECT_TRUE(fs::exists(unreal::package_file_of(mi->get_path_name())));

  // A classic record switches the overrides off again; a parent that is missing changes nothing.
  Json classic_vals = vals;
  classic_vals["parent"] = "/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque.MI_Default_Opaque";
  classic_vals["blend"] = nullptr;
  classic_vals["two_sided"] = nullptr;
  _apply_gltf_values(mi, classic_vals, {});
  EXPECT_FALSE(mi->base_property_overrides.override_blend_mode || mi->base_property_overrides.override_two_sided);
  EXPECT_TRUE(mi->texture_parameter_values.empty());
  ed.delete_asset(GLTF_PARENT_SUBSTRATE);
  try {
    _apply_gltf_values(mi, vals, {});
    FAIL() << "no error";
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()), std::string("missing ") + GLTF_PARENT_SUBSTRATE + " (Interchange plugin assets)");
  }
  EXPECT_EQ(mi->scalar_parameter_values.size(), 1u);
}

TEST_F(GltfMaterialTest, SubstrateFollowsTheConsoleVariable) {
  ed.console_variables["r.Substrate"] = 0;
  EXPECT_FALSE(_substrate());
  ed.console_variables["r.Substrate"] = 1;
  EXPECT_TRUE(_substrate());
  ed.console_variables.erase("r.Substrate");
  EXPECT_TRUE(_substrate());
}

// --- GLB files ---------------------------------------------------------------------------------------

TEST_F(GltfMaterialTest, GltfJsonIsReadOnlyFromWholeFiles) {
  const fs::path p = tmp / "m.glb";
  put_file(p, glb_bytes({{"materials", Json::array({{{"name", "A"}}})}}, ""));
  EXPECT_EQ((*_glb_json(p))["materials"][0]["name"], "A");
  put_file(p, "PK\3\4 not a glb at all");
  EXPECT_FALSE(_glb_json(p).has_value());
  std::string huge = glb_bytes({{"materials", Json::array()}}, "");
  huge[12] = huge[13] = huge[14] = huge[15] = '\xff';  // a chunk of 4 GiB in a file of a few bytes
  put_file(p, huge);
  EXPECT_THROW(_glb_json(p), corvane::Error);
  put_file(p, glb_bytes({{"materials", Json::array()}}, "").substr(0, 30));
  EXPECT_THROW(_glb_json(p), corvane::Error);

  // Either form by its content or its name: a GLB under any name, a ".gltf" (any case) as text.
  const std::string text = Json{{"materials", Json::array({{{"name", "B"}}})}}.dump();
  const struct {
    const char* name;
    std::string bytes;
    const char* first;  // nullptr: nothing read
  } rows[] = {
      {"m.gltf", text, "B"},
      {"M.GLTF", text, "B"},
      {"m.txt", text, nullptr},
      {"glb.gltf", glb_bytes({{"materials", Json::array({{{"name", "A"}}})}}, ""), "A"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    put_file(tmp / r.name, r.bytes);
    const auto doc = _gltf_json(tmp / r.name);
    EXPECT_EQ(doc.has_value(), r.first != nullptr);
    if (doc && r.first) {
      EXPECT_EQ((*doc)["materials"][0]["name"], r.first);
    }
  }
  put_file(tmp / "bad.gltf", "{\"materials\": [");
  EXPECT_THROW(_gltf_json(tmp / "bad.gltf"), corvane::Error);
}

TEST_F(GltfMaterialTest, GlbValuesGoBackOntoTheImportedInstance) {
  auto mi = ed.create_asset<MaterialInstanceConstant>(MAT_ROOT + "/G/Materials/Paint");
  mi->parent = unreal::load_asset("/InterchangeAssets/gltf/MaterialInstances/MI_Default_Opaque").cast<unreal::MaterialInterface>();
  auto old = ed.create_asset<Texture2D>(MAT_ROOT + "/G/Textures/old");
  auto first = ed.create_asset<Texture2D>(MAT_ROOT + "/G/Textures/Paint_Col");
  auto second = ed.create_asset<Texture2D>(MAT_ROOT + "/G/Textures/paint_col_001");
  mi->texture_parameter_values = {{{"NormalTexture"}, Ref<unreal::Object>(old)}};
  mi->scalar_parameter_values = {{{"AlphaCutoff"}, 0.9}};
  const Json doc = {
      {"images", {{{"name", "Paint Col"}}}},
      {"textures", {{{"source", 0}}}},
      {"materials",
       {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5}}, {"baseColorTexture", {{"index", 0}, {"texCoord", 1}}},
                                   {"metallicRoughnessTexture", {{"index", 7}}}}},
         {"alphaMode", "BLEND"}},
        {{"name", "second, ignored"}}}}};
  const fs::path p = tmp / "g.glb";
  put_file(p, glb_bytes(doc, ""));
  ed.console_variables["r.Substrate"] = 0;
  _apply_gltf_params(mi, p, {first, second});
  EXPECT_EQ(mi->parent->get_name(), "MI_Default_Blend");
  EXPECT_EQ(texture_of(mi, "BaseColorTexture"), first->get_path_name());  // the first of one key wins
  EXPECT_EQ(texture_of(mi, "NormalTexture"), "");                         // no normal map: override removed
  EXPECT_EQ(texture_of(mi, "MetallicRoughnessTexture"), "");              // outside the list: skipped
  EXPECT_FALSE(has_scalar(mi, "MetallicRoughnessTexture_TexCoord"));
  EXPECT_EQ(scalar_of(mi, "BaseColorTexture_TexCoord"), 1.0);
  EXPECT_EQ(scalar_of(mi, "MetallicFactor"), 1.0);  // written even at the glTF default
  EXPECT_EQ(scalar_of(mi, "AlphaMode"), 2.0);
  EXPECT_FALSE(has_scalar(mi, "AlphaCutoff"));
  EXPECT_FALSE(has_scalar(mi, "NormalScale"));
  bool saw_color = false;
  for (const auto& v : mi->vector_parameter_values) {
    if (v.parameter_info.name == "BaseColorFactor") saw_color = v.parameter_value == unreal::LinearColor{0.5, 0.5, 0.5, 1.0};
    if (v.parameter_info.name == "BaseColorTexture_OffsetScale") {
      EXPECT_EQ(v.parameter_value, (unreal::LinearColor{0, 0, 1, 1}));
    }
  }
  EXPECT_TRUE(saw_color);
  EXPECT_TRUE(fs::exists(unreal::package_file_of(mi->get_path_name())));
}

// --- the "mat" request over the link -------------------------------------------------------------

class MatRequestTest : public GltfMaterialTest {
 protected:
  // A GLB of the material "Skin" showing a grey picture, with its roughness: the file Blender sends
  // for a plain material, again and again with other values.
  std::string skin_glb(const std::string& file, int grey, double roughness) {
    const std::string picture = png(2, 2, grey);
    put_file(src / file, glb_bytes({{"asset", {{"version", "2.0"}}},
                                    {"images", {{{"name", "skin"}, {"bufferView", 0}, {"mimeType", "image/png"}}}},
                                    {"textures", {{{"source", 0}}}},
                                    {"materials", {{{"name", "Skin"},
                                                    {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}},
                                                                              {"roughnessFactor", roughness}}}}}},
                                    {"bufferViews", {{{"buffer", 0}, {"byteLength", picture.size()}}}},
                                    {"buffers", {{{"byteLength", picture.size()}}}}},
                                   picture));
    return (src / file).string();
  }
  // A GLB with two materials, each with its own embedded base-colour image.
  fs::path two_material_glb(const std::string& name) {
    const std::string a = png(2, 2, 40), b = png(2, 2, 90);
    const Json doc = {
        {"asset", {{"version", "2.0"}}},
        {"buffers", {{{"byteLength", a.size() + b.size()}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", a.size()}},
                         {{"buffer", 0}, {"byteOffset", a.size()}, {"byteLength", b.size()}}}},
        {"images", {{{"name", "Bark_Col"}, {"bufferView", 0}, {"mimeType", "image/png"}},
                    {{"name", "Leaf_Col"}, {"bufferView", 1}, {"mimeType", "image/png"}}}},
        {"textures", {{{"source", 0}}, {{"source", 1}}}},
        {"materials", {{{"name", "Bark"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"roughnessFactor", 0.25}}}},
                       {{"name", "Leaf"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}}}}};
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    put_file(p, glb_bytes(doc, a + b));
    return p;
  }
  // A quad whose two triangles show two materials, Body then Marker, each with a base-colour image
  // and values of its own: red-orange metal, and a blue, two-sided, masked glowing one; its
  // document, and in `bin` its binary buffer. With `beside`, the images are files there named only
  // by their file names, not in the buffer.
  Json sign_doc(std::string& bin, const fs::path* beside) {
    const std::string a = png(2, 2, 40), b = png(2, 2, 90);
    const float pos[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    bin.assign(reinterpret_cast<const char*>(pos), sizeof pos);
    bin.append(reinterpret_cast<const char*>(idx), sizeof idx);
    auto prim = [](int indices, int material) {
      return Json{{"attributes", {{"POSITION", 0}}}, {"indices", indices}, {"material", material}};
    };
    Json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"name", "Sign"}, {"mesh", 0}}}},
        {"meshes", {{{"name", "Sign"}, {"primitives", {prim(1, 0), prim(2, 1)}}}}},
        {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
                       {{"bufferView", 1}, {"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}},
                       {{"bufferView", 1}, {"byteOffset", 12}, {"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", sizeof pos}},
                         {{"buffer", 0}, {"byteOffset", sizeof pos}, {"byteLength", sizeof idx}}}},
        {"textures", {{{"source", 0}}, {{"source", 1}}}},
        {"materials",
         {{{"name", "Body"},
           {"pbrMetallicRoughness",
            {{"baseColorTexture", {{"index", 0}}}, {"baseColorFactor", {0.9, 0.2, 0.1, 1.0}}, {"metallicFactor", 0.8}, {"roughnessFactor", 0.25}}}},
          {{"name", "Marker"},
           {"pbrMetallicRoughness",
            {{"baseColorTexture", {{"index", 1}}}, {"baseColorFactor", {0.0, 0.0, 1.0, 1.0}}, {"roughnessFactor", 0.3}}},
           {"emissiveFactor", {0.5, 0.25, 0.0}},
           {"alphaMode", "MASK"},
           {"alphaCutoff", 0.3},
           {"doubleSided", true}}}}};
    doc["images"] = Json::array();
    for (const auto& [image, bytes] : {std::pair<const char*, const std::string*>{"Body_Col", &a}, {"Marker_Col", &b}}) {
      if (beside) {
        put_file(*beside / (std::string(image) + ".png"), *bytes);
        doc["images"].push_back({{"uri", std::string(image) + ".png"}});
        continue;
      }
      doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes->size()}});
      doc["images"].push_back({{"name", image}, {"bufferView", doc["bufferViews"].size() - 1}, {"mimeType", "image/png"}});
      bin += *bytes;
    }
    doc["buffers"] = {{{"byteLength", bin.size()}}};
    return doc;
  }
  // The sign as a GLB; `body_transform`, when given, is the texture transform of Body's image.
  fs::path sign_glb(const std::string& name, const Json& body_transform = nullptr) {
    std::string bin;
    Json doc = sign_doc(bin, nullptr);
    if (!body_transform.is_null())
      doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]["KHR_texture_transform"] = body_transform;
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    put_file(p, glb_bytes(doc, bin));
    return p;
  }
  // The sign as a ".gltf" text file beside its buffer ("<name>.bin") and its two images.
  fs::path sign_gltf(const std::string& name) {
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    const fs::path dir = p.parent_path();
    std::string bin;
    Json doc = sign_doc(bin, &dir);
    const std::string buffer = p.stem().string() + ".bin";
    put_file(p.parent_path() / buffer, bin);
    doc["buffers"][0]["uri"] = buffer;
    put_file(p, doc.dump());
    return p;
  }
};

TEST_F(MatRequestTest, AGlbBecomesAnInstanceWithItsValuesAndTextures) {
  Client& c = link();
  const fs::path glb = two_material_glb("tree.GLB");
  c.send({{"t", "mat"}, {"name", "Tree"}, {"key", "Bark.001"}, {"req", 7}, {"file", glb.string()}, {"cleanup", true}});
  auto done = await("mat_done");
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->contains("error")) << done->dump();
  EXPECT_EQ((*done)["req"], 7);
  EXPECT_EQ((*done)["key"], "Bark.001");
  EXPECT_EQ((*done)["path"], MAT_ROOT + "/Tree/Materials/Bark.Bark");
  // Only the texture the instance uses is listed.
  EXPECT_EQ((*done)["textures"], Json::array({{"Bark_Col", MAT_ROOT + "/Tree/Textures/Bark_Col.Bark_Col"}}));
  EXPECT_FALSE(done->contains("graph"));
  EXPECT_TRUE(fs::exists(fs::path(cache_dir()) / "import" / "mat" / "Tree.glb"));
  auto bark = unreal::load_asset(MAT_ROOT + "/Tree/Materials/Bark").cast<MaterialInstanceConstant>();
  ASSERT_FALSE(bark.expired());
  EXPECT_EQ(texture_of(bark, "BaseColorTexture"), MAT_ROOT + "/Tree/Textures/Bark_Col.Bark_Col");
  EXPECT_EQ(scalar_of(bark, "RoughnessFactor"), 0.25);
  EXPECT_EQ(bark->updates, 1);
  auto tex = unreal::load_asset(MAT_ROOT + "/Tree/Textures/Bark_Col").cast<Texture2D>();
  EXPECT_TRUE(tex->defer_compression);
  EXPECT_EQ(tex->rgba[0], 40);
  // The unused texture is trashed; the instance and its texture are not.
  EXPECT_TRUE(state().trash.count(MAT_ROOT + "/Tree/Textures/Leaf_Col"));
  EXPECT_FALSE(state().trash.count(MAT_ROOT + "/Tree/Textures/Bark_Col"));
  EXPECT_FALSE(state().trash.count(MAT_ROOT + "/Tree/Materials/Bark"));
  const auto log = infos();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[Tremsel] material Bark.001 -> " + MAT_ROOT + "/Tree/Materials/Bark.Bark (1 textures)"),
            log.end());
}

TEST_F(MatRequestTest, AKeyThatPicksALaterMaterialGetsThatMaterialsValuesAndTextures) {
  Client& c = link();
  const fs::path glb = sign_glb("sign.glb");
  c.send({{"t", "mat"}, {"name", "Sign"}, {"key", "Marker"}, {"file", glb.string()}});
  auto done = await("mat_done");
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->contains("error")) << done->dump();
  EXPECT_EQ((*done)["path"], MAT_ROOT + "/Sign/Materials/Marker.Marker");
  EXPECT_EQ((*done)["textures"], Json::array({{"Marker_Col", MAT_ROOT + "/Sign/Textures/Marker_Col.Marker_Col"}}));
  auto marker = unreal::load_asset(MAT_ROOT + "/Sign/Materials/Marker").cast<MaterialInstanceConstant>();
  ASSERT_FALSE(marker.expired());
  EXPECT_EQ(texture_of(marker, "BaseColorTexture"), MAT_ROOT + "/Sign/Textures/Marker_Col.Marker_Col");
  EXPECT_EQ(scalar_of(marker, "MetallicFactor"), 1.0);
  EXPECT_EQ(scalar_of(marker, "RoughnessFactor"), 0.3);
  EXPECT_EQ(scalar_of(marker, "AlphaCutoff"), 0.3);
}

// A key that picks an instance an earlier request left in the folder: it takes the file's values
// and is saved with them; the file's own material is saved as the import made it.
TEST_F(MatRequestTest, AKeyThatPicksAnEarlierRequestsInstanceSavesItWithTheFilesValues) {
  Client& c = link();
  auto request = [&](const std::string& file, double roughness) {
    put_file(src / file, glb_bytes({{"asset", {{"version", "2.0"}}},
                                    {"materials", {{{"name", file.substr(0, file.find('.'))},
                                                    {"pbrMetallicRoughness", {{"roughnessFactor", roughness}}}}}}},
                                   ""));
    c.send({{"t", "mat"}, {"name", "Rock"}, {"key", "Old"}, {"file", (src / file).string()}});
    auto done = await("mat_done");
    EXPECT_TRUE(done && !done->contains("error")) << (done ? done->dump() : "no answer");
    return done ? done->value("path", "") : "";
  };
  const std::string old_path = request("Old.glb", 0.5);
  ASSERT_EQ(old_path, MAT_ROOT + "/Rock/Materials/Old.Old");
  const auto writes = ed.package_writes;
  EXPECT_EQ(request("New.glb", 0.25), old_path);
  auto old_mi = unreal::load_asset(old_path).cast<MaterialInstanceConstant>();
  ASSERT_FALSE(old_mi.expired());
  EXPECT_EQ(scalar_of(old_mi, "RoughnessFactor"), 0.25);
  EXPECT_FALSE(old_mi->dirty);
  const std::string old_pkg = MAT_ROOT + "/Rock/Materials/Old", new_pkg = MAT_ROOT + "/Rock/Materials/New";
  EXPECT_EQ(ed.package_writes[old_pkg], writes.at(old_pkg) + 1);
  EXPECT_EQ(ed.package_writes[new_pkg], 1);
}

TEST_F(MatRequestTest, MaterialsOfAMeshImportKeepTheirValuesInTheNextFullExport) {
  Client& c = link();
  // A GLB and a ".gltf" text file beside its buffer and images: the same values either way.
  for (const fs::path& file : {sign_glb("sign.glb"), sign_gltf("sign.gltf")}) {
    SCOPED_TRACE(file.filename().string());
    c.send({{"t", "mesh"}, {"file", file.string()}, {"name", "Sign"}, {"req", 1}});
    auto done = await("mesh_done");
    ASSERT_TRUE(done.has_value());
    ASSERT_FALSE(done->contains("error")) << done->dump();
    c.send({{"t", "need_mesh"}, {"assets", {(*done)["asset"]}}, {"full", true}});
    auto out = await("mesh_file");
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ((*out)["phase"], "full") << out->dump();
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, (*out)["file"].get<std::string>())) << err;
    ASSERT_EQ(m.materials.size(), 2u);
    const auto& body = m.materials[0];
    EXPECT_EQ(body.name, "Body");
    EXPECT_EQ(body.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.9, 0.2, 0.1, 1.0}));
    EXPECT_DOUBLE_EQ(body.pbrMetallicRoughness.metallicFactor, 0.8);
    EXPECT_DOUBLE_EQ(body.pbrMetallicRoughness.roughnessFactor, 0.25);
    EXPECT_EQ(body.alphaMode, "OPAQUE");
    EXPECT_FALSE(body.doubleSided);
    const auto& marker = m.materials[1];
    EXPECT_EQ(marker.name, "Marker");
    EXPECT_EQ(marker.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.0, 0.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(marker.pbrMetallicRoughness.metallicFactor, 1.0);
    EXPECT_DOUBLE_EQ(marker.pbrMetallicRoughness.roughnessFactor, 0.3);
    EXPECT_EQ(marker.emissiveFactor, (std::vector<double>{0.5, 0.25, 0.0}));
    EXPECT_EQ(marker.alphaMode, "MASK");
    EXPECT_DOUBLE_EQ(marker.alphaCutoff, 0.3);
    EXPECT_TRUE(marker.doubleSided);
    // Textures as the import bound them: each material its own image.
    for (const auto& [mat, grey] : {std::pair{&body, 40}, std::pair{&marker, 90}}) {
      const int t = mat->pbrMetallicRoughness.baseColorTexture.index;
      ASSERT_GE(t, 0);
      const auto& image = m.images.at(static_cast<std::size_t>(m.textures.at(static_cast<std::size_t>(t)).source));
      ASSERT_FALSE(image.image.empty());
      EXPECT_NEAR(image.image[0], grey, 2);
    }
  }

  // Values that cannot be read cost the mesh nothing, nor the other material its values.
  c.send({{"t", "mesh"}, {"file", sign_glb("bad.glb", {{"offset", {0.5}}}).string()}, {"name", "Bad"}});
  auto done = await("mesh_done");
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->contains("error")) << done->dump();
  auto bad_marker = unreal::load_asset("/Game/Tremsel/Bad/Materials/Marker").cast<MaterialInstanceConstant>();
  ASSERT_FALSE(bad_marker.expired());
  EXPECT_EQ(scalar_of(bad_marker, "RoughnessFactor"), 0.3);
  const auto warned = warnings();
  EXPECT_TRUE(std::any_of(warned.begin(), warned.end(), [](const std::string& w) {
    return w.find("material values of bad.glb: BaseColorTexture: a texture transform needs two offsets") != std::string::npos;
  }));
}

// Every material of a mesh is one instance package, written by the import and again with its
// values, as often as for a file of one material: materials of one name share one package, and
// twenty names cost no write more per package than one.
TEST_F(MatRequestTest, EachMaterialPackageOfAMeshIsWrittenAsOftenAsForOneMaterial) {
  // A GLB of `n` materials, named apart or all "Paint", each drawn by a primitive of its own over
  // one triangle.
  auto many_materials_glb = [](const std::string& name, int n, bool shared) {
    const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t idx[] = {0, 1, 2};
    std::string bin(reinterpret_cast<const char*>(pos), sizeof pos);
    bin.append(reinterpret_cast<const char*>(idx), sizeof idx);
    Json mats = Json::array(), prims = Json::array();
    for (int i = 0; i < n; ++i) {
      mats.push_back({{"name", shared ? std::string("Paint") : "Paint_" + std::to_string(i)},
                      {"pbrMetallicRoughness", {{"roughnessFactor", 0.5}}}});
      prims.push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", i}});
    }
    const Json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes", {{{"name", "Tri"}, {"primitives", prims}}}},
        {"materials", mats},
        {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                       {{"bufferView", 1}, {"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}}}},
        {"buffers", {{{"byteLength", bin.size()}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteLength", sizeof pos}},
                         {{"buffer", 0}, {"byteOffset", sizeof pos}, {"byteLength", sizeof idx}}}}};
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    put_file(p, glb_bytes(doc, bin));
    return p;
  };
  Client& c = link();
  // Package path -> writes, of the packages under `folder`.
  auto writes_under = [&](const std::string& folder) {
    std::map<std::string, int> out;
    for (const auto& [pkg, n] : ed.package_writes)
      if (pkg.rfind(folder + "/", 0) == 0) out[pkg] = n;
    return out;
  };
  const struct {
    const char* name;
    int materials;
    bool shared;
  } cases[] = {{"One", 1, false}, {"Apart", 20, false}, {"Shared", 20, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c.send({{"t", "mesh"}, {"file", many_materials_glb(std::string(k.name) + ".glb", k.materials, k.shared).string()},
            {"name", k.name}});
    auto done = await("mesh_done");
    ASSERT_TRUE(done.has_value());
    ASSERT_FALSE(done->contains("error")) << done->dump();
    const std::string folder = std::string(LINK_ROOT) + "/" + k.name + "/Materials";
    const auto writes = writes_under(folder);
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(k.shared ? 1 : k.materials));
    for (const auto& [pkg, n] : writes) {
      EXPECT_EQ(n, 1) << pkg;  // once, with the file's values
      auto mi = unreal::load_asset(pkg).cast<MaterialInstanceConstant>();
      ASSERT_FALSE(mi.expired()) << pkg;
      EXPECT_EQ(scalar_of(mi, "RoughnessFactor"), 0.5);
    }
    auto sm = unreal::load_asset((*done)["asset"].get<std::string>()).cast<unreal::StaticMesh>();
    ASSERT_FALSE(sm.expired());
    EXPECT_EQ(sm->static_materials.size(), static_cast<std::size_t>(k.materials));
  }
}

TEST_F(MatRequestTest, AReimportedTextureGivesTheMaterialsThatUseItANewExportFile) {
  Client& c = link();
  c.send({{"t", "mat"}, {"name", "Sign"}, {"key", "Marker"}, {"file", sign_glb("sign.glb").string()}});
  ASSERT_TRUE(await("mat_done").has_value());
  const std::string marker = MAT_ROOT + "/Sign/Materials/Marker.Marker", body = MAT_ROOT + "/Sign/Materials/Body.Body";
  auto export_of = [&](const std::string& path) {
    c.send({{"t", "need_mat"}, {"paths", {path}}});
    auto f = await("mat_file");
    EXPECT_TRUE(f.has_value() && (*f)["path"] == path && !f->contains("error")) << (f ? f->dump() : "");
    return f ? (*f)["file"].get<std::string>() : std::string();
  };
  auto first_grey = [](const std::string& f) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, f)) << err;
    return m.images.empty() || m.images[0].image.empty() ? -1 : int(m.images[0].image[0]);
  };
  const std::string old_marker = export_of(marker), old_body = export_of(body);
  EXPECT_NEAR(first_grey(old_marker), 90, 2);
  EXPECT_EQ(export_of(marker), old_marker);  // unchanged: the same file again

  put_file(src / "new_marker.png", png(2, 2, 200));
  c.send({{"t", "tex"}, {"path", MAT_ROOT + "/Sign/Textures/Marker_Col.Marker_Col"}, {"file", (src / "new_marker.png").string()}});
  auto tex_done = await("tex_done");
  ASSERT_TRUE(tex_done.has_value());
  const std::string new_marker = export_of(marker);
  EXPECT_NE(new_marker, old_marker);
  EXPECT_NEAR(first_grey(new_marker), 200, 2);
  EXPECT_EQ(export_of(body), old_body);  // a material without that texture keeps its file
}

TEST_F(MatRequestTest, AReimportedTextureGivesTheMeshesThatShowItNewFullExports) {
  Client& c = link();
  c.send({{"t", "mesh"}, {"file", sign_glb("sign.glb").string()}, {"name", "Sign"}});
  auto done = await("mesh_done");
  ASSERT_TRUE(done.has_value() && !done->contains("error")) << (done ? done->dump() : "");
  const Json asset = (*done)["asset"];
  auto marker = unreal::load_asset("/Game/Tremsel/Sign/Materials/Marker").cast<MaterialInstanceConstant>();
  ASSERT_FALSE(marker.expired());
  const std::string marker_col = texture_of(marker, "BaseColorTexture");
  ASSERT_FALSE(marker_col.empty());
  auto full = [&] {
    c.send({{"t", "need_mesh"}, {"assets", {asset}}, {"full", true}});
    auto f = await("mesh_file");
    EXPECT_TRUE(f.has_value() && !f->contains("error")) << (f ? f->dump() : "");
    return f.value_or(Json::object());
  };
  // The grey of the base colour image of Marker, the glTF file's second material.
  auto marker_grey = [](const std::string& f) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, f)) << err;
    if (m.materials.size() < 2) return -1;
    const int t = m.materials[1].pbrMetallicRoughness.baseColorTexture.index;
    if (t < 0) return -1;
    const auto& image = m.images.at(static_cast<std::size_t>(m.textures.at(static_cast<std::size_t>(t)).source));
    return image.image.empty() ? -1 : int(image.image[0]);
  };
  auto reimport = [&](int grey) {
    put_file(src / "marker.png", png(2, 2, grey));
    c.send({{"t", "tex"}, {"path", marker_col}, {"file", (src / "marker.png").string()}});
    ASSERT_TRUE(await("tex_done").has_value());
  };

  const Json before = full();
  EXPECT_NEAR(marker_grey(before.value("file", "")), 90, 2);
  EXPECT_EQ(full()["file"], before["file"]);  // unchanged: the same file again
  reimport(200);
  const Json after = full();
  EXPECT_NE(after["file"], before["file"]);
  EXPECT_EQ(after["key"], before["key"]);  // the mesh itself did not change
  EXPECT_NEAR(marker_grey(after.value("file", "")), 200, 2);

  // As FBX: the mesh file, the texture files beside it and the GLB of its materials all follow the
  // texture; every file the first FBX answer named keeps its bytes, so Blender still shows the old
  // picture through it.
  c.send({{"t", "opts"}, {"ue_format", "FBX"}});
  const Json fbx = full();
  ASSERT_TRUE(fbx.contains("mat_file")) << fbx.dump();
  EXPECT_NEAR(marker_grey(fbx["mat_file"]), 200, 2);
  // The texture files an FBX names (base colour), each with its bytes.
  auto textures_of = [](const std::string& f) {
    std::map<std::string, std::string> out;
    Assimp::Importer imp;
    const aiScene* scene = imp.ReadFile(f, 0);
    EXPECT_TRUE(scene) << imp.GetErrorString();
    for (unsigned i = 0; scene && i < scene->mNumMaterials; ++i) {
      aiString t;
      if (scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &t) != AI_SUCCESS) continue;
      const fs::path file = fs::path(f).parent_path() / t.C_Str();
      out[file.string()] = bytes_of(file);
    }
    return out;
  };
  auto grey_of = [](const std::string& png) { return int(corvane_test::read_png(png).px(0, 0)[0]); };
  const auto fbx_textures = textures_of(fbx["file"]);
  std::map<std::string, std::string> files = fbx_textures;
  files[fbx["file"]] = bytes_of(fbx["file"].get<std::string>());
  files[fbx["mat_file"]] = bytes_of(fbx["mat_file"].get<std::string>());
  int greys_200 = 0;
  for (const auto& [f, bytes] : fbx_textures) greys_200 += std::abs(grey_of(f) - 200) <= 2;
  EXPECT_EQ(greys_200, 1);  // Marker's base colour, among the textures of the mesh's other slots
  reimport(120);
  const Json fbx_after = full();
  ASSERT_TRUE(fbx_after.contains("mat_file")) << fbx_after.dump();
  EXPECT_NE(fbx_after["file"], fbx["file"]);
  EXPECT_NE(fbx_after["mat_file"], fbx["mat_file"]);
  EXPECT_NEAR(marker_grey(fbx_after["mat_file"]), 120, 2);
  int greys_120 = 0;
  for (const auto& [f, bytes] : textures_of(fbx_after["file"])) {
    greys_120 += std::abs(grey_of(f) - 120) <= 2;
    EXPECT_TRUE(!files.count(f) || files[f] == bytes) << f;  // a file of the same name holds the same bytes
  }
  EXPECT_EQ(greys_120, 1);
  for (const auto& [f, bytes] : files) EXPECT_EQ(bytes_of(f), bytes) << f << " changed";
}

TEST_F(MatRequestTest, ALiveEditGivesTheMaterialANewExportFileWithItsValues) {
  Client& c = link();
  c.send({{"t", "mat"}, {"name", "Sign"}, {"key", "Marker"}, {"file", sign_glb("sign.glb").string()}});
  ASSERT_TRUE(await("mat_done").has_value());
  const std::string marker = MAT_ROOT + "/Sign/Materials/Marker.Marker";
  auto export_of = [&] {
    c.send({{"t", "need_mat"}, {"paths", {marker}}});
    auto f = await("mat_file");
    EXPECT_TRUE(f.has_value() && !f->contains("error")) << (f ? f->dump() : "");
    return f ? (*f)["file"].get<std::string>() : std::string();
  };
  auto roughness = [](const std::string& f) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromFile(&m, &err, &warn, f)) << err;
    return m.materials.empty() ? -1.0 : m.materials[0].pbrMetallicRoughness.roughnessFactor;
  };
  const std::string saved = export_of();
  EXPECT_DOUBLE_EQ(roughness(saved), 0.3);
  c.send({{"t", "mat_params"}, {"path", marker}, {"params", {{"RoughnessFactor", 0.7}}}});
  const std::string live = export_of();
  EXPECT_NE(live, saved);
  EXPECT_DOUBLE_EQ(roughness(live), 0.7);
  EXPECT_EQ(export_of(), live);  // nothing more changed: the same file again
}

TEST_F(MatRequestTest, ValuesThatOverflowGoOutAsTheLargestFiniteFloat) {
  Client& c = link();
  const Json doc = {{"asset", {{"version", "2.0"}}},
                    {"extensionsUsed", {"KHR_materials_emissive_strength"}},
                    {"materials",
                     {{{"name", "Sun"},
                       {"emissiveFactor", {1e308, 1e308, 1e308}},
                       {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 1e308}}}}}}}}};
  const fs::path glb = fs::path(cache_dir()) / "blender" / "sun.glb";
  put_file(glb, glb_bytes(doc, ""));
  c.send({{"t", "mat"}, {"name", "Sun"}, {"key", "Sun"}, {"file", glb.string()}});
  auto done = await("mat_done");
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->contains("error")) << done->dump();
  c.send({{"t", "need_mat"}, {"paths", {(*done)["path"]}}});
  auto f = await("mat_file");
  ASSERT_TRUE(f.has_value() && !f->contains("error")) << (f ? f->dump() : "");
  const Json out = _glb_json((*f)["file"].get<std::string>()).value();
  const Json& sun = out["materials"][0];
  EXPECT_EQ(sun["emissiveFactor"], Json::array({1.0, 1.0, 1.0}));
  EXPECT_EQ(sun["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"].get<double>(),
            double(std::numeric_limits<float>::max()));
  EXPECT_EQ(out.dump().find("null"), std::string::npos);
  tinygltf::TinyGLTF loader;
  tinygltf::Model read;
  std::string err, warn;
  EXPECT_TRUE(loader.LoadBinaryFromFile(&read, &err, &warn, (*f)["file"].get<std::string>())) << err;
}

// The copies a material request or a texture re-import makes (a GLB, a ".gltf"'s pictures, the new
// picture) are read where they were made: "import" swapped for a link to a folder outside holding a
// planted file or a pipe leaves Blender's own files imported; a copy replaced by a link or a pipe is
// refused, and the answer says why; nothing outside is read, nothing waits.
TEST_F(MatRequestTest, TheCopiesOfMaterialsAndPicturesAreReadWhereTheyWereMade) {
  Client& c = link();
  const fs::path sign = sign_glb("sign.glb");
  const std::string planted_glb = bytes_of(two_material_glb("tree.glb"));
  put_file(src / "col.png", png(2, 2, 77));
  const Json doc = doc_with_images({{{"uri", "col.png"}}},
                                   {{"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}}});
  put_file(src / "Rock.gltf", doc.dump());
  put_file(src / "new_marker.png", png(2, 2, 200));
  auto plant = [&](const std::string& ext) { return ext == ".glb" ? planted_glb : ext == ".png" ? png(2, 2, 10) : "planted"; };
  const std::string marker_col = MAT_ROOT + "/Sign/Textures/Marker_Col.Marker_Col";
  auto grey = [](const std::string& path) {
    auto t = unreal::load_asset(path).cast<Texture2D>();
    return t.expired() || t->rgba.empty() ? -1 : int(t->rgba[0]);
  };
  const struct Road {
    const char* what;
    Json message;
    const char* done;
    // Checks an answer that took Blender's file.
    std::function<void(const Json& done)> check;
  } roads[] = {
      {"mat, a GLB", {{"t", "mat"}, {"name", "Sign"}, {"key", "Marker"}, {"file", sign.string()}}, "mat_done",
       [&](const Json& done) {
         EXPECT_EQ(done.value("path", Json()), MAT_ROOT + "/Sign/Materials/Marker.Marker");
         EXPECT_NEAR(grey(marker_col), 90, 2);
         EXPECT_FALSE(unreal::EditorAssetLibrary::does_asset_exist(MAT_ROOT + "/Sign/Materials/Bark"));  // the planted file's
       }},
      {"mat, a .gltf's picture", {{"t", "mat"}, {"name", "Rock"}, {"key", "Rock"}, {"file", (src / "Rock.gltf").string()}}, "mat_done",
       [&](const Json& done) {
         EXPECT_EQ(done.value("textures", Json()), Json::array({{"col", MAT_ROOT + "/Rock/FBX/col.col"}}));
         EXPECT_EQ(grey(MAT_ROOT + "/Rock/FBX/col.col"), 77);
       }},
      {"tex", {{"t", "tex"}, {"path", marker_col}, {"file", (src / "new_marker.png").string()}}, "tex_done",
       [&](const Json&) { EXPECT_NEAR(grey(marker_col), 200, 2); }},
  };
  for (const Road& road : roads)
    for (const CopySwap& swap : COPY_SWAPS) {
      SCOPED_TRACE(std::string(road.what) + ", " + swap.what);
      // Blender's files as they were: the sign's picture back at its own grey.
      c.send({{"t", "mat"}, {"name", "Sign"}, {"key", "Marker"}, {"file", sign.string()}});
      ASSERT_TRUE(await("mat_done").has_value());
      ed.delete_asset(MAT_ROOT + "/Rock/FBX/col.col");
      state().tex_md5.clear();
      const auto met = swap_after_copy(tmp / "outside", swap, plant);
      c.send(road.message);
      const std::optional<Json> done = await(road.done);
      unswap_import();
      ASSERT_TRUE(done.has_value());
      EXPECT_GE(*met, 1);
      std::string text = done->dump();
      EXPECT_EQ(text.find("/proc/"), std::string::npos) << text;
      EXPECT_EQ(text.find(cache_dir() + "/import"), std::string::npos) << text;
      if (swap.whole_folder) {
        EXPECT_FALSE(done->contains("error")) << text;
        road.check(*done);
        continue;
      }
      // The copy replaced: the request, or the picture it names, refused with the reason (a
      // re-import's answer is followed by the error).
      const std::optional<Json> error = std::string(road.done) == "tex_done" ? await("error", 3) : std::nullopt;
      ASSERT_EQ(error.has_value(), std::string(road.done) == "tex_done");
      if (error) text += error->dump();
      EXPECT_NE(text.find(swap.pipe ? "not a regular file" : "it is a link"), std::string::npos) << text;
      EXPECT_NE(grey(marker_col), 10);
    }
}

// A picture beside a ".gltf" that is left out, cut short or missing, is told in one form in the
// answer's notes and the log; the material is made all the same.
TEST_F(MatRequestTest, PicturesLeftOutOfAGltfAreToldAlike) {
  Client& c = link();
  put_file(src / "cut.png", png(4, 4, 100).substr(0, 45));  // its PNG header whole, its pixels cut off
  const std::pair<const char*, std::string> rows[] = {
      {"cut.png", "Rock.gltf: image cut not imported: "},
      {"gone.png", "Rock.gltf: image gone not imported: file not found"},
  };
  for (const auto& [uri, told] : rows) {
    SCOPED_TRACE(uri);
    put_file(src / "Rock.gltf",
             doc_with_images({{{"uri", uri}}}, {{"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}}})
                 .dump());
    c.send({{"t", "mat"}, {"name", "Rock"}, {"key", "Rock"}, {"file", (src / "Rock.gltf").string()}});
    const auto done = await("mat_done");
    ASSERT_TRUE(done && done->contains("path")) << (done ? done->dump() : "no answer");
    const Json notes = done->value("warnings", Json::array());
    ASSERT_EQ(notes.size(), 1u) << done->dump();
    const std::string note = notes[0];
    EXPECT_EQ(note.rfind(told, 0), 0u) << note;
    EXPECT_TRUE(warnings().back().ends_with(note)) << warnings().back();
  }
}

TEST_F(MatRequestTest, AGltfFileBecomesAnInstanceUnderItsFolder) {
  Client& c = link();
  put_file(src / "col.png", png(2, 2, 77));
  const Json doc = doc_with_images({{{"uri", "col.png"}}, {{"uri", "missing.png"}}},
                                   {{"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}},
                                                                              {"metallicRoughnessTexture", {{"index", 1}}},
                                                                              {"metallicFactor", 0.0}}},
                                                    {"occlusionTexture", {{"index", 0}}}},
                                                   {{"name", "ignored"}}}}});
  put_file(src / "Rock.GLTF", doc.dump());
  ed.create_asset<Texture2D>(MAT_ROOT + "/Rock/Textures/stale");
  c.send({{"t", "mat"}, {"name", "Rock"}, {"key", "Rock"}, {"file", (src / "Rock.GLTF").string()}, {"cleanup", true}});
  auto done = await("mat_done");
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(done->contains("error")) << done->dump();
  EXPECT_EQ((*done)["path"], MAT_ROOT + "/Rock/FBX/Rock.Rock");
  EXPECT_EQ((*done)["textures"], Json::array({{"col", MAT_ROOT + "/Rock/FBX/col.col"}}));
  auto mi = unreal::load_asset(MAT_ROOT + "/Rock/FBX/Rock").cast<MaterialInstanceConstant>();
  EXPECT_EQ(mi->parent->get_name(), "MI_Default_Opaque");
  EXPECT_EQ(texture_of(mi, "BaseColorTexture"), MAT_ROOT + "/Rock/FBX/col.col");
  EXPECT_EQ(texture_of(mi, "OcclusionTexture"), MAT_ROOT + "/Rock/FBX/col.col");
  EXPECT_EQ(texture_of(mi, "MetallicRoughnessTexture"), "");
  EXPECT_EQ(scalar_of(mi, "MetallicFactor"), 0.0);
  // Colour then occlusion: the texture ends linear.
  EXPECT_FALSE(unreal::load_asset(MAT_ROOT + "/Rock/FBX/col").cast<Texture2D>()->srgb);
  EXPECT_TRUE(state().trash.count(MAT_ROOT + "/Rock/Textures/stale"));
  EXPECT_FALSE(state().trash.count(MAT_ROOT + "/Rock/FBX/Rock"));
}

// A material sent again at once by any road, the package files' times held still between the two,
// also by a new run of the editor, is fetched as it was sent the second time; fetched again
// unchanged, it comes from the same file, and exported afresh it is that file byte for byte.
TEST_F(MatRequestTest, AMaterialSentAgainAtOnceIsFetchedAsSent) {
  link();
  put_file(src / "height.png", png(4, 4, 100));
  const Json disp = {{"file", (src / "height.png").string()}};
  auto gltf = [&](const std::string& dir, int grey, double roughness) {
    put_file(src / dir / "stone.png", png(2, 2, grey));
    const Json mat = {{"name", "Stone"},
                      {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"roughnessFactor", roughness}}}};
    put_file(src / dir / "Stone.gltf", doc_with_images({{{"uri", "stone.png"}}}, {{"materials", {mat}}}).dump());
    return (src / dir / "Stone.gltf").string();
  };
  auto file_road = [](const std::string& name, const std::string& file, const Json& displacement) {
    Json m = {{"t", "mat"}, {"name", name}, {"key", "Skin"}, {"file", file}};
    if (!displacement.is_null()) m["disp"] = displacement;
    return m;
  };
  // Glossy whose colour is a picture and whose roughness a Value node.
  auto graph_road = [&](const std::string& picture, int grey, double roughness) {
    put_file(src / picture, png(4, 4, grey));
    auto linked = [](const char* type, const char* node, const char* out) {
      return Json{{"t", type}, {"link", {node, out, nullptr}}};
    };
    const Json nodes = {
        {{"id", "S"}, {"type", "ShaderNodeBsdfAnisotropic"}, {"props", Json::object()},
         {"in", {{"Color", linked("RGBA", "A", "Color")}, {"Roughness", linked("VALUE", "V", "Value")}}}},
        {{"id", "A"}, {"type", "ShaderNodeTexImage"}, {"props", {{"image", "wood"}}}, {"in", Json::object()},
         {"outs", {{"Color", "RGBA"}, {"Alpha", "VALUE"}}}},
        {{"id", "V"}, {"type", "ShaderNodeValue"}, {"props", {{"value", roughness}}}, {"in", Json::object()}}};
    return Json{{"t", "mat"}, {"name", "Wood"}, {"key", "Wood"},
                {"graph", {{"nodes", nodes}, {"out", {{"surface", {"S", "BSDF"}}}},
                           {"images", {{"wood", {{"file", (src / picture).string()}}}}}}}};
  };
  struct Row {
    const char* road;
    Json first, second;  // the same material, another picture (and roughness) the second time
    bool restart = false;  // the second sent to a new run of the editor
  };
  const Row rows[] = {
      {"GLB", file_road("Skin", skin_glb("skin1.glb", 40, 0.3), nullptr), file_road("Skin", skin_glb("skin2.glb", 200, 0.8), nullptr)},
      {"GLB displaced", file_road("Hide", skin_glb("hide1.glb", 40, 0.3), disp), file_road("Hide", skin_glb("hide2.glb", 200, 0.8), disp)},
      {".gltf", file_road("Stone", gltf("stone1", 40, 0.3), nullptr), file_road("Stone", gltf("stone2", 200, 0.8), nullptr)},
      {".gltf displaced", file_road("Slate", gltf("slate1", 40, 0.3), disp), file_road("Slate", gltf("slate2", 200, 0.8), disp)},
      {"node graph", graph_road("wood1.png", 40, 0.3), graph_road("wood2.png", 200, 0.8)},
      // Only the picture differs: the values the instance holds are the same both times.
      {"GLB after a restart", file_road("Cloak", skin_glb("cloak1.glb", 40, 0.3), nullptr),
       file_road("Cloak", skin_glb("cloak2.glb", 200, 0.3), nullptr), true},
      {".gltf after a restart", file_road("Flint", gltf("flint1", 40, 0.3), nullptr),
       file_road("Flint", gltf("flint2", 200, 0.3), nullptr), true},
  };
  // Every package file written at one moment: the stamps tell the two sends apart by nothing.
  const auto held = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto send = [&](const Json& m) {
    blender->send(m);
    const auto done = await("mat_done");
    hold_package_times(held);
    EXPECT_TRUE(done && done->contains("path")) << (done ? done->dump() : "no answer");
    return done && done->contains("path") ? (*done)["path"].get<std::string>() : std::string();
  };
  auto exports = [&] {
    const auto l = infos();
    return std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("] exported material") != s.npos; });
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.road);
    const std::string path = send(r.first);
    const std::string first = served_mat(path);
    if (r.restart) restart();
    ASSERT_EQ(send(r.second), path);
    const std::string second = served_mat(path);
    EXPECT_NE(second, first);
    const auto written = exports();
    EXPECT_EQ(served_mat(path), second);
    EXPECT_EQ(exports(), written);  // unchanged: served from its file, nothing exported
    fs::remove_all(cache_root() / "ue");
    EXPECT_EQ(served_mat(path), second);
  }
}

TEST_F(MatRequestTest, BadRequestsAreAnsweredWithTheirError) {
  Client& c = link();
  const fs::path broken = fs::path(cache_dir()) / "blender" / "broken.glb";
  std::string huge = glb_bytes({{"materials", Json::array()}}, "");
  huge[15] = '\x7f';
  put_file(broken, huge);
  put_file(src / "empty.gltf", R"({"asset": {"version": "2.0"}, "materials": []})");
  put_file(tmp / "elsewhere.glb", glb_bytes({{"materials", Json::array()}}, ""));
  // A picture and no material: the import makes the picture's texture, and the request is refused.
  const std::vector<std::uint8_t> px(16, 90), png = unreal::encode_png(2, 2, 4, 8, px.data());
  put_file(src / "picture.glb",
           glb_bytes({{"asset", {{"version", "2.0"}}},
                      {"images", {{{"name", "skin"}, {"bufferView", 0}, {"mimeType", "image/png"}}}},
                      {"textures", {{{"source", 0}}}},
                      {"bufferViews", {{{"buffer", 0}, {"byteLength", png.size()}}}},
                      {"buffers", {{{"byteLength", png.size()}}}}},
                     std::string(png.begin(), png.end())));
  // Two materials from earlier requests, one from each file road: Skin from a GLB showing a
  // picture, Stone from a ".gltf" showing the picture beside it.
  auto stone = [&](const std::string& dir, int grey, const Json& images) {
    put_file(src / dir / "stone.png", this->png(2, 2, grey));
    Json mat = {{"name", "Stone"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}};
    if (images.size() > 1) mat["pbrMetallicRoughness"]["metallicRoughnessTexture"] = {{"index", 1}};
    put_file(src / dir / "Stone.gltf", doc_with_images(images, {{"materials", {mat}}}).dump());
    return (src / dir / "Stone.gltf").string();
  };
  // And Rock from a GLB of a material Old, which a later file of a material New picks by its key.
  auto rock = [&](const std::string& material, double roughness) {
    put_file(src / (material + ".glb"),
             glb_bytes({{"asset", {{"version", "2.0"}}},
                        {"materials", {{{"name", material}, {"pbrMetallicRoughness", {{"roughnessFactor", roughness}}}}}}},
                       ""));
    return (src / (material + ".glb")).string();
  };
  std::vector<std::string> earlier;
  for (const auto& [name, key, file] : {std::tuple<std::string, std::string, std::string>{"Skin", "Skin", skin_glb("skin.glb", 40, 0.5)},
                                        {"Stone", "Stone", stone("stone", 40, {{{"uri", "stone.png"}}})},
                                        {"Rock", "Old", rock("Old", 0.5)}}) {
    c.send({{"t", "mat"}, {"name", name}, {"key", key}, {"file", file}});
    auto done = await("mat_done");
    ASSERT_TRUE(done && done->contains("path")) << (done ? done->dump() : "no answer");
    earlier.push_back((*done)["path"]);
  }
  // And Bark from a node tree whose roughness and colour are two pictures, imported in that order.
  put_file(src / "wood.png", this->png(2, 2, 60));
  auto bark = [&](const std::string& name, const std::string& dir, int grey, const fs::path& wood,
                  const Json& wood_props = Json::object()) {
    put_file(src / dir / "grain.png", this->png(2, 2, grey));
    const Json images = {{"grain", {{"file", (src / dir / "grain.png").string()}}}, {"wood", {{"file", wood.string()}}}};
    return Json{{"t", "mat"}, {"req", name}, {"name", name}, {"key", name}, {"graph", gm_tree(images, 0.25, wood_props, true)}};
  };
  c.send(bark("Bark", "bark", 40, src / "wood.png"));
  if (auto done = await("mat_done"); done && done->contains("path")) earlier.push_back((*done)["path"]);
  else FAIL() << (done ? done->dump() : "no answer");
  std::string cut = this->png(4, 4, 100);
  put_file(src / "bad.png", cut.substr(0, 45));  // its PNG header whole, its pixels cut off
  put_file(src / "height.png", this->png(4, 4, 100));
  // The same names again from files with other pictures and values, refused for what came with them.
  const std::string other_skin = skin_glb("other_skin.glb", 200, 0.9);
  auto displaced = [&](const std::string& req, const Json& disp) {
    return Json{{"t", "mat"}, {"req", req}, {"name", "Skin"}, {"key", "Skin"}, {"file", other_skin}, {"disp", disp}};
  };
  // A good file, a material showing the picture, whose material package meets a full disk after the
  // picture's was written: nothing of it is kept.
  put_file(src / "full.glb",
           glb_bytes({{"asset", {{"version", "2.0"}}},
                      {"materials", {{{"name", "Skin"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
                      {"images", {{{"name", "skin"}, {"bufferView", 0}, {"mimeType", "image/png"}}}},
                      {"textures", {{{"source", 0}}}},
                      {"bufferViews", {{{"buffer", 0}, {"byteLength", png.size()}}}},
                      {"buffers", {{{"byteLength", png.size()}}}}},
                     std::string(png.begin(), png.end())));
  const std::string full_part = unreal::package_file_of(MAT_ROOT + "/Material/Materials/Skin.Skin").string() + ".part";
  // Stone again from a ".gltf" with other pictures, one of them new: refused for its height map,
  // and when its new picture meets a full disk after the first one's.
  auto other_stone = [&](const std::string& dir, const std::string& second) {
    put_file(src / dir / second, this->png(2, 2, 120));
    return stone(dir, 200, {{{"uri", "stone.png"}}, {{"uri", second}}});
  };
  const std::string stone_part = unreal::package_file_of(MAT_ROOT + "/Stone/FBX/grit.grit").string() + ".part";
  // And Skin displaced, its height map good, whose instance's package meets a full disk after the
  // height map's, the displacement parent's and the picture's were written.
  const std::string skin_part = unreal::package_file_of(MAT_ROOT + "/Skin/Materials/Skin.Skin").string() + ".part";
  // And Bark with its pictures as they were, wood's sampled nearest, whose instance's package meets a
  // full disk: wood's settings, changed before, go back.
  const std::string bark_part = unreal::package_file_of(MAT_ROOT + "/Bark/Graph/MI_Bark.MI_Bark").string() + ".part";
  struct Unfault {
    ~Unfault() { unreal::set_file_fault({}); }
  } unfault;
  unreal::set_file_fault([&](std::string_view op, const std::string& path) {
    return op == "write" && (path == full_part || path == stone_part || path == skin_part || path == bark_part)
               ? std::make_error_code(std::errc::no_space_on_device)
               : std::error_code();
  });
  const std::pair<Json, std::string> cases[] = {
      {{{"t", "mat"}, {"req", "a"}, {"key", "K"}}, "'file'"},
      {{{"t", "mat"}, {"req", "b"}, {"file", (src / "empty.gltf").string()}}, "no material in empty.gltf"},
      {{{"t", "mat"}, {"req", "c"}, {"file", broken.string()}}, "cannot read"},
      {{{"t", "mat"}, {"req", "d"}, {"file", (tmp / "elsewhere.glb").string()}}, "outside the exchange folder"},
      {{{"t", "mat"}, {"req", "e"}, {"file", (src / "picture.glb").string()}}, "no material in"},
      {displaced("f", {{"file", (src / "missing.png").string()}}), "file not found: "},
      {displaced("g", {{"file", (src / "bad.png").string()}}), "height map bad.png did not import ("},
      {displaced("h", 5), "disp must be a mapping, not int"},
      {displaced("i", {{"file", (src / "height.png").string()}, {"xf", {1, 2}}}), "xf must be four numbers: [1, 2]"},
      {{{"t", "mat"}, {"req", "k"}, {"name", "Rock"}, {"key", "Old"}, {"file", rock("New", 0.25)},
        {"disp", {{"file", (src / "bad.png").string()}}}},
       "height map bad.png did not import ("},
      {{{"t", "mat"}, {"req", "j"}, {"name", "Stone"}, {"key", "Stone"},
        {"file", stone("refused", 200, {{{"uri", "stone.png"}}, {{"uri", 7}}})}},
       "an image uri is not a text"},
      {{{"t", "mat"}, {"req", "l"}, {"file", (src / "full.glb").string()}},
       "could not write " + MAT_ROOT + "/Material/Materials/Skin: the disk is full"},
      {{{"t", "mat"}, {"req", "m"}, {"name", "Stone"}, {"key", "Stone"}, {"file", other_stone("displaced", "rough.png")},
        {"disp", {{"file", (src / "bad.png").string()}}}},
       "height map bad.png did not import ("},
      // The same file as a material no request made yet: its instance is new too.
      {{{"t", "mat"}, {"req", "o"}, {"name", "Pebble"}, {"key", "Pebble"}, {"file", (src / "displaced" / "Stone.gltf").string()},
        {"disp", {{"file", (src / "bad.png").string()}}}},
       "height map bad.png did not import ("},
      {{{"t", "mat"}, {"req", "n"}, {"name", "Stone"}, {"key", "Stone"}, {"file", other_stone("full", "grit.png")}},
       "could not write " + MAT_ROOT + "/Stone/FBX/grit: the disk is full"},
      {displaced("p", {{"file", (src / "height.png").string()}}),
       "could not write " + MAT_ROOT + "/Skin/Materials/Skin: the disk is full"},
      {{{"t", "mat"}, {"req", "q"}, {"name", "Stone"}, {"key", "Stone"}, {"file", other_stone("full_displaced", "grit.png")},
        {"disp", {{"file", (src / "height.png").string()}}}},
       "could not write " + MAT_ROOT + "/Stone/FBX/grit: the disk is full"},
      // A node tree whose second picture is damaged, after its first was imported: over Bark's
      // pictures, and as a material no request made yet.
      {bark("Bark", "bark_again", 200, src / "bad.png"), "could not import "},
      {bark("Twig", "twig", 200, src / "bad.png"), "could not import "},
      {bark("Bark", "bark", 40, src / "wood.png", {{"interpolation", "Closest"}}),
       "could not write " + MAT_ROOT + "/Bark/Graph/MI_Bark: the disk is full"},
  };
  for (const auto& [msg, error] : cases) {
    SCOPED_TRACE(msg.dump());
    const Kept before = kept();
    std::vector<std::string> shown;
    for (const auto& p : earlier) shown.push_back(served_mat(p));
    c.send(msg);
    auto done = await("mat_done");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ((*done)["req"], msg["req"]);
    EXPECT_EQ((*done)["key"], msg.value("key", Json(nullptr)));
    ASSERT_TRUE(done->contains("error"));
    EXPECT_NE((*done)["error"].get<std::string>().find(error), std::string::npos) << (*done)["error"];
    EXPECT_FALSE(done->contains("path"));
    // The editor serves the earlier materials as they were, and the project's files are as before.
    expect_kept(before);
    // Exported afresh: a picture or a value changed in memory only, and left so, shows here.
    fs::remove_all(cache_root() / "ue");
    for (std::size_t i = 0; i < earlier.size(); ++i) EXPECT_EQ(served_mat(earlier[i]), shown[i]) << earlier[i];
  }
  EXPECT_FALSE(fs::exists(unreal::package_file_of(MAT_ROOT + "/Material/Textures/skin.skin").parent_path()));
  // Bark's first picture, imported anew before the second was found damaged, holds its own again.
  EXPECT_EQ(unreal::load_asset(MAT_ROOT + "/Bark/Graph/Textures/grain").cast<Texture2D>()->rgba.at(0), 40);
  // Its wood, sampled nearest by the request refused for its full disk, is sampled as before: the
  // file a node-graph material exports does not show it.
  EXPECT_EQ(unreal::load_asset(MAT_ROOT + "/Bark/Graph/Textures/wood").cast<Texture2D>()->filter,
            unreal::TextureFilter::TF_DEFAULT);
  // A picture put back is imported again when a later request brings it.
  unreal::set_file_fault({});
  c.send({{"t", "mat"}, {"name", "Stone"}, {"key", "Stone"}, {"file", (src / "displaced" / "Stone.gltf").string()}});
  auto done = await("mat_done");
  ASSERT_TRUE(done && done->contains("path")) << (done ? done->dump() : "no answer");
  EXPECT_EQ(unreal::load_asset(MAT_ROOT + "/Stone/FBX/stone_Tex").cast<Texture2D>()->rgba.at(0), 200);
}

}  // namespace
}  // namespace link_test
