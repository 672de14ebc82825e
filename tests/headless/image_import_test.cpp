// Image files imported as textures: PNG and JPEG files, and the images of glTF files that the mesh
// importer files as textures beside their materials.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "headless/asset_query.hpp"
#include "headless/editor.hpp"
#include "headless/import_task.hpp"
#include "headless/materials.hpp"
#include "headless/packages.hpp"
#include "headless/png_write.hpp"
#include "headless/textures.hpp"
#include "png_damage.hpp"

namespace fs = std::filesystem;
using namespace unreal;

namespace {

// Each test gets a fresh editor and its own temporary folder, named by process id and test name,
// so tests and parallel runs never share files. Input files go under `files`, and the project goes
// under `Proj`.
struct ImageImportFixture : ::testing::Test {
  Editor ed;
  fs::path dir;
  ImageImportFixture() {
    dir = fs::temp_directory_path() / ("corvane_image_import_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // This clears anything left by an earlier run that had the same process id and test name.
    fs::remove_all(dir);
    fs::create_directories(dir / "files");
    ed.project.dir = dir / "Proj";
  }
  ~ImageImportFixture() override { fs::remove_all(dir); }

  // A w x h JPEG of one colour.
  fs::path jpeg(const std::string& name, int w, int h, unsigned char r) {
    // The buffer holds w x h RGB bytes with only red set: for 5 x 3 that is 45 bytes, with red at
    // 0, 3, …, 42.
    std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 3));
    for (std::size_t i = 0; i < px.size(); i += 3) px[i] = r;
    const fs::path p = dir / "files" / name;
    EXPECT_TRUE(stbi_write_jpg(p.string().c_str(), w, h, 3, px.data(), 95));
    return p;
  }
  // Each import replaces any existing asset and saves it. The task is returned so that callers can
  // read `imported_object_paths`. With `name` empty, the asset takes the file's stem (see
  // "Rust.JPG", which becomes "Rust").
  std::shared_ptr<AssetImportTask> import(const fs::path& file, const std::string& dest, const std::string& name = "") {
    auto t = std::make_shared<AssetImportTask>();
    t->filename = file.string();
    t->destination_path = dest;
    t->destination_name = name;
    t->replace_existing = true;
    t->save = true;
    AssetToolsHelpers::get_asset_tools().import_asset_tasks({t});
    return t;
  }
};

TEST_F(ImageImportFixture, JpegFilesDecodeAndReimportKeepsTheObject) {
  // The upper-case ".JPG" extension still imports. The object path is the package path, a dot,
  // then the asset name.
  auto t = import(jpeg("Rust.JPG", 5, 3, 250), "/Game/T");
  ASSERT_EQ(t->imported_object_paths, std::vector<std::string>{"/Game/T/Rust.Rust"});
  auto tex = load_asset("/Game/T/Rust").cast<Texture2D>();
  EXPECT_EQ(tex->width, 5);
  EXPECT_EQ(tex->height, 3);
  // JPEG is lossy, so red is only within 3 of 250. The file has no alpha, so alpha comes back as
  // 255.
  EXPECT_NEAR(tex->rgba[0], 250, 3);
  EXPECT_EQ(tex->rgba[3], 255);
  // `srgb` is cleared here only to show that the reimport sets it up again.
  tex->srgb = false;
  import(jpeg("Rust.JPG", 2, 2, 10), "/Game/T");
  // With `replace_existing`, the reimport updates the same object in place: it is the same
  // reference, now 2 pixels wide.
  EXPECT_EQ(load_asset("/Game/T/Rust").cast<Texture2D>(), tex);
  EXPECT_EQ(tex->width, 2);
  EXPECT_TRUE(tex->srgb);  // set up again as a new import would; callers restore what they keep

  // Bytes that are no image import nothing.
  std::ofstream(dir / "files" / "fake.jpg") << "not a jpeg";
  // A file that does not decode is not an error here. It just reports no imported paths.
  EXPECT_TRUE(import(dir / "files" / "fake.jpg", "/Game/T")->imported_object_paths.empty());
}

