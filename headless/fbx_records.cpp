#include "headless/fbx_records.hpp"

#include <algorithm>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>

#include <zlib.h>

#include "headless/import_open.hpp"
#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {

static_assert(std::endian::native == std::endian::little, "FBX is little-endian; arrays are decoded in place");

const FbxRecord* FbxRecord::child(std::string_view child_name) const {
  for (const FbxRecord& c : children)
    if (c.name == child_name) return &c;
  return nullptr;
}

FbxCaps& fbx_caps() {
  static FbxCaps caps{MAX_FBX_CORNERS, MAX_FBX_ELEMENTS, MAX_FBX_ARRAY_BYTES};
  return caps;
}

namespace {

// Deflate turns at most 258 bytes into one symbol of at least one bit, so its data inflates to at
// most about 1032 times its size: a claim beyond that is refused before anything is inflated.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1032;

// What a file holds so far, against the caps: how deep its records nest, how many models and
// records with their properties it holds (the tree's own memory) and what its arrays claim.
struct FbxShape {
  int nesting = 0;
  std::size_t models = 0;
  std::uint64_t items = 0, array_bytes = 0, values = 0, corners = 0;
};

void note_nesting(FbxShape& shape, int depth) {
  shape.nesting = std::max(shape.nesting, depth);
  if (shape.nesting > MAX_FBX_NESTING)
    throw EditorError("its records nest deeper than " + std::to_string(MAX_FBX_NESTING) + " levels");
}

void note_model(FbxShape& shape) {
  if (++shape.models > MAX_FBX_MODELS)
    throw EditorError("it holds more than " + std::to_string(MAX_FBX_MODELS) + " models");
}

void note_items(FbxShape& shape, std::uint64_t n) {
  shape.items += n;
  if (shape.items > MAX_FBX_ITEMS)
    throw EditorError("it holds more than " + std::to_string(MAX_FBX_ITEMS) + " records and properties");
}

// An array of `values` values of `element` bytes each, of the record `record`.
void note_array(FbxShape& shape, std::string_view record, std::uint64_t values, std::uint64_t element) {
  const FbxCaps& caps = fbx_caps();
  if (record == "PolygonVertexIndex") shape.corners += values;
  if (shape.corners > caps.corners)
    throw EditorError("its polygons have more than " + std::to_string(caps.corners) + " corners");
  shape.values += values;
  if (shape.values > caps.values)
    throw EditorError("its arrays hold more than " + std::to_string(caps.values) + " values");
  shape.array_bytes += values * element;
  if (shape.array_bytes > caps.array_bytes)
    throw EditorError("its arrays claim more than " + std::to_string(caps.array_bytes) + " bytes");
}

// The file read forward through a window of its own.
class ForwardReader {
 public:
  ForwardReader(std::ifstream& f, std::uint64_t size) : f_(f), size_(size), buf_(1 << 16) {}

  // Up to `n` bytes at `at`, fewer at the end of the window or of the file; valid until the next
  // call.
  std::string_view view(std::uint64_t at, std::uint64_t n) {
    if (at >= size_) return {};
    const std::uint64_t want = std::min({n, std::uint64_t{buf_.size()}, size_ - at});
    if (at < start_ || at + want > start_ + len_) {
      f_.clear();
      f_.seekg(static_cast<std::streamoff>(at));
      f_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
      start_ = at;
      len_ = static_cast<std::uint64_t>(std::max<std::streamsize>(0, f_.gcount()));
    }
    return std::string_view(buf_.data() + (at - start_), static_cast<std::size_t>(std::min(n, start_ + len_ - at)));
  }

  // The `n` bytes at `at` into `out`, in pieces of the window's size; false when the file ends first.
  bool read(std::uint64_t at, void* out, std::uint64_t n) {
    auto* to = static_cast<char*>(out);
    while (n > 0) {
      const std::string_view v = view(at, n);
      if (v.empty()) return false;
      std::memcpy(to, v.data(), v.size());
      to += v.size();
      at += v.size();
      n -= v.size();
    }
    return true;
  }

