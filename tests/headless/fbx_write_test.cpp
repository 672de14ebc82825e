// The binary FBX writer: files that assimp reads back whole (geometry, slots, material values and
// texture files) and that the editor's own FBX reader brings back in centimetres, Z up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "headless/fbx_write.hpp"
#include "headless/mesh_read.hpp"

namespace fs = std::filesystem;
using namespace unreal;

namespace {

// A quad (two triangles) in the plane z = `z`, 200 x 100 cm from the origin, with normals and UVs.
aiMesh* quad(unsigned material, float z) {
  auto* m = new aiMesh();
  m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  m->mMaterialIndex = material;
  m->mNumVertices = 4;
  m->mVertices = new aiVector3D[4]{{0, 0, z}, {200, 0, z}, {200, 100, z}, {0, 100, z}};
  m->mNormals = new aiVector3D[4]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m->mTextureCoords[0] = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m->mNumUVComponents[0] = 2;
  m->mNumFaces = 2;
  m->mFaces = new aiFace[2];
  for (unsigned f = 0; f < 2; ++f) {
    m->mFaces[f].mNumIndices = 3;
    m->mFaces[f].mIndices = f == 0 ? new unsigned[3]{0, 1, 2} : new unsigned[3]{0, 2, 3};
  }
  return m;
}

// Two slots: "Paint" holds a base colour, metallic, roughness and a base colour texture beside
// the file; "Glass" an opacity and an emissive colour. One node "Crate" (moved 10 cm up by its
// parent) holds a quad of each slot.
std::unique_ptr<aiScene> crate_scene() {
  auto s = std::make_unique<aiScene>();
  s->mNumMaterials = 2;
  s->mMaterials = new aiMaterial*[2];
  for (unsigned i = 0; i < 2; ++i) {
    s->mMaterials[i] = new aiMaterial();
    aiString name(i == 0 ? "Paint" : "Glass");
    s->mMaterials[i]->AddProperty(&name, AI_MATKEY_NAME);
  }
  aiColor4D red(0.8f, 0.1f, 0.1f, 1);
  float metallic = 0.75f, roughness = 0.25f, opacity = 0.5f;
  aiColor3D green(0, 1, 0);
  aiString texture("textures/Paint_BaseColor.png");
  s->mMaterials[0]->AddProperty(&red, 1, AI_MATKEY_BASE_COLOR);
  s->mMaterials[0]->AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
  s->mMaterials[0]->AddProperty(&roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
  s->mMaterials[0]->AddProperty(&texture, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
  s->mMaterials[1]->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  s->mMaterials[1]->AddProperty(&green, 1, AI_MATKEY_COLOR_EMISSIVE);
  s->mNumMeshes = 2;
  s->mMeshes = new aiMesh*[2]{quad(0, 0), quad(1, 50)};
  s->mRootNode = new aiNode("RootNode");
  s->mRootNode->mTransformation = aiMatrix4x4::Translation(aiVector3D(0, 0, 10), s->mRootNode->mTransformation);
  auto* node = new aiNode("Crate");
  node->mParent = s->mRootNode;
  node->mNumMeshes = 2;
  node->mMeshes = new unsigned[2]{0, 1};
  s->mRootNode->mNumChildren = 1;
  s->mRootNode->mChildren = new aiNode*[1]{node};
  return s;
}

struct FbxWriteTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("corvane_fbx_write_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FbxWriteTest() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~FbxWriteTest() override { fs::remove_all(dir); }
};

TEST_F(FbxWriteTest, ABinaryFileThatReadsBackWhole) {
  const std::string f = (dir / "crate.fbx").string();
  write_fbx(*crate_scene(), f);

  std::ifstream in(f, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 27), std::string("Kaydara FBX Binary  \0\x1a\0\x4c\x1d\0\0", 27));  // version 7500
  EXPECT_EQ(bytes.size() % 16, 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 16), "\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b");
  EXPECT_FALSE(fs::exists(f + ".part"));

  Assimp::Importer imp;
  const aiScene* s = imp.ReadFile(f, aiProcess_ValidateDataStructure);
  ASSERT_TRUE(s) << imp.GetErrorString();
  ASSERT_EQ(s->mNumMeshes, 2u);
  for (unsigned i = 0; i < 2; ++i) {
    const aiMesh& m = *s->mMeshes[i];
    EXPECT_EQ(m.mNumFaces, 2u);
    EXPECT_TRUE(m.mNormals && m.mTextureCoords[0]);
    EXPECT_EQ(std::string(s->mMaterials[m.mMaterialIndex]->GetName().C_Str()), i == 0 ? "Paint" : "Glass");
  }
  const aiMaterial& paint = *s->mMaterials[s->mMeshes[0]->mMaterialIndex];
  const aiMaterial& glass = *s->mMaterials[s->mMeshes[1]->mMaterialIndex];
  aiColor3D diffuse, emissive;
  float opacity = 0;
  aiString texture;
  EXPECT_EQ(paint.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
  EXPECT_EQ(diffuse, aiColor3D(0.8f, 0.1f, 0.1f));
  EXPECT_EQ(paint.GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
  EXPECT_STREQ(texture.C_Str(), "textures/Paint_BaseColor.png");
  EXPECT_EQ(glass.Get(AI_MATKEY_OPACITY, opacity), AI_SUCCESS);
  EXPECT_FLOAT_EQ(opacity, 0.5f);
  EXPECT_EQ(glass.Get(AI_MATKEY_COLOR_EMISSIVE, emissive), AI_SUCCESS);
  EXPECT_EQ(emissive, aiColor3D(0, 1, 0));

  // The editor's reader: one mesh of two sections, the parent's move baked in, back in centimetres
  // with Z up and Y mirrored into the editor's left-handed frame (the file itself is in metres).
  const ReadFile r = read_fbx_file(f);
  ASSERT_EQ(r.meshes.size(), 1u);
  EXPECT_EQ(r.meshes[0].name, "Crate");
  EXPECT_EQ(r.meshes[0].lod.sections.size(), 2u);
  EXPECT_EQ(r.materials, (std::vector<std::string>{"Paint", "Glass"}));
  const Box b = r.meshes[0].lod.bounds();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.min[i], (Vector{0, -100, 10})[i], 1e-3) << i;
    EXPECT_NEAR(b.max[i], (Vector{200, 0, 60})[i], 1e-3) << i;
  }
}

TEST_F(FbxWriteTest, AScenePastWhatFbxHoldsOrAnUnwritablePathFailsAndLeavesNoFile) {
  struct Case {
    const char* what;
    void (*spoil)(aiScene&);
    bool unwritable;
  };
  const Case cases[] = {
      {"an index past the vertices", [](aiScene& s) { s.mMeshes[1]->mFaces[1].mIndices[2] = 4; }, false},
      {"a slot past the materials", [](aiScene& s) { s.mMeshes[0]->mMaterialIndex = 2; }, false},
      {"a node naming no mesh", [](aiScene& s) { s.mRootNode->mChildren[0]->mMeshes[1] = 7; }, false},
      {"a folder that does not exist", [](aiScene&) {}, true},
  };
  for (const Case& c : cases) {
    auto s = crate_scene();
    c.spoil(*s);
    const fs::path f = c.unwritable ? dir / "missing" / "crate.fbx" : dir / "crate.fbx";
    EXPECT_THROW(write_fbx(*s, f.string()), EditorError) << c.what;
    EXPECT_FALSE(fs::exists(f)) << c.what;
    EXPECT_FALSE(fs::exists(f.string() + ".part")) << c.what;
  }
}

}  // namespace
