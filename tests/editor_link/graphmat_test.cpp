// Grey PNG files, height textures, the displacement parent material and displacement on instances.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "editor_link/graphmat/disp_master.hpp"
#include "editor_link/graphmat/displacement.hpp"
#include "editor_link/graphmat/height.hpp"
#include "editor_link/graphmat/mat_assets.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/state.hpp"
#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/packages.hpp"
#include "headless/textures.hpp"
#include "link_support.hpp"

namespace fs = std::filesystem;
using corvane::Json;
using namespace corvane_editor;
using unreal::Ref;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

struct GraphMatFixture : ::testing::Test {
  unreal::Editor ed;
  fs::path tmp;
  GraphMatFixture() {
    reset_state();
    reset_cache_dir();
    tmp = fs::temp_directory_path() / ("corvane_graphmat_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
  }
  ~GraphMatFixture() override {
    reset_state();
    reset_cache_dir();
    fs::remove_all(tmp);
  }
  // A grey PNG in the exchange folder's blender sub-folder.
  std::string height_file(const std::string& name, int w = 4, int h = 4, int v = 100) {
    const fs::path p = fs::path(cache_dir()) / "blender" / name;
    _png_gray8(p.string(), w, h, v);
    return p.string();
  }
  Ref<unreal::Texture2D> texture(const std::string& object_path) const {
    return ed.find_asset(object_path).cast<unreal::Texture2D>();
  }
};

// --- grey PNG ------------------------------------------------------------------------------------

TEST_F(GraphMatFixture, GreyPngBytesAreLaidOutExactlyAndDecode) {
  struct Case {
    int w, h, v;
  };
  for (const Case& c : std::vector<Case>{{4, 4, 128}, {1, 1, 0}, {3, 2, 255}, {33, 7, 9}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "=" + std::to_string(c.v));
    const fs::path p = tmp / "g.png";
    _png_gray8(p.string(), c.w, c.h, c.v);
    const std::string s = read_file(p);
    ASSERT_EQ(s.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: length 13, type, data, CRC over type and data.
    EXPECT_EQ(be32(s, 8), 13u);
    EXPECT_EQ(s.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(s, 16), std::uint32_t(c.w));
    EXPECT_EQ(be32(s, 20), std::uint32_t(c.h));
    EXPECT_EQ(s.substr(24, 5), std::string("\x08\x00\x00\x00\x00", 5));
    EXPECT_EQ(be32(s, 29), crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17));
    // One IDAT, then IEND, and nothing after.
    const std::uint32_t n = be32(s, 33);
    ASSERT_EQ(s.size(), 57u + n);
    EXPECT_EQ(s.substr(37, 4), "IDAT");
    EXPECT_EQ(be32(s, 41 + n), crc32(0, reinterpret_cast<const Bytef*>(s.data() + 37), 4 + n));
    EXPECT_EQ(s.substr(45 + n), std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12));
    // The data is one zlib stream at the default level of the unfiltered scanlines.
    std::string raw;
    for (int y = 0; y < c.h; ++y) raw += '\0' + std::string(c.w, char(c.v));
    std::string inflated(raw.size() + 16, '\0');
    uLongf len = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &len, reinterpret_cast<const Bytef*>(s.data() + 41), n), Z_OK);
    EXPECT_EQ(inflated.substr(0, len), raw);
    uLongf zn = compressBound(raw.size());
    std::string z(zn, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_DEFAULT_COMPRESSION);
    EXPECT_EQ(s.substr(41, n), z.substr(0, zn));
    // A PNG reader agrees.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, s.data(), s.size());
    std::vector<unsigned char> px(std::size_t(c.w) * c.h);
    ASSERT_EQ(spng_decode_image(ctx, px.data(), px.size(), SPNG_FMT_G8, 0), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(px, std::vector<unsigned char>(px.size(), c.v));
  }
  for (auto [w, h, v] : std::vector<std::tuple<int, int, int>>{{4, 4, 256}, {4, 4, -1}, {0, 4, 1}, {4, 0, 1}})
    EXPECT_THROW(_png_gray8((tmp / "bad.png").string(), w, h, v), corvane::Error);
  EXPECT_FALSE(fs::exists(tmp / "bad.png"));
  EXPECT_THROW(_png_gray8((tmp / "no" / "dir.png").string(), 4, 4, 1), corvane::Error);
  // A link under the name is not written through, and a pipe does not hold the write.
  std::ofstream(tmp / "keep.png") << "keep";
  fs::create_symlink(tmp / "keep.png", tmp / "link.png");
  EXPECT_THROW(_png_gray8((tmp / "link.png").string(), 4, 4, 1), corvane::Error);
  std::ifstream kept(tmp / "keep.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  ASSERT_EQ(::mkfifo((tmp / "pipe.png").c_str(), 0600), 0);
  EXPECT_THROW(_png_gray8((tmp / "pipe.png").string(), 4, 4, 1), corvane::Error);
}