 private:
  std::ifstream& f_;
  std::uint64_t size_;
  std::vector<char> buf_;
  std::uint64_t start_ = 0, len_ = 0;
};

std::uint64_t le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// Inflates the `packed` bytes at `at`, which must give exactly `claim` bytes, handing them to `sink`
// in pieces (pointer, length) through a small buffer; never past the claim.
template <class Sink>
void inflate_array(ForwardReader& r, std::uint64_t at, std::uint64_t packed, std::uint64_t claim, std::uint64_t count,
                   Sink&& sink) {
  const std::string what = "an array of " + std::to_string(count) + " values needs " + std::to_string(claim) + " bytes";
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EditorError("cannot inflate its arrays");
  // The data's checksum guards against a damaged disk, not a hostile file, and costs a sixth of the
  // read: the claim, the stream's own structure and its end are checked, its checksum is not.
  inflateValidate(&z, 0);
  unsigned char scratch[1 << 16];
  std::uint64_t read = 0, produced = 0;
  int ret = Z_OK;
  while (ret == Z_OK && produced <= claim) {
    if (z.avail_in == 0 && read < packed) {
      const std::string_view in = r.view(at + read, packed - read);
      if (in.empty()) break;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
      read += in.size();
    }
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    ret = inflate(&z, Z_NO_FLUSH);
    const std::uint64_t got = sizeof scratch - z.avail_out;
    if (produced < claim) sink(scratch, static_cast<std::size_t>(std::min(got, claim - produced)));
    produced += got;
  }
  inflateEnd(&z);
  if (produced > claim) throw EditorError(what + " but its compressed data holds more");
  if (ret == Z_STREAM_END && produced < claim)
    throw EditorError(what + " but its compressed data holds only " + std::to_string(produced));
  if (ret == Z_OK || ret == Z_BUF_ERROR) throw EditorError(what + " but its compressed data is cut short");
  if (ret != Z_STREAM_END) throw EditorError(what + " but its compressed data is broken");
}

// The arrays a mesh is built from, by record, and what they are decoded into; every other array is
// only checked. Normals and UVs are kept as floats, as the mesh keeps UVs and as Blender holds both.
enum class Kept { No, Reals, Floats, Ints };
Kept kept_array(std::string_view record) {
  if (record == "Vertices") return Kept::Reals;
  if (record == "Normals" || record == "UV") return Kept::Floats;
  if (record == "PolygonVertexIndex" || record == "NormalsIndex" || record == "UVIndex" || record == "Materials")
    return Kept::Ints;
  return Kept::No;
}

// Values of an array arriving in pieces of bytes, each of `size_` bytes, appended to the record's
// buffer of their kind (reserved for the claim, which the pieces never pass): runs of whole values
// in one step, a value cut by a piece's end through a small buffer.
class ArrayDecoder {
 public:
  ArrayDecoder(FbxRecord& rec, Kept kept, char type, std::size_t count) : rec_(rec), kept_(kept), type_(type) {
    size_ = type == 'd' || type == 'l' ? 8 : type == 'f' || type == 'i' ? 4 : 1;
    if (kept == Kept::Reals) rec.reals.reserve(count);
    if (kept == Kept::Floats) rec.floats.reserve(count);
    if (kept == Kept::Ints) rec.ints.reserve(count);
  }
  void operator()(const unsigned char* p, std::size_t n) {
    if (kept_ == Kept::No) return;
    if (part_ > 0) {  // the rest of a value cut by the last piece's end
      const std::size_t k = std::min(size_ - part_, n);
      std::memcpy(buf_ + part_, p, k);
      part_ += k, p += k, n -= k;
      if (part_ < size_) return;
      run(buf_, 1);
      part_ = 0;
    }
    const std::size_t whole = n / size_;
    run(p, whole);
    part_ = n - whole * size_;
    std::memcpy(buf_, p + whole * size_, part_);
  }

