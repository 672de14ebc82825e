#pragma once
// An FBX file, binary or text, as a tree of records, read with every claim of the file checked before
// anything is allocated for it: records must lie inside their parents, arrays must be backed by the
// bytes they claim, a deflated array may claim no more than deflate can hold, and all of them stay
// within the caps (fbx_caps()). Nothing is inflated or decoded while the records are read: each
// array keeps its place in the file, and is decoded on demand, by whoever builds from it, into a
// buffer of the type it needs, after its claim is held to what that caller allows it.
//
// The tree is compact: records, properties and arrays each live in one vector of the file, and
// names and strings in one arena; records, properties and strings stay where they are for the
// file's life.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "headless/mesh_read.hpp"

namespace unreal {

// One property of a record: a number (integer properties keep every bit in `i`, `d` holds the same
// number), or a string (its bytes held by the file).
struct FbxProp {
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;
  bool is_string = false;
};

// The properties of one record, in the file's order.
struct FbxProps {
  const FbxProp* first = nullptr;
  std::uint32_t n = 0;

  std::size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const FbxProp& operator[](std::size_t k) const { return first[k]; }
  const FbxProp* begin() const { return first; }
  const FbxProp* end() const { return first + n; }
};

struct FbxRecord;

// The children of one record, in the file's order, each reached from the one before it.
struct FbxChildren {
  const FbxRecord* first = nullptr;

  class iterator {
   public:
    explicit iterator(const FbxRecord* r) : r_(r) {}
    const FbxRecord& operator*() const { return *r_; }
    const FbxRecord* operator->() const { return r_; }
    iterator& operator++();
    bool operator==(const iterator& o) const { return r_ == o.r_; }
    bool operator!=(const iterator& o) const { return r_ != o.r_; }

   private:
    const FbxRecord* r_;
  };
  iterator begin() const { return iterator(first); }
  iterator end() const { return iterator(nullptr); }
  bool empty() const { return first == nullptr; }
};

class FbxFile;

// Values decoded from an array, in memory of their own. An array stored in a wider type than it is
// read as (doubles read as floats) is inflated whole into memory of its stored size, narrowed where it
// lies and that memory's tail given back, so that no second buffer of its size is ever made.
template <class T>
class FbxBuffer {
 public:
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T& operator[](std::size_t k) const { return p_.get()[k]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + n_; }

 private:
  friend struct FbxDecoder;
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> p_;
  std::size_t n_ = 0;
};

// The buffer types an array decodes into.
enum class FbxValues { Reals, Floats, Ints };

// Where a record's array is and what it claims: `count` values of `type` ('d', 'f', 'l', 'i', 'b',
// 'c'), stored in a binary file as `packed` bytes at `at` (`encoding` 0: raw, 1: deflated); in a
// text file, the values of the arrays the import reads are held from `at` in the file's own list
// (`packed` is 0), and other arrays are only counted.
struct FbxArray {
  const FbxFile* file = nullptr;
  std::uint64_t at = 0;
  std::uint32_t packed = 0;
  std::uint32_t count = 0;
  char type = 'd';
  std::uint8_t encoding = 0;
  bool held = true;  // text: whether its values are held
};

struct FbxRecord {
  std::string_view name;
  FbxProps props;
  FbxChildren children;
  const FbxArray* array = nullptr;  // its array, if it has one
  std::uint32_t next = 0;           // how many records on its next sibling is (0: it is the last)

  // The first child of that name, or null.
  const FbxRecord* child(std::string_view child_name) const;

  // How many values its array claims (0 without one): nothing is decoded for it.
  std::uint64_t values() const;

  // Its array's values decoded (inflated, checked and converted) into a new buffer of that type,
  // at most `most` of them: a larger claim is refused before anything is inflated or allocated.
  // Empty without an array. Raises EditorError saying what is wrong with the array: its claim,
  // its compressed data (cut short, holding more or less than it claims, broken, failing its
  // checksum), an index that is no 32-bit integer. floats() reads a double past a float's range as
  // NaN, as a stored NaN is read, never as an infinity.
  FbxBuffer<double> reals(std::uint64_t most) const;
  FbxBuffer<float> floats(std::uint64_t most) const;
  FbxBuffer<std::int32_t> ints(std::uint64_t most) const;