// --- height textures -----------------------------------------------------------------------------

TEST_F(GraphMatFixture, HeightSettingsWriteOnlyWhatDiffers) {
  auto t = ed.create_asset<unreal::Texture2D>("/Game/T/T_h");
  _height_settings(t);
  EXPECT_FALSE(t->srgb);
  EXPECT_EQ(t->compression_settings, unreal::TextureCompressionSettings::TC_GRAYSCALE);
  EXPECT_TRUE(t->dirty);
  unreal::EditorAssetLibrary::save_loaded_asset(t, false);
  ASSERT_FALSE(t->dirty);
  _height_settings(t);
  EXPECT_FALSE(t->dirty);  // already right: not touched
}

TEST_F(GraphMatFixture, HeightMapsAreImportedOnceUntilTheFileOrAssetChanges) {
  const std::string folder = MAT_ROOT + "/Rock/Displacement";
  const std::string file = height_file("rock height.png");
  auto t = _import_height(folder, file, "");
  const std::string path = folder + "/rock_height.rock_height";  // the stem, made safe
  ASSERT_EQ(Ref<unreal::Object>(texture(path)), t);
  EXPECT_EQ(texture(path)->imports, 1);
  EXPECT_EQ(texture(path)->width, 4);
  EXPECT_FALSE(texture(path)->srgb);
  EXPECT_EQ(texture(path)->compression_settings, unreal::TextureCompressionSettings::TC_GRAYSCALE);
  EXPECT_TRUE(fs::exists(unreal::package_file_of(path)));

  _import_height(folder, file, "");
  EXPECT_EQ(texture(path)->imports, 1);  // unchanged file, asset there: loaded only
  // Another size, written later: two writes within one tick of the file system's clock may carry
  // the same time, and these two tiny files can deflate to the same length.
  const auto written = fs::last_write_time(file);
  height_file("rock height.png", 8, 4);
  fs::last_write_time(file, written + std::chrono::seconds(2));
  _import_height(folder, file, "");
  EXPECT_EQ(texture(path)->imports, 2);
  EXPECT_EQ(texture(path)->width, 8);
  ed.delete_asset(path);
  _import_height(folder, file, "");
  ASSERT_FALSE(texture(path).is_none());
  EXPECT_EQ(texture(path)->imports, 1);  // a new asset

  // An unsafe name is made safe for the look-up and for the import alike.
  auto named = _import_height(folder, file, "../Up/..");
  EXPECT_EQ(named->get_path_name(), folder + "/Up.Up");

  // A picture that does not import is refused as often as it comes, never answered with the
  // texture an earlier picture left at its name.
  const std::string whole = read_file(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, 45);
  fs::last_write_time(file, written + std::chrono::seconds(4));
  for (int i = 0; i < 2; ++i) EXPECT_THROW(_import_height(folder, file, ""), corvane::Error) << "time " << i;
  EXPECT_EQ(texture(path)->width, 8);
}