 private:
  // Converted a run at a time through a buffer on the stack, then appended.
  template <class From, class To>
  void convert(const unsigned char* p, std::size_t m, std::vector<To>& out) {
    To buf[2048];
    for (std::size_t k = 0; k < m;) {
      const std::size_t run = std::min<std::size_t>(m - k, std::size(buf));
      for (std::size_t j = 0; j < run; ++j, ++k) {
        From v;
        std::memcpy(&v, p + k * sizeof(From), sizeof(From));
        if constexpr (std::is_same_v<To, std::int32_t>) {
          if (!(v >= INT32_MIN && v <= INT32_MAX)) throw EditorError("an index array holds " + std::to_string(v));
        }
        buf[j] = static_cast<To>(v);
      }
      out.insert(out.end(), buf, buf + run);
    }
  }
  template <class To>
  void run_into(const unsigned char* p, std::size_t m, std::vector<To>& out) {
    if (type_ == 'd') convert<double>(p, m, out);
    if (type_ == 'f') convert<float>(p, m, out);
    if (type_ == 'i') convert<std::int32_t>(p, m, out);
    if (type_ == 'l') convert<std::int64_t>(p, m, out);
  }
  void run(const unsigned char* p, std::size_t m) {
    if (kept_ == Kept::Reals) run_into(p, m, rec_.reals);
    if (kept_ == Kept::Floats) run_into(p, m, rec_.floats);
    if (kept_ == Kept::Ints) run_into(p, m, rec_.ints);
  }
  FbxRecord& rec_;
  Kept kept_;
  char type_;
  std::size_t size_, part_ = 0;
  unsigned char buf_[8] = {};
};

// The array at `at` (`packed` bytes stored with `encoding`) of `count` values of `type` into the
// record, when a mesh is built from it; checked either way.
void load_array(ForwardReader& r, FbxRecord& rec, char type, std::uint64_t at, std::uint64_t packed,
                std::uint64_t encoding, std::uint64_t count, std::uint64_t element) {
  rec.array_values = count;
  const std::uint64_t claim = count * element;
  if (encoding == 1 && claim > packed * MAX_INFLATE_RATIO + MAX_INFLATE_RATIO)
    throw EditorError("an array of " + std::to_string(count) + " values needs " + std::to_string(claim) + " bytes but its " +
                      std::to_string(packed) + " bytes of compressed data cannot hold so many");
  const Kept kept = type == 'b' || type == 'c' ? Kept::No : kept_array(rec.name);
  ArrayDecoder decode(rec, kept, type, static_cast<std::size_t>(count));
  if (encoding == 1) return inflate_array(r, at, packed, claim, count, decode);
  if (kept == Kept::No) return;
  for (std::uint64_t done = 0; done < packed;) {
    const std::string_view v = r.view(at + done, packed - done);
    if (v.empty()) throw EditorError("it is cut short");
    decode(reinterpret_cast<const unsigned char*>(v.data()), v.size());
    done += v.size();
  }
}

// The properties of a record, between `at` and `end`: each must lie inside, and each array must be
// backed by the bytes it claims, before anything is allocated for it.
void read_properties(ForwardReader& r, FbxRecord& rec, std::uint64_t at, std::uint64_t end, std::uint64_t count,
                     FbxShape& shape) {
  // Takes the next `n` bytes of the record's properties, into `out` when given.
  auto take = [&](std::uint64_t n, void* out = nullptr) {
    if (n > end - at) throw EditorError("a property lies outside its record");
    if (out && !r.read(at, out, n)) throw EditorError("it is cut short");
    at += n;
  };
  // Each property takes at least two bytes, so the count is bounded by the record before the
  // properties are allocated.
  if (count > (end - at) / 2) throw EditorError("a property lies outside its record");
  note_items(shape, count);
  rec.props.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char type = 0;
    take(1, &type);
    FbxProp p;
    unsigned char v[8] = {};
    switch (type) {
      case 'C': take(1, v); p.i = v[0]; break;
      case 'Y': take(2, v); p.i = static_cast<std::int16_t>(le(v, 2)); break;
      case 'I': take(4, v); p.i = static_cast<std::int32_t>(le(v, 4)); break;
      case 'L': take(8, v); p.i = static_cast<std::int64_t>(le(v, 8)); break;
      case 'F': {
        float f;
        take(4, &f);
        p.d = f;
        break;
      }
      case 'D': take(8, &p.d); break;
      case 'S': case 'R': {
        take(4, v);
        const std::uint64_t n = le(v, 4);
        if (n > end - at) throw EditorError("a property lies outside its record");
        p.is_string = true;
        if (type == 'S') {  // raw bytes ('R': embedded media) are never needed
          p.s.resize(static_cast<std::size_t>(n));
          take(n, p.s.data());
        } else {
          take(n);
        }
        break;
      }
      case 'b': case 'c': case 'i': case 'f': case 'l': case 'd': {
        unsigned char h[12] = {};
        take(12, h);
        const std::uint64_t values = le(h, 4), encoding = le(h + 4, 4), packed = le(h + 8, 4);
        const std::uint64_t element = type == 'b' || type == 'c' ? 1 : type == 'i' || type == 'f' ? 4 : 8;
        const std::uint64_t claim = values * element;
        if (packed > end - at) throw EditorError("a property lies outside its record");
        note_array(shape, rec.name, values, element);
        if (encoding == 0 && packed != claim)
          throw EditorError("an array of " + std::to_string(values) + " values needs " + std::to_string(claim) +
                            " bytes but holds " + std::to_string(packed));
        if (encoding > 1) throw EditorError("an array is stored in an unknown way (" + std::to_string(encoding) + ")");
        if (rec.array_values > 0) throw EditorError("a record holds two arrays");
        load_array(r, rec, static_cast<char>(type), at, packed, encoding, values, element);
        take(packed);
        break;
      }
      default:
        throw EditorError("a property has an unknown type");
    }
    if (type == 'C' || type == 'Y' || type == 'I' || type == 'L') p.d = static_cast<double>(p.i);
    if (type == 'F' || type == 'D') p.i = std::isfinite(p.d) && std::abs(p.d) < 9e18 ? static_cast<std::int64_t>(p.d) : 0;
    if (type != 'b' && type != 'c' && type != 'i' && type != 'f' && type != 'l' && type != 'd') rec.props.push_back(std::move(p));
  }
}

}  // namespace