TEST_F(ImageImportFixture, GltfImagesBecomeTexturesBoundToTheirMaterials) {
  add_interchange_gltf_content();
  jpeg("col.jpg", 4, 4, 200);
  jpeg("secret.jpg", 4, 4, 1);
  fs::create_directories(dir / "files" / "model");
  // `col.jpg` sits beside the glTF file. `secret.jpg` stays one folder up, reachable only through
  // "../secret.jpg".
  fs::copy_file(dir / "files" / "col.jpg", dir / "files" / "model" / "col.jpg");
  // There are three images: one beside the file, one outside its folder and one that does not
  // exist. `Paint` uses texture 0 as its base colour and texture 1 (the outside image) as its
  // normal.
  const std::string gltf = R"({"asset": {"version": "2.0"},
    "images": [{"uri": "col.jpg"}, {"uri": "../secret.jpg", "name": "Secret"}, {"uri": "nowhere.png"}],
    "textures": [{"source": 0}, {"source": 1}, {"source": 2}],
    "materials": [{"name": "Paint", "alphaMode": "MASK", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
                   "normalTexture": {"index": 1}}]})";
  std::ofstream(dir / "files" / "model" / "Crate.gltf") << gltf;
  auto t = import(dir / "files" / "model" / "Crate.gltf", "/Game/M");
  // Only `col` and `Paint` come out, textures before materials. The outside image and the missing
  // image yield no texture and do not stop the import.
  EXPECT_EQ(t->imported_object_paths,
            (std::vector<std::string>{"/Game/M/Crate/Textures/col.col", "/Game/M/Crate/Materials/Paint.Paint"}));
  auto tex = load_asset("/Game/M/Crate/Textures/col").cast<Texture2D>();
  ASSERT_FALSE(tex.expired());
  EXPECT_EQ(tex->width, 4);
  // `save` was set, so the texture's package file is on disk.
  EXPECT_TRUE(fs::exists(package_file_of(tex->get_path_name())));
  // The file outside the glTF file's folder was never read.
  EXPECT_FALSE(EditorAssetLibrary::does_asset_exist("/Game/M/Crate/Textures/Secret"));
  auto mi = load_asset("/Game/M/Crate/Materials/Paint").cast<MaterialInstanceConstant>();
  ASSERT_FALSE(mi.expired());
  // `alphaMode` "MASK" picks the masked default parent.
  EXPECT_EQ(mi->parent->get_name(), "MI_Default_Mask");
  // Only the base colour is bound, because the normal texture pointed at the image that was never
  // read.
  ASSERT_EQ(mi->texture_parameter_values.size(), 1u);
  EXPECT_EQ(mi->texture_parameter_values[0].parameter_info.name, "BaseColorTexture");
  EXPECT_EQ(mi->texture_parameter_values[0].parameter_value, Ref<Object>(tex));
  EXPECT_EQ(MaterialEditingLibrary::get_static_switch_parameter_names(mi).size(), 15u);
}

// Every PNG from outside passes one decoder: each chunk's CRC is checked, the file must reach
// IEND, and a size the header claims must fit the bytes behind it before pixels are allocated.
TEST(PngDecode, DamagedCutOrOverclaimingFilesAreRefused) {
  using corvane_test::png_chunk;
  // A 16 x 16 RGBA image is filled with 90 in every byte, so the good cases can compare exactly.
  const std::vector<std::uint8_t> px(16 * 16 * 4, 90);
  const auto bytes = encode_png(16, 16, 4, 8, px.data());
  const std::string good(bytes.begin(), bytes.end());
  // `idat` points at the IDAT chunk's 4-byte length, just before its type. `iend` points at the
  // last chunk, IEND, which is 12 bytes: length, type and CRC with no data.
  const std::size_t idat = good.find("IDAT") - 4, iend = good.size() - 12;
  const std::string text = png_chunk("tEXt", std::string("Note\0hi", 7));
  std::string huge = good;  // the IHDR of an 8000 x 8000 image over the 16 x 16 file's data
  const std::string ihdr = png_chunk("IHDR", std::string("\0\0\x1f\x40\0\0\x1f\x40\x08\x06\0\0\0", 13));
  // Offset 8 is just past the PNG signature, and a replacement IHDR of the same length keeps the
  // rest of the file in place.
  huge.replace(8, ihdr.size(), ihdr);
  struct Case {
    const char* what;
    std::string png;
    const char* why;  // nullptr: decodes
  } cases[] = {
      {"good", good, nullptr},
      {"text before and after the image", good.substr(0, idat) + text + good.substr(idat, iend - idat) + text + good.substr(iend), nullptr},
      {"no IEND", corvane_test::png_without_iend(good), "not a readable PNG"},
      {"cut inside the image data", good.substr(0, idat + 20), "not a readable PNG"},
      {"IDAT CRC", corvane_test::png_with_bad_crc(good, "IDAT"), "not a readable PNG"},
      {"ancillary CRC before the image", corvane_test::png_with_bad_crc(good.substr(0, idat) + text + good.substr(idat), "tEXt"), "not a readable PNG"},
      {"ancillary CRC after the image", corvane_test::png_with_bad_crc(good.substr(0, iend) + text + good.substr(iend), "tEXt"), "not a readable PNG"},
      {"IEND CRC", corvane_test::png_with_bad_crc(good, "IEND"), "not a readable PNG"},
      {"more pixels than its bytes hold", huge, "8000 x 8000 pixels in only"},
  };
  // A case must decode exactly when it names no reason. A refusal must name its reason and leave
  // no pixels, and a success must give back `px` byte for byte.
  for (const auto& c : cases) {
    DecodedImage img;
    std::string why;
    const bool ok = decode_image_bytes(reinterpret_cast<const std::uint8_t*>(c.png.data()), c.png.size(), img, why);
    EXPECT_EQ(ok, c.why == nullptr) << c.what << ": " << why;
    if (c.why) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
      EXPECT_TRUE(img.rgba.empty()) << c.what;
    } else {
      EXPECT_EQ(img.rgba, px) << c.what;
    }
  }
}