// The copy a height map is imported from is read where it was made: "import" swapped for a link to
// a folder outside holding another picture or a pipe leaves Blender's picture imported; the copy
// replaced by a link or a pipe is refused ("did not import", and why); nothing waits.
TEST_F(GraphMatFixture, HeightMapsAreReadFromTheirCopyWhateverIsSwappedIn) {
  const std::string folder = MAT_ROOT + "/Rock/Displacement";
  const std::string file = height_file("rock.png", 4, 4, 100);
  const std::string planted = read_file(height_file("planted.png", 4, 4, 10));
  for (const link_test::CopySwap& swap : link_test::COPY_SWAPS) {
    SCOPED_TRACE(swap.what);
    ed.delete_asset(folder + "/rock.rock");
    const auto met = link_test::swap_after_copy(tmp / "outside", swap, [&](const std::string&) { return planted; });
    std::optional<std::string> refused;
    try {
      _import_height(folder, file, "");
    } catch (const corvane::Error& e) {
      refused = e.what();
    }
    link_test::unswap_import();
    EXPECT_EQ(*met, 1);
    const auto t = texture(folder + "/rock.rock");
    if (swap.whole_folder) {
      ASSERT_FALSE(refused) << *refused;
      ASSERT_FALSE(t.is_none());
      EXPECT_EQ(t->rgba[0], 100);
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("rock.png did not import"), std::string::npos) << *refused;
    EXPECT_NE(refused->find(swap.pipe ? "not a regular file" : "it is a link"), std::string::npos) << *refused;
    EXPECT_TRUE(t.is_none());
  }
}

