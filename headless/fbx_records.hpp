#pragma once
// An FBX file, binary or text, as a tree of records, read with every claim of the file checked before anything
// is allocated for it: records must lie inside their parents, arrays must be backed by the bytes
// they claim and stay within the caps (fbx_caps()). Arrays that a mesh is built from are decoded
// once, straight into the typed buffer of their record; every other array is only checked.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace unreal {

// One property of a record: a number (integer properties keep every bit in `i`), or a string.
struct FbxProp {
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  bool is_string = false;
};

struct FbxRecord {
  std::string name;
  std::vector<FbxProp> props;
  std::vector<FbxRecord> children;
  // The record's array, decoded when a mesh is built from it (points in `reals`, normals and UVs
  // in `floats`, indices in `ints`); `array_values` counts its values whether decoded or not.
  std::vector<double> reals;
  std::vector<float> floats;
  std::vector<std::int32_t> ints;
  std::uint64_t array_values = 0;

  // The first child of that name, or null.
  const FbxRecord* child(std::string_view child_name) const;
};

// What one FBX file may hold, checked against its claims before anything is allocated for them.
struct FbxCaps {
  std::uint64_t corners;      // polygon corners (values of PolygonVertexIndex arrays)
  std::uint64_t values;       // values of all arrays together
  std::uint64_t array_bytes;  // bytes those values take
};
// The caps every FBX read is held to: MAX_FBX_CORNERS, MAX_FBX_ELEMENTS and MAX_FBX_ARRAY_BYTES
// unless lowered (tests reach them with small files that way).
FbxCaps& fbx_caps();

// The records of a binary FBX file (`size` bytes, open in `f`) as the children of the returned root.
// Records whose name `pass_over` picks are left out whole, unread: their arrays are neither checked
// nor decoded. Raises EditorError saying what is wrong with the file.
FbxRecord read_binary_fbx(std::ifstream& f, std::uint64_t size,
                          const std::function<bool(std::string_view name)>& pass_over = nullptr);

// The files a binary FBX names for its textures (the RelativeFilename of its Video and Texture
// records), read without its geometry. Raises EditorError when it cannot be read.
std::vector<std::string> fbx_texture_files(const std::string& path);

// The records of a text FBX file, held to the same caps.
FbxRecord read_text_fbx(std::ifstream& f, std::uint64_t size);

}  // namespace unreal