// Image entries naming one picture share one decode: entries of one name are one texture,
// reported once; an entry of another name gets its own texture of the same pixels; a picture
// that does not decode leaves every entry naming it without a texture.
TEST_F(ImageImportFixture, GltfImageEntriesNamingOnePictureShareItsDecode) {
  add_interchange_gltf_content();
  fs::create_directories(dir / "files" / "model");
  fs::copy_file(jpeg("col.jpg", 4, 2, 200), dir / "files" / "model" / "col.jpg");
  const std::vector<std::uint8_t> px(4, 9);
  const auto png = encode_png(1, 1, 4, 8, px.data());
  // The 1 x 1 PNG is cut before IEND, so it cannot decode.
  std::ofstream(dir / "files" / "model" / "bad.png", std::ios::binary)
      << corvane_test::png_without_iend(std::string(png.begin(), png.end()));
  std::string images, textures;
  // The 500 entries alternate between "col.jpg" and "sub/../col.jpg", both naming one picture.
  // Texture i uses image i.
  for (int i = 0; i < 500; ++i) {
    images += std::string(i ? "," : "") + (i % 2 ? R"({"uri": "sub/../col.jpg"})" : R"({"uri": "col.jpg"})");
    textures += std::string(i ? "," : "") + R"({"source": )" + std::to_string(i) + "}";
  }
  // Entry 500 names the same picture under the name "Other", and entries 501 and 502 both name the
  // PNG that will not decode.
  images += R"(,{"uri": "col.jpg", "name": "Other"},{"uri": "bad.png"},{"uri": "bad.png"})";
  textures += R"(,{"source": 500},{"source": 501},{"source": 502})";
  // Material A uses texture 499 (an odd entry, "sub/../col.jpg"), B uses 500 ("Other") and C uses
  // 502 (the PNG that will not decode).
  std::ofstream(dir / "files" / "model" / "Crate.gltf")
      << R"({"asset": {"version": "2.0"}, "images": [)" << images << R"(], "textures": [)" << textures
      << R"(], "materials": [{"name": "A", "pbrMetallicRoughness": {"baseColorTexture": {"index": 499}}},
                           {"name": "B", "pbrMetallicRoughness": {"baseColorTexture": {"index": 500}}},
                           {"name": "C", "pbrMetallicRoughness": {"baseColorTexture": {"index": 502}}}]})";
  auto t = import(dir / "files" / "model" / "Crate.gltf", "/Game/M");
  // The 500 entries give one `col` texture, "Other" gets its own texture, and the undecodable PNG
  // gives none, yet all three materials are made.
  EXPECT_EQ(t->imported_object_paths,
            (std::vector<std::string>{"/Game/M/Crate/Textures/col.col", "/Game/M/Crate/Textures/Other.Other",
                                      "/Game/M/Crate/Materials/A.A", "/Game/M/Crate/Materials/B.B",
                                      "/Game/M/Crate/Materials/C.C"}));
  auto col = load_asset("/Game/M/Crate/Textures/col").cast<Texture2D>();
  auto other = load_asset("/Game/M/Crate/Textures/Other").cast<Texture2D>();
  ASSERT_FALSE(col.expired());
  ASSERT_FALSE(other.expired());
  // The picture was imported once, although 500 entries name it.
  EXPECT_EQ(col->imports, 1);
  EXPECT_EQ(other->width, 4);
  EXPECT_EQ(other->rgba, col->rgba);
  // C expects no texture, because its picture did not decode.
  const std::pair<const char*, Ref<Object>> bound[] = {{"A", Ref<Object>(col)}, {"B", Ref<Object>(other)}, {"C", Ref<Object>()}};
  for (const auto& [mat, tex] : bound) {
    auto mi = load_asset(std::string("/Game/M/Crate/Materials/") + mat).cast<MaterialInstanceConstant>();
    ASSERT_FALSE(mi.expired()) << mat;
    if (tex.is_none()) {
      EXPECT_TRUE(mi->texture_parameter_values.empty()) << mat;
    } else {
      ASSERT_EQ(mi->texture_parameter_values.size(), 1u) << mat;
      EXPECT_EQ(mi->texture_parameter_values[0].parameter_value, tex) << mat;
    }
  }
}

}  // namespace