// Records with the offset of their end, their children inside them and a null record after the
// last child. Walked by offsets alone, with a stack of the enclosing records and their ends: the
// file's depth costs memory, never the call stack.
FbxRecord read_binary_fbx(std::ifstream& f, std::uint64_t size, const std::function<bool(std::string_view)>& pass_over) {
  ForwardReader r(f, size);
  FbxShape shape;
  unsigned char v[4];
  if (!r.read(23, v, 4)) throw EditorError("it is cut short");
  const std::uint64_t field = le(v, 4) >= 7500 ? 8 : 4, head = 3 * field + 1;
  FbxRecord root;
  std::vector<std::pair<FbxRecord*, std::uint64_t>> open{{&root, size}};  // records and their ends
  std::uint64_t pos = 27;
  unsigned char h[25];
  while (!open.empty()) {
    const std::uint64_t scope = open.back().second;
    if (pos >= scope || pos + head > scope) {  // a scope without its null record
      pos = scope;
      open.pop_back();
      continue;
    }
    if (!r.read(pos, h, head)) break;
    const std::uint64_t end = le(h, field), props = le(h + field, field), props_len = le(h + 2 * field, field),
                        name_len = h[3 * field];
    if (end == 0) {  // the null record after a record's last child
      if (open.size() == 1) break;
      pos = scope;
      open.pop_back();
      continue;
    }
    if (end <= pos || end > scope || pos + head + name_len > end || props_len > end - pos - head - name_len)
      throw EditorError("a record lies outside its parent");
    note_items(shape, 1);
    FbxRecord& rec = open.back().first->children.emplace_back();
    rec.name.resize(name_len);
    if (!r.read(pos + head, rec.name.data(), name_len)) throw EditorError("it is cut short");
    if (pass_over && pass_over(rec.name)) {
      open.back().first->children.pop_back();
      pos = end;
      continue;
    }
    if (rec.name == "Model") note_model(shape);
    const std::uint64_t children = pos + head + name_len + props_len;
    read_properties(r, rec, pos + head + name_len, children, props, shape);
    if (children < end) {
      open.emplace_back(&rec, end);
      note_nesting(shape, static_cast<int>(open.size()) - 1);
      pos = children;
    } else {
      pos = end;
    }
  }
  return root;
}

