#pragma once
// Reading mesh files into plain geometry (headless importers): what a file holds, in the editor's
// units (centimetres, Z up). Both readers raise EditorError saying why for a file they cannot read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "headless/mesh_data.hpp"

namespace unreal {

struct ReadMesh {
  std::string name;
  MeshLod lod;                    // sections index into `materials` of the file
  std::vector<std::string> bones; // the joints that skin it; empty for a rigid mesh
};

// An animation clip of the file.
struct ReadAnim {
  std::string name;
  double length = 0.0;  // seconds
  int tracks = 0;       // animated nodes
};

// An image of a glTF file, decoded (no pixels when it could not be read or decoded). Image entries
// that name the same file or buffer bytes share one decode.
struct ReadImage {
  std::string name;  // gltf_image_name
  int width = 0, height = 0;
  std::shared_ptr<std::vector<std::uint8_t>> rgba;  // 8-bit RGBA, rows top to bottom
  std::string why;  // without pixels: why it was not decoded (damaged, too large, past the budget)
};

// What a glTF material asks of the importer: alpha mode, sidedness and its textures as
// (texture parameter, index into `images`).
struct ReadMaterialInfo {
  std::string alpha_mode = "OPAQUE";
  bool double_sided = false;
  std::vector<std::pair<std::string, int>> textures;
};

struct ReadFile {
  std::vector<ReadMesh> meshes;
  std::vector<std::string> materials;  // material names, in the file's order
  std::vector<ReadMaterialInfo> material_info;  // glTF only: beside `materials`
  std::vector<ReadImage> images;                // glTF only, in the file's order
  std::vector<ReadAnim> animations;
  // The name the file system gives the file read: what the assets made of it record as their source.
  std::string source;
};

// The most vertices and triangle corners one imported file may expand to, over all its meshes. A
// file's size does not bound them: many nodes may show the same mesh, and each is read out whole.
inline constexpr std::size_t MAX_IMPORT_VERTICES = std::size_t{1} << 24;
inline constexpr std::size_t MAX_IMPORT_INDICES = std::size_t{3} << 25;
// An FBX file may nest its records no deeper than this (files nest five or six levels) and hold no
// more models (objects, bones) than this: the reader's tree and its walks stay small.
inline constexpr int MAX_FBX_NESTING = 64;
inline constexpr std::size_t MAX_FBX_MODELS = 4096;
// What an FBX file is refused with when its polygon of `corners` corners cannot be cut into
// triangles within the work its file has left (fill_polygon): every polygon whose outline is simple
// in its plane brings the work of its cut, so only one that crosses or touches itself there runs out.
inline std::string fbx_fill_refused(std::size_t corners) {
  return "a polygon of " + std::to_string(corners) + " corners crosses or touches itself too often to be cut into triangles";
}
// The bones the skinned meshes of one FBX file name, all together: models that share a skinned
// geometry each name its bones again (a rig of 256 bones on a thousand models is 256,000).
inline constexpr std::size_t MAX_FBX_BONES = std::size_t{1} << 18;
// The steps of finding what an FBX file's animation stacks animate, all together (a model found
// through a layer, a layer's model counted for a stack): stacks that share layers, and curve nodes
// linked to many models, would otherwise multiply.
inline constexpr std::size_t MAX_FBX_ANIMATION_STEPS = std::size_t{1} << 22;
// The most records and properties one FBX file may hold: the reader keeps them (some 50 bytes
// each); a Blender scene holds a few dozen for each object.
inline constexpr std::uint64_t MAX_FBX_ITEMS = std::uint64_t{1} << 22;
// The FBX caps are what a genuine file at the import's own caps holds, checked against each array's
// claim before anything is allocated or inflated for it; the reader only checks the arrays and
// keeps their place, and the mesh builder decodes those it uses, each held first to what the mesh's
// own counts allow it (its vertices, corners, polygons), into buffers of that size. Deflate data
// cannot hold more than about 1032 times its size, so a larger claim is refused by its bytes; index
// data does deflate about 1000:1, so within that a small file can claim honest arrays up to these
// caps (bench/import_hostile).
// The most polygon corners (values of PolygonVertexIndex arrays) of one FBX file: a mesh of
// triangles at MAX_IMPORT_INDICES has that many.
inline constexpr std::uint64_t MAX_FBX_CORNERS = MAX_IMPORT_INDICES;
// The most values (coordinates, indices, flags) the arrays of one FBX file may hold together, and
// the bytes they take. A Blender mesh has about 22 values a triangle with normals and a UV layer,
// about 40 with tangents and binormals, most of them doubles: 1.34 billion values, some 9.4 GB, at
// the import's 33.5 million triangles.
inline constexpr std::uint64_t MAX_FBX_ELEMENTS = std::uint64_t{3} << 29;
inline constexpr std::uint64_t MAX_FBX_ARRAY_BYTES = std::uint64_t{12} << 30;
// The caps alone let a file of a few megabytes claim gigabytes: deflate holds zeros at about 1000:1.
// So the arrays the import decodes may claim together (each the larger of its stored and its decoded
// size) no more than FBX_CLAIM_BASE plus FBX_CLAIM_PER_FILE_BYTE times the file's size, checked as the
// file is read. Blender's densest honest files, flat planes whose every normal is the same, claim
// about 11 times their size (bench/fbx_claim_ratio.py); small files claim less than their size.
inline constexpr std::uint64_t FBX_CLAIM_BASE = std::uint64_t{256} << 20;
inline constexpr std::uint64_t FBX_CLAIM_PER_FILE_BYTE = 64;

// A large file's data is written into memory never touched before: its first touch costs a page
// fault per 4 KiB page, and for tens of megabytes those faults cost more than the reading and
// converting. The whole 2 MiB pages inside [begin, begin + bytes) are offered to the system as huge
// pages, a few dozen faults instead of thousands. Only a hint: where the system has no huge pages,
// or the memory was touched already, nothing changes.
inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
void offer_huge_pages(const void* begin, std::size_t bytes);

// A node's placement as both readers compose it: a 4x4 matrix, column-major (row r, column c at
// [c * 4 + r], as glTF stores it); mat4_mul(a, b) applies b first.
using Mat4 = std::array<double, 16>;
Mat4 mat4_identity();
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// The matrix that turns normals as the 3x3 matrix `m` (row-major) turns points: its inverse
// transpose, up to a positive factor, so normals must be normalised after it. Under a non-uniform
// scale a normal turned by `m` itself would lean off its face. Built from the cofactors, so a matrix
// that flattens an axis divides by nothing; the factor is |det|, so under a mirroring matrix
// (det < 0) normals stay on the side that the turned-round triangles face.
std::array<double, 9> normal_matrix(const std::array<double, 9>& m);

// Both readers treat the file as hostile: every index, count, stride and byte range is checked
// before use, node trees are walked without recursion, and whatever reading the file raises (the
// glTF parsing library, our own FBX reader) becomes an EditorError naming the file.

// The name the image of a glTF file at `index` goes by, from its "name" and "uri": its name, else its
// file's name without extension, else "Image_<index>".
std::string gltf_image_name(const std::string& name, const std::string& uri, std::size_t index);

// A .glb or .gltf file; glTF's metres, Y up become centimetres, Z up: (x, y, z) = (x, z, y) * 100.
// Files the document refers to (buffers, images) are read only from the glTF file's own folder and
// below it; an image that cannot be read or decoded is left empty, a buffer fails the read.
ReadFile read_gltf_file(const std::string& path);
// An .fbx file; node transforms applied, scaled to centimetres by the file's unit and turned into
// the editor's frame by the file's whole axis system (up, front and across axes with their signs).
// A file that cannot be read as FBX 7 (empty, no FBX, cut short, another version, a damaged array)
// is refused with the reason, never read as an empty scene.
ReadFile read_fbx_file(const std::string& path);
// A mesh file by its extension (".fbx", else glTF), through the checks every mesh read from a file
// must pass before an asset is built from it: a vertex position that is no finite number is refused.
ReadFile read_mesh_file(const std::string& path);

}  // namespace unreal