  // The first `n` values of its array (all of them when it holds fewer) as ints, checked as ints()
  // checks them, nothing past them inflated. Raises EditorError as ints() would.
  std::vector<std::int32_t> leading_ints(std::size_t n) const;

  // Starts decoding its array as `kind` (held to `most`, as reals, floats or ints would) on a thread
  // of its own: the next call of that kind on this record takes what it made, or its error, waiting
  // for it. A mesh builder starts the arrays of a geometry that do not wait on each other at once,
  // so that they inflate side by side; they touch nothing but their own buffers.
  void decode_ahead(FbxValues kind, std::uint64_t most) const;
};

// A read file: its records below root(), and what decoding their arrays needs (the open file of a
// binary FBX, the held values of a text one). It stays where it is made.
class FbxFile {
 public:
  FbxFile() = default;
  FbxFile(const FbxFile&) = delete;
  FbxFile& operator=(const FbxFile&) = delete;
  ~FbxFile();

  const FbxRecord& root() const { return records_.front(); }
  // The file's FBX version (7400 for 7.4).
  std::uint32_t version() const { return version_; }
  // The name the file system gave the open file: what an imported asset records as its source.
  const std::string& source() const { return source_; }

 private:
  friend struct FbxBuilder;
  friend struct FbxDecoder;
  friend std::unique_ptr<const FbxFile> read_fbx_records(const std::string&, const std::function<bool(std::string_view)>&);
  int fd_ = -1;  // binary: the open file, read again for the arrays
  std::string source_;
  std::uint32_t version_ = 0;
  std::vector<FbxRecord> records_;
  std::vector<FbxProp> props_;
  std::vector<FbxArray> arrays_;
  std::vector<std::unique_ptr<char[]>> arena_;
  std::size_t arena_left_ = 0;
  std::vector<double> text_values_;
  // Arrays being decoded ahead, by record; waited for before the file goes.
  struct Decoded {
    FbxBuffer<double> reals;
    FbxBuffer<float> floats;
    FbxBuffer<std::int32_t> ints;
  };
  struct Ahead {
    FbxValues kind;
    std::future<Decoded> result;
  };
  mutable std::mutex ahead_mutex_;
  mutable std::unordered_map<const FbxRecord*, Ahead> ahead_;
};

// What one FBX file may hold, checked against its claims before anything is allocated for them.
struct FbxCaps {
  std::uint64_t corners;      // polygon corners (values of PolygonVertexIndex arrays)
  std::uint64_t values;       // values of all arrays together
  std::uint64_t array_bytes;  // bytes those values take
  // The bytes the arrays the import decodes may claim together (each the larger of its stored and
  // its decoded size): `claim_base` plus `claim_per_file_byte` for every byte of the file.
  std::uint64_t claim_base = FBX_CLAIM_BASE;
  std::uint64_t claim_per_file_byte = FBX_CLAIM_PER_FILE_BYTE;
};
// The caps every FBX read is held to: MAX_FBX_CORNERS, MAX_FBX_ELEMENTS, MAX_FBX_ARRAY_BYTES and
// the claim bound unless changed (tests reach them with small files that way).
FbxCaps& fbx_caps();

// The records of the FBX file at `path`, binary or text (opened once, no link followed, never
// waiting on a pipe). Records whose name `pass_over` picks are left out whole, unread (binary files
// only). Raises EditorError saying why the file cannot be read as FBX: empty, no FBX, cut short,
// of a version this reader does not read (it reads FBX 7), or breaking a rule or a cap.
std::unique_ptr<const FbxFile> read_fbx_records(const std::string& path,
                                                const std::function<bool(std::string_view name)>& pass_over = nullptr);

// The files an FBX of this editor's own exporter names for its textures (the RelativeFilename of its
// Video and Texture records), read without its geometry and inflating nothing. Raises EditorError
// when it cannot be read, or no longer looks like the exporter's own.
std::vector<std::string> fbx_texture_files(const std::string& path);

// Bytes inflated from FBX arrays by this process so far (tests look at what a read inflated).
std::uint64_t fbx_bytes_inflated();

}  // namespace unreal