namespace {

// A text file read forward a byte at a time through a buffer of its own.
class TextReader {
 public:
  explicit TextReader(std::ifstream& f, std::uint64_t size) : f_(f), left_(size), buf_(1 << 16) {}

  int peek() {
    if (at_ == len_) fill();
    return at_ < len_ ? static_cast<unsigned char>(buf_[at_]) : -1;
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++at_, --left_;
    return c;
  }
  std::uint64_t left() const { return left_; }  // bytes not read yet

  // Skips spaces and tabs, and line ends and comments too when `lines`.
  void skip(bool lines) {
    for (int c = peek(); c >= 0; c = peek()) {
      if (c == ';' && lines) {
        while (c >= 0 && c != '\n') c = get();
      } else if (c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n')) {
        get();
      } else {
        break;
      }
    }
  }
  // A run of bytes up to a space, a separator or a quote (at most `max` of them kept).
  std::string word(std::size_t max = 64) {
    std::string w;
    for (int c = peek(); c >= 0; c = peek()) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' || c == '{' || c == '}' || c == '"' ||
          c == ';')
        break;
      if (w.size() < max) w += static_cast<char>(c);
      get();
    }
    return w;
  }

 private:
  void fill() {
    f_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    len_ = static_cast<std::size_t>(std::max<std::streamsize>(0, f_.gcount()));
    at_ = 0;
  }
  std::ifstream& f_;
  std::uint64_t left_;
  std::vector<char> buf_;
  std::size_t at_ = 0, len_ = 0;
};

// A value of a text record: a number, else a string (quoted, or a bare word such as "T").
FbxProp text_value(const std::string& w, bool quoted) {
  FbxProp p;
  p.s = w;
  p.is_string = quoted;
  if (quoted) return p;
  const char* end = w.data() + w.size();
  if (auto [ptr, ec] = std::from_chars(w.data(), end, p.i); ec == std::errc() && ptr == end) {
    p.d = static_cast<double>(p.i);
  } else if (auto [ptr2, ec2] = std::from_chars(w.data(), end, p.d); ec2 == std::errc() && ptr2 == end) {
    p.i = std::isfinite(p.d) && std::abs(p.d) < 9e18 ? static_cast<std::int64_t>(p.d) : 0;
  } else {
    p.d = 0;
    p.i = 0;
    p.is_string = true;
  }
  return p;
}

// The values of an array "*N { a: v,v,... }" whose count `claim` has been read: it must hold the
// N values it claims, each a number.
void read_text_array(TextReader& in, FbxRecord& rec, std::uint64_t claim, FbxShape& shape) {
  const Kept kept = kept_array(rec.name);
  note_array(shape, rec.name, claim, kept == Kept::Ints || kept == Kept::Floats ? 4 : 8);
  in.skip(true);
  if (in.get() != '{')
    throw EditorError("an array's count of " + std::to_string(claim) + " values is not followed by its values");
  in.skip(true);
  in.word();
  if (in.get() != ':') throw EditorError("an array's values do not follow its key");
  // Each value takes at least two bytes with its comma: the claim is held to the bytes left before
  // anything is reserved for it.
  const std::size_t room = static_cast<std::size_t>(std::min(claim, in.left() / 2 + 1));
  if (kept == Kept::Ints) rec.ints.reserve(room);
  if (kept == Kept::Floats) rec.floats.reserve(room);
  if (kept == Kept::Reals) rec.reals.reserve(room);
  std::uint64_t values = 0;
  for (;;) {
    in.skip(true);
    const int c = in.peek();
    if (c == '}' || c < 0) break;
    if (c == ',') {
      in.get();
      continue;
    }
    const std::string w = in.word();
    if (w.empty()) throw EditorError("an array holds a value that is no number");
    double v = 0;
    if (auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), v); ec != std::errc() || ptr != w.data() + w.size())
      throw EditorError("an array holds a value that is no number");
    if (++values > claim) continue;  // counted, not kept: the claim is refused below
    if (kept == Kept::Ints) {
      if (!(v >= INT32_MIN && v <= INT32_MAX)) throw EditorError("an index array holds " + w);
      rec.ints.push_back(static_cast<std::int32_t>(v));
    }
    if (kept == Kept::Floats) rec.floats.push_back(static_cast<float>(v));
    if (kept == Kept::Reals) rec.reals.push_back(v);
  }
  if (in.get() != '}' || values != claim)
    throw EditorError("an array claims " + std::to_string(claim) + " values but holds " + std::to_string(values));
  rec.array_values = claim;
}

}  // namespace