TEST_F(GraphMatFixture, HeightFilesFromOutsideAreRefusedBeforeImport) {
  const std::string folder = MAT_ROOT + "/Rock/Displacement";
  // Outside the exchange folder, a link leading out of it, a missing file.
  _png_gray8((tmp / "outside.png").string(), 4, 4, 1);
  fs::create_symlink(tmp / "outside.png", fs::path(cache_dir()) / "blender" / "link.png");
  // A PNG header that claims a huge image, and a PNG whose data is cut off.
  std::string huge = read_file(height_file("huge.png"));
  huge[16] = 0x7f;
  std::ofstream(fs::path(cache_dir()) / "blender" / "huge.png", std::ios::binary) << huge;
  std::string cut = read_file(height_file("cut.png"));
  std::ofstream(fs::path(cache_dir()) / "blender" / "cut.png", std::ios::binary) << cut.substr(0, 45);
  std::ofstream(fs::path(cache_dir()) / "blender" / "text.png") << "not an image";

  struct Case {
    std::string file, error;
  };
  const std::string b = (fs::path(cache_dir()) / "blender").string() + "/";
  for (const Case& c : std::vector<Case>{{(tmp / "outside.png").string(), "file outside the exchange folder"},
                                         {b + "link.png", "refused a link"},
                                         {b + "../../../../../outside.png", "file outside the exchange folder"},
                                         {b + "missing.png", "file not found"},
                                         {b + "huge.png", "image size"},
                                         {b + "text.png", "not a PNG file"},
                                         {b + "cut.png", "height map cut.png did not import"}}) {
    try {
      _import_height(folder, c.file, "h");
      ADD_FAILURE() << c.file;
    } catch (const corvane::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    EXPECT_TRUE(texture(folder + "/h.h").is_none()) << c.file;
  }
}

TEST_F(GraphMatFixture, TheDefaultHeightTextureIsMadeOnce) {
  auto t = _height_default();
  ASSERT_FALSE(texture(DISP_HEIGHT_DEFAULT + ".T_Tremsel_HeightDefault").is_none());
  EXPECT_EQ(Ref<unreal::Object>(texture(DISP_HEIGHT_DEFAULT + ".T_Tremsel_HeightDefault")), t);
  auto tex = t.cast<unreal::Texture2D>();
  EXPECT_EQ(tex->width, 4);
  EXPECT_EQ(tex->rgba[0], 128);
  EXPECT_FALSE(tex->srgb);
  EXPECT_FALSE(tex->dirty);  // saved
  const fs::path png = fs::path(cache_dir()) / "ue" / "T_Tremsel_HeightDefault.png";
  fs::remove(png);
  tex->srgb = true;  // an existing texture is used as it is
  EXPECT_EQ(_height_default(), t);
  EXPECT_FALSE(fs::exists(png));
  EXPECT_TRUE(tex->srgb);
}

// --- the displacement parent material ------------------------------------------------------------

TEST_F(GraphMatFixture, TheDisplacementParentIsBuiltTaggedAndReused) {
  unreal::add_interchange_gltf_content();
  auto m = _disp_master();
  ASSERT_EQ(m->get_path_name(), DISP_MASTER + ".M_Tremsel_Displaced");
  EXPECT_EQ(m->metadata.at("TremselMaster"), "1");
  EXPECT_TRUE(fs::exists(unreal::package_file_of(m->get_path_name())));
  EXPECT_FALSE(texture(DISP_HEIGHT_DEFAULT + ".T_Tremsel_HeightDefault").is_none());
  EXPECT_EQ(ed.output_log.lines().back().text, "[Tremsel] displacement master ready: " + DISP_MASTER);

  // 42 parameters: six textures, their 24 UV parameters and twelve others.
  std::map<std::string, std::string> params;
  for (const auto& e : m->expressions)
    if (e->get_class().find_prop("parameter_name"))
      params[e->get_editor_property<std::string>("parameter_name")] = e->get_class().get_name();
  EXPECT_EQ(params.size(), 42u);
  EXPECT_EQ(params["DisplacementTexture"], "MaterialExpressionTextureSampleParameter2D");
  EXPECT_EQ(params["DisplacementTexture_TilingMethod"], "MaterialExpressionVectorParameter");
  EXPECT_EQ(params["DisplacementRange"], "MaterialExpressionScalarParameter");
  std::shared_ptr<unreal::MaterialExpression> mma;
  for (const auto& e : m->expressions)
    if (e->get_class().get_name() == "MaterialExpressionMakeMaterialAttributes") mma = e;
  ASSERT_TRUE(mma);
  std::set<std::string> linked;
  for (const auto& [in, src] : mma->connections) linked.insert(in);
  EXPECT_EQ(linked, (std::set<std::string>{"BaseColor", "Opacity", "OpacityMask", "Metallic", "Roughness", "Specular",
                                           "Normal", "EmissiveColor", "AmbientOcclusion", "Displacement"}));
  // Displacement = (height.R - mid) * scale / range + 0.5, the height sampled from the default.
  auto add = mma->connection("Displacement")->expression;
  EXPECT_EQ(add->get_editor_property<double>("const_b"), 0.5);
  auto divide = add->connection("A")->expression;
  EXPECT_EQ(divide->connection("B")->expression->get_editor_property<std::string>("parameter_name"), "DisplacementRange");
  auto sample = divide->connection("A")->expression->connection("A")->expression->connection("A");
  EXPECT_EQ(sample->output, "R");
  EXPECT_EQ(sample->expression->get_editor_property<Ref<unreal::Object>>("texture")->get_path_name(),
            DISP_HEIGHT_DEFAULT + ".T_Tremsel_HeightDefault");
  EXPECT_TRUE(m->use_material_attributes);
  EXPECT_TRUE(m->enable_tessellation);
  EXPECT_EQ(m->opacity_mask_clip_value, 0.5);
  EXPECT_EQ(m->displacement_scaling, (unreal::DisplacementScaling{8.0, 0.5}));
  EXPECT_TRUE(m->usages.count(unreal::MaterialUsage::MATUSAGE_NANITE));
  EXPECT_TRUE(m->compile_report.errors.empty());

  // Current tag: returned as it is. Another tag: the same asset rebuilt in place.
  const int compiles = m->compile_count;
  EXPECT_EQ(_disp_master(), m);
  EXPECT_EQ(m->compile_count, compiles);
  m->metadata["TremselMaster"] = "0";
  EXPECT_EQ(_disp_master(), m);
  EXPECT_EQ(m->compile_count, compiles + 1);
  EXPECT_EQ(m->metadata.at("TremselMaster"), "1");
}

TEST_F(GraphMatFixture, AParentThatCannotBeWiredIsLeftUntagged) {
  // Without the glTF plugin's content the UV transform is missing and its pins do not exist.
  try {
    _disp_master();
    ADD_FAILURE();
  } catch (const corvane::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("displacement master: can't connect MaterialExpressionVectorParameter_", 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(".R -> MaterialExpressionMaterialFunctionCall_"), std::string::npos);
  }
  auto m = ed.find_asset(DISP_MASTER + ".M_Tremsel_Displaced").cast<unreal::Material>();
  ASSERT_FALSE(m.is_none());
  EXPECT_EQ(m->metadata.count("TremselMaster"), 0u);
}

// --- displacement on instances -------------------------------------------------------------------

TEST(DisplacementRange, DoublesFromEightUpToTheCap) {
  struct Case {
    double scale, mid, range;
  };
  for (const Case& c : std::vector<Case>{{0, 0.5, 8}, {10, 0.5, 16}, {-10, 0.5, 16}, {3, 0.5, 8}, {10, 0, 32},
                                         {1e12, 0.5, 1048576}, {std::numeric_limits<double>::infinity(), 0.5, 1048576}})
    EXPECT_EQ(disp_range(c.scale, c.mid), c.range) << c.scale << " " << c.mid;
}

struct InstanceFixture : GraphMatFixture {
  Ref<unreal::Material> gltf_parent;
  Ref<unreal::MaterialInstanceConstant> mi;
  InstanceFixture() {
    unreal::add_interchange_gltf_content();
    gltf_parent = ed.create_asset<unreal::Material>("/InterchangeAssets/gltf/M_GLTF_Opaque");
    mi = ed.create_asset<unreal::MaterialInstanceConstant>(MAT_ROOT + "/Rock/MI_Rock");
    mi->parent = gltf_parent;
  }
  double scalar(const std::string& name) const {
    for (const auto& v : mi->scalar_parameter_values)
      if (v.parameter_info.name == name) return v.parameter_value;
    return -999;
  }
};

TEST_F(InstanceFixture, DisplacementMovesTheInstanceOntoTheParentAndBack) {
  const Json disp = {{"file", height_file("h.png")}, {"name", "Rock_H"}, {"xf", {0.1, 0.2, 2.0, 3.0}}, {"rot", 0.5},
                     {"uv", 1}, {"scale", 10}, {"midlevel", 0.5}};
  auto out = _apply_displacement(mi, disp, "Rock", false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->get_path_name(), MAT_ROOT + "/Rock/Displacement/Rock_H.Rock_H");
  EXPECT_TRUE(_on_disp_master(mi));
  EXPECT_EQ(mi->metadata.at("TremselParent"), gltf_parent->get_path_name());
  EXPECT_EQ(mi->texture_parameter_values.at(0).parameter_value, out[0]);
  EXPECT_EQ(mi->vector_parameter_values.at(0).parameter_value, (unreal::LinearColor{0.1, 0.2, 2.0, 3.0}));
  EXPECT_EQ(scalar("DisplacementTexture_Rotation"), 0.5);
  EXPECT_EQ(scalar("DisplacementTexture_TexCoord"), 1.0);
  EXPECT_EQ(scalar("DisplacementRange"), 16.0);
  EXPECT_TRUE(mi->base_property_overrides.override_displacement_scaling);
  EXPECT_EQ(mi->base_property_overrides.displacement_scaling, (unreal::DisplacementScaling{16.0, 0.5}));
  EXPECT_EQ(mi->updates, 1);
  EXPECT_FALSE(mi->dirty);  // saved

  // Again on the parent: the former parent stays recorded.
  _apply_displacement(mi, disp, "Rock", false);
  EXPECT_EQ(mi->metadata.at("TremselParent"), gltf_parent->get_path_name());

  // Live edits: scale alone takes mid-level 0.5; without a scale nothing changes.
  _disp_params(mi, {{"DisplacementScale", 3}});
  EXPECT_EQ(scalar("DisplacementRange"), 8.0);
  EXPECT_FALSE(mi->base_property_overrides.override_displacement_scaling);
  _disp_params(mi, {{"DisplacementMidlevel", 0.0}});
  EXPECT_EQ(scalar("DisplacementMidlevel"), 0.5);

  // Removal restores the parent and drops the height texture.
  EXPECT_TRUE(_apply_displacement(mi, nullptr, "Rock", false).empty());
  EXPECT_EQ(mi->parent, Ref<unreal::MaterialInterface>(gltf_parent));
  EXPECT_TRUE(mi->texture_parameter_values.empty());
  EXPECT_FALSE(mi->base_property_overrides.override_displacement_scaling);
  _disp_params(mi, {{"DisplacementScale", 10}});  // off the parent: ignored
  EXPECT_EQ(scalar("DisplacementScale"), 3.0);
}

TEST_F(InstanceFixture, InstancesWithoutParentsAndRequestsWithoutDisplacement) {
  // Nothing to remove: no write, no save, no clean-up.
  const int updates = mi->updates;
  EXPECT_TRUE(_apply_displacement(mi, Json::object(), "Rock", true).empty());
  EXPECT_EQ(mi->updates, updates);
  EXPECT_TRUE(state().trash.empty());
  // A material rather than an instance is left alone.
  EXPECT_TRUE(_apply_displacement(gltf_parent, {{"file", height_file("h.png")}}, "Rock", true).empty());

  mi->parent = nullptr;
  _apply_displacement(mi, {{"file", height_file("h.png")}, {"xf", Json::array()}}, "Rock", false);
  EXPECT_EQ(mi->metadata.at("TremselParent"), "");
  EXPECT_EQ(mi->vector_parameter_values.at(0).parameter_value, (unreal::LinearColor{0, 0, 1, 1}));
  EXPECT_EQ(scalar("DisplacementRange"), 8.0);
  // The old height map in the folder goes to the clean-up; the one in use stays.
  ed.create_asset<unreal::Texture2D>(MAT_ROOT + "/Rock/Displacement/Old");
  _apply_displacement(mi, {{"file", height_file("h.png")}}, "Rock", true);
  EXPECT_EQ(state().trash.size(), 1u);
  EXPECT_TRUE(state().trash.count(MAT_ROOT + "/Rock/Displacement/Old"));
  _apply_displacement(mi, nullptr, "Rock", false);
  EXPECT_EQ(mi->parent->get_path_name(), std::string(GLTF_PARENT_SUBSTRATE));
}

TEST_F(InstanceFixture, OverrideToleranceAndBadValues) {
  mi->base_property_overrides = {true, {16.0005, 0.5}};
  _disp_override(mi, 16.0);
  EXPECT_EQ(mi->base_property_overrides.displacement_scaling.magnitude, 16.0005);
  mi->base_property_overrides = {true, {16.01, 0.5}};
  _disp_override(mi, 16.0);
  EXPECT_EQ(mi->base_property_overrides.displacement_scaling.magnitude, 16.0);

  // A file is required; a value that is not a number fails the request before the instance is saved.
  EXPECT_THROW(_apply_displacement(mi, {{"name", "x"}}, "Rock", false), corvane::Error);
  EXPECT_EQ(mi->parent, Ref<unreal::MaterialInterface>(gltf_parent));
  EXPECT_THROW(_apply_displacement(mi, {{"file", height_file("h.png")}, {"scale", nullptr}}, "Rock", false), corvane::Error);
  EXPECT_EQ(mi->updates, 0);
}

}  // namespace