// Text FBX: "Name: value, value {" opens a record and its children, "}" closes it; a record
// without braces ends with its values. Strings are quoted, ';' starts a comment, and an array is
// a value "*N" followed by "{ a: v,v,... }". Read forward with a stack of the open records.
FbxRecord read_text_fbx(std::ifstream& f, std::uint64_t size) {
  TextReader in(f, size);
  FbxShape shape;
  FbxRecord root;
  std::vector<FbxRecord*> open{&root};
  for (;;) {
    in.skip(true);
    const int c = in.peek();
    if (c < 0) break;
    if (c == '}') {
      in.get();
      if (open.size() > 1) open.pop_back();
      continue;
    }
    const std::string name = in.word(255);
    if (in.peek() != ':') {  // not a record: the byte is passed over
      if (name.empty()) in.get();
      continue;
    }
    in.get();
    note_items(shape, 1);
    FbxRecord& rec = open.back()->children.emplace_back();
    rec.name = name;
    if (name == "Model") note_model(shape);
    bool array = false;
    for (;;) {
      in.skip(false);
      const int v = in.peek();
      if (v == '{' || v == '\n' || v == ';' || v == '}' || v < 0) break;
      if (v == '*') {  // an array's count, whatever byte ends its digits
        in.get();
        std::uint64_t claim = 0;
        for (int d = in.peek(); d >= '0' && d <= '9'; d = in.peek()) {
          claim = std::min<std::uint64_t>(claim * 10 + static_cast<std::uint64_t>(in.get() - '0'), std::uint64_t{1} << 62);
        }
        read_text_array(in, rec, claim, shape);
        array = true;
        break;
      }
      note_items(shape, 1);
      if (v == '"') {
        in.get();
        std::string s;
        for (int q = in.get(); q >= 0 && q != '"'; q = in.get()) s += static_cast<char>(q);
        rec.props.push_back(text_value(s, true));
      } else if (v == ',') {
        in.get();
        in.skip(true);
        continue;
      } else {
        const std::string w = in.word();
        if (w.empty()) {
          in.get();
          continue;
        }
        rec.props.push_back(text_value(w, false));
      }
      in.skip(false);
      if (in.peek() == ',') {
        in.get();
        in.skip(true);
      } else {
        break;
      }
    }
    if (!array && in.peek() == '{') {
      in.get();
      open.push_back(&rec);
      note_nesting(shape, static_cast<int>(open.size()) - 1);
    }
  }
  return root;
}

std::vector<std::string> fbx_texture_files(const std::string& path) {
  // Opened once, as an import opens its file, and read through that open file.
  std::string why;
  const std::optional<ImportFile> file = ImportFile::open(path, why);
  std::ifstream f;
  if (file) f.open(file->path(), std::ios::binary);
  if (!file || !f) throw EditorError("cannot read " + path + " as a file");
  const std::uint64_t size = file->size();
  // Only the small records are read: a mesh's geometry and curves are passed over by their ends.
  const FbxRecord root =
      read_binary_fbx(f, size, [](std::string_view name) { return name == "Geometry" || name == "AnimationCurve"; });
  std::vector<std::string> files;
  const FbxRecord* objects = root.child("Objects");
  for (const FbxRecord& o : objects ? objects->children : std::vector<FbxRecord>{}) {
    if (o.name != "Video" && o.name != "Texture") continue;
    const FbxRecord* file = o.child("RelativeFilename");
    if (!file || file->props.empty() || !file->props[0].is_string || file->props[0].s.empty()) continue;
    if (std::find(files.begin(), files.end(), file->props[0].s) == files.end()) files.push_back(file->props[0].s);
  }
  return files;
}

}  // namespace unreal
