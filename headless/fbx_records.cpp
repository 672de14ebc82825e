#include "headless/fbx_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include "headless/fbx_write.hpp"
#include "headless/import_open.hpp"
#include "headless/mesh_read.hpp"
#include "headless/object.hpp"

namespace unreal {

static_assert(std::endian::native == std::endian::little, "FBX is little-endian; arrays are decoded in place");

FbxChildren::iterator& FbxChildren::iterator::operator++() {
  r_ = r_->next ? r_ + r_->next : nullptr;
  return *this;
}

const FbxRecord* FbxRecord::child(std::string_view child_name) const {
  for (const FbxRecord& c : children)
    if (c.name == child_name) return &c;
  return nullptr;
}

std::uint64_t FbxRecord::values() const { return array ? array->count : 0; }

FbxFile::~FbxFile() {
  ahead_.clear();  // waits for the arrays still being decoded, which read the open file
  if (fd_ >= 0) ::close(fd_);
}

FbxCaps& fbx_caps() {
  static FbxCaps caps{MAX_FBX_CORNERS, MAX_FBX_ELEMENTS, MAX_FBX_ARRAY_BYTES};
  return caps;
}

namespace {

std::atomic<std::uint64_t> g_inflated{0};

// Deflate turns at most 258 bytes into one symbol of at least one bit, so its data inflates to at
// most about 1032 times its size: a claim beyond that is refused before anything is inflated.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1032;

// Arena blocks: strings of a quarter block or more get a block of their own.
constexpr std::size_t ARENA_BLOCK = std::size_t{1} << 16;

// The arrays the import reads, which a text file's values are held for; every other array of a
// text file is only checked and counted.
bool read_by_import(std::string_view record) {
  return record == "Vertices" || record == "PolygonVertexIndex" || record == "Normals" || record == "NormalsIndex" ||
         record == "UV" || record == "UVIndex" || record == "Materials";
}

std::uint64_t element_bytes(char type) {
  return type == 'd' || type == 'l' ? 8 : type == 'f' || type == 'i' ? 4 : 1;
}

// The bytes a value of an array the import reads takes once decoded: vertices as doubles, the
// others as floats or 32-bit integers.
std::uint64_t decoded_bytes(std::string_view record) { return record == "Vertices" ? 8 : 4; }

// Bytes of the open file `fd` from `at`; false when the file ends first.
bool read_at(int fd, std::uint64_t at, void* out, std::uint64_t n) {
  auto* to = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{1} << 30)),
                                static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got, at += static_cast<std::uint64_t>(got), n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

// Builds a file's tree as it is read: records, properties and arrays appended to the file's vectors,
// reserved at the start for as many as the file's size can hold (within the item cap), so that what
// was appended never moves; each record linked into its parent's children; what the file holds so
// far held to the caps.
struct FbxBuilder {
  FbxFile& f;
  int nesting = 0;
  std::size_t models = 0;
  std::uint64_t items = 0, array_bytes = 0, values = 0, corners = 0, claimed = 0;
  std::uint64_t file_bytes = 0, claim_bound = 0;  // the file's size; what the arrays the import reads may claim in it
  char* block = nullptr;

  // A record open for children: its index, its last child's (0: none) and its end (binary).
  struct Open {
    std::uint32_t rec, last;
    std::uint64_t end;
  };
  std::vector<Open> open;

  FbxBuilder(FbxFile& file, std::uint64_t size, std::uint64_t most_records, std::uint64_t most_props,
             std::uint64_t most_arrays)
      : f(file), file_bytes(size) {
    const FbxCaps& caps = fbx_caps();
    claim_bound = size > (UINT64_MAX - caps.claim_base) / std::max<std::uint64_t>(caps.claim_per_file_byte, 1)
                      ? UINT64_MAX
                      : caps.claim_base + caps.claim_per_file_byte * size;
    const auto bound = [](std::uint64_t n) { return static_cast<std::size_t>(std::min(n, MAX_FBX_ITEMS) + 1); };
    f.records_.reserve(bound(most_records));
    f.props_.reserve(bound(most_props));
    f.arrays_.reserve(bound(most_arrays));
    f.records_.emplace_back();
  }

  void note_nesting(int depth) {
    nesting = std::max(nesting, depth);
    if (nesting > MAX_FBX_NESTING)
      throw EditorError("its records nest deeper than " + std::to_string(MAX_FBX_NESTING) + " levels");
  }
  void note_items(std::uint64_t n) {
    items += n;
    if (items > MAX_FBX_ITEMS) throw EditorError("it holds more than " + std::to_string(MAX_FBX_ITEMS) + " records and properties");
  }
  // An array of `n` values of `element` bytes each, of the record `record`.
  void note_array(std::string_view record, std::uint64_t n, std::uint64_t element) {
    const FbxCaps& caps = fbx_caps();
    if (record == "PolygonVertexIndex") corners += n;
    if (corners > caps.corners) throw EditorError("its polygons have more than " + std::to_string(caps.corners) + " corners");
    values += n;
    if (values > caps.values) throw EditorError("its arrays hold more than " + std::to_string(caps.values) + " values");
    array_bytes += n * element;
    if (array_bytes > caps.array_bytes)
      throw EditorError("its arrays claim more than " + std::to_string(caps.array_bytes) + " bytes");
  }
  // An array the import reads, once it is known to be backed by its bytes: what the import may
  // inflate and decode for it is held, with the others', to what the file's own size can honestly
  // hold.
  void note_claim(std::string_view record, std::uint64_t n, std::uint64_t element) {
    if (!read_by_import(record)) return;
    claimed += n * std::max(element, decoded_bytes(record));
    if (claimed > claim_bound)
      throw EditorError("its mesh arrays claim more than " + std::to_string(claim_bound) + " bytes, the most a file of " +
                        std::to_string(file_bytes) + " bytes may claim");
  }

  // Room for `n` bytes in the arena, where they stay.
  char* room(std::size_t n) {
    if (n >= ARENA_BLOCK / 4) {
      f.arena_.push_back(std::make_unique<char[]>(n));
      return f.arena_.back().get();
    }
    if (n > f.arena_left_) {
      f.arena_.push_back(std::make_unique<char[]>(ARENA_BLOCK));
      block = f.arena_.back().get();
      f.arena_left_ = ARENA_BLOCK;
    }
    char* at = block;
    block += n;
    f.arena_left_ -= n;
    return at;
  }
  std::string_view keep(std::string_view s) {
    if (s.empty()) return {};
    char* at = room(s.size());
    std::memcpy(at, s.data(), s.size());
    return {at, s.size()};
  }

  // A new record named `name` (held by the arena) as the last child of the innermost open record.
  FbxRecord& add_record(std::string_view name) {
    note_items(1);
    if (f.records_.size() == f.records_.capacity()) throw EditorError("it holds more records than its size allows");
    const auto at = static_cast<std::uint32_t>(f.records_.size());
    FbxRecord& rec = f.records_.emplace_back();
    rec.name = name;
    rec.props.first = f.props_.data() + f.props_.size();
    Open& parent = open.back();
    if (parent.last) {
      f.records_[parent.last].next = at - parent.last;
    } else {
      f.records_[parent.rec].children.first = &rec;
    }
    parent.last = at;
    if (name == "Model" && ++models > MAX_FBX_MODELS)
      throw EditorError("it holds more than " + std::to_string(MAX_FBX_MODELS) + " models");
    return rec;
  }
  void open_record(const FbxRecord& rec, std::uint64_t end) {
    open.push_back({static_cast<std::uint32_t>(&rec - f.records_.data()), 0, end});
    note_nesting(static_cast<int>(open.size()) - 1);
  }
  void set_version(std::uint32_t v) { f.version_ = v; }
  std::vector<double>& text_values() { return f.text_values_; }
  const FbxRecord& innermost() const { return f.records_[open.back().rec]; }

  void add_prop(FbxRecord& rec, const FbxProp& p) {
    if (f.props_.size() == f.props_.capacity()) throw EditorError("it holds more properties than its size allows");
    f.props_.push_back(p);
    ++rec.props.n;
  }
  FbxArray& add_array(FbxRecord& rec) {
    if (rec.array) throw EditorError("a record holds two arrays");
    if (f.arrays_.size() == f.arrays_.capacity()) throw EditorError("it holds more arrays than its size allows");
    FbxArray& a = f.arrays_.emplace_back();
    a.file = &f;
    rec.array = &a;
    return a;
  }
};

namespace {

// The file read forward through a window of its own.
class ForwardReader {
 public:
  ForwardReader(int fd, std::uint64_t size) : fd_(fd), size_(size), buf_(1 << 16) {}

  // Up to `n` bytes at `at`, fewer at the end of the window or of the file; valid until the next call.
  std::string_view view(std::uint64_t at, std::uint64_t n) {
    if (at >= size_) return {};
    const std::uint64_t want = std::min({n, std::uint64_t{buf_.size()}, size_ - at});
    if (at < start_ || at + want > start_ + len_) {
      start_ = at;
      len_ = 0;
      const std::uint64_t fill = std::min<std::uint64_t>(buf_.size(), size_ - at);
      if (!read_at(fd_, at, buf_.data(), fill)) return {};
      len_ = fill;
    }
    return std::string_view(buf_.data() + (at - start_), static_cast<std::size_t>(std::min(n, start_ + len_ - at)));
  }

  // The `n` bytes at `at` into `out`; false when the file ends first.
  bool read(std::uint64_t at, void* out, std::uint64_t n) {
    if (n > buf_.size()) return read_at(fd_, at, out, n);
    auto* to = static_cast<char*>(out);
    while (n > 0) {
      const std::string_view v = view(at, n);
      if (v.empty()) return false;
      std::memcpy(to, v.data(), v.size());
      to += v.size(), at += v.size(), n -= v.size();
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::vector<char> buf_;
  std::uint64_t start_ = 0, len_ = 0;
};

std::uint64_t le(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// The properties of a record, between `at` and `end`: each must lie inside, and each array must be
// backed by the bytes it claims, before anything is allocated for it. Arrays keep their place only.
void read_properties(ForwardReader& r, FbxBuilder& b, FbxRecord& rec, std::uint64_t at, std::uint64_t end,
                     std::uint64_t count) {
  // Takes the next `n` bytes of the record's properties, into `out` when given.
  auto take = [&](std::uint64_t n, void* out = nullptr) {
    if (n > end - at) throw EditorError("a property lies outside its record");
    if (out && !r.read(at, out, n)) throw EditorError("it is cut short");
    at += n;
  };
  // Each property takes at least two bytes, so the count is bounded by the record before anything
  // is allocated for them.
  if (count > (end - at) / 2) throw EditorError("a property lies outside its record");
  b.note_items(count);
  for (std::uint64_t k = 0; k < count; ++k) {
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
        if (type == 'S' && n > 0) {  // raw bytes ('R': embedded media) are never needed
          char* s = b.room(static_cast<std::size_t>(n));
          take(n, s);
          p.s = std::string_view(s, static_cast<std::size_t>(n));
        } else {
          take(n);
        }
        break;
      }
      case 'b': case 'c': case 'i': case 'f': case 'l': case 'd': {
        unsigned char h[12] = {};
        take(12, h);
        const std::uint64_t values = le(h, 4), encoding = le(h + 4, 4), packed = le(h + 8, 4);
        const std::uint64_t element = element_bytes(static_cast<char>(type)), claim = values * element;
        if (packed > end - at) throw EditorError("a property lies outside its record");
        b.note_array(rec.name, values, element);
        const std::string what = "an array of " + std::to_string(values) + " values needs " + std::to_string(claim) + " bytes";
        if (encoding > 1) throw EditorError("an array is stored in an unknown way (" + std::to_string(encoding) + ")");
        if (encoding == 0 && packed != claim) throw EditorError(what + " but holds " + std::to_string(packed));
        if (encoding == 1 && claim > packed * MAX_INFLATE_RATIO + MAX_INFLATE_RATIO)
          throw EditorError(what + " but its " + std::to_string(packed) + " bytes of compressed data cannot hold so many");
        b.note_claim(rec.name, values, element);
        FbxArray& a = b.add_array(rec);
        a.at = at;
        a.packed = static_cast<std::uint32_t>(packed);
        a.count = static_cast<std::uint32_t>(values);
        a.type = static_cast<char>(type);
        a.encoding = static_cast<std::uint8_t>(encoding);
        take(packed);
        continue;  // an array is no property of the record's list
      }
      default:
        throw EditorError("a property has an unknown type");
    }
    if (type == 'C' || type == 'Y' || type == 'I' || type == 'L') p.d = static_cast<double>(p.i);
    if (type == 'F' || type == 'D') p.i = std::isfinite(p.d) && std::abs(p.d) < 9e18 ? static_cast<std::int64_t>(p.d) : 0;
    b.add_prop(rec, p);
  }
}

// FBX versions this reader reads: 7.x, whose records it knows.
void check_version(std::uint32_t version) {
  if (version < 7000 || version >= 8000)
    throw EditorError("it is FBX version " + std::to_string(version) + ", which this reader does not read (only FBX 7)");
}

// Records with the offset of their end, their children inside them and a null record after the
// last child. Walked by offsets alone, with a stack of the enclosing records and their ends: the
// file's depth costs memory, never the call stack. The file's top level must end with its null
// record: a file cut short anywhere is refused.
void read_binary(FbxBuilder& b, int fd, std::uint64_t size,
                 const std::function<bool(std::string_view)>& pass_over) {
  ForwardReader r(fd, size);
  unsigned char v[4];
  if (!r.read(23, v, 4)) throw EditorError("it is cut short");
  const auto version = static_cast<std::uint32_t>(le(v, 4));
  check_version(version);
  const std::uint64_t field = version >= 7500 ? 8 : 4, head = 3 * field + 1;
  b.open.push_back({0, 0, size});
  std::uint64_t pos = 27;
  unsigned char h[25];
  char name[256];
  for (;;) {
    const std::uint64_t scope = b.open.back().end;
    const bool top = b.open.size() == 1;
    if (pos + head > scope) {
      if (top) throw EditorError("it is cut short");
      pos = scope;  // a record's children without their null record
      b.open.pop_back();
      continue;
    }
    if (!r.read(pos, h, head)) throw EditorError("it is cut short");
    const std::uint64_t end = le(h, field), props = le(h + field, field), props_len = le(h + 2 * field, field),
                        name_len = h[3 * field];
    if (end == 0) {  // the null record after a record's last child
      if (top) break;
      pos = scope;
      b.open.pop_back();
      continue;
    }
    if (end > scope && top) throw EditorError("it is cut short");
    if (end <= pos || end > scope || pos + head + name_len > end || props_len > end - pos - head - name_len)
      throw EditorError("a record lies outside its parent");
    if (!r.read(pos + head, name, name_len)) throw EditorError("it is cut short");
    const std::string_view seen(name, name_len);
    if (pass_over && pass_over(seen)) {
      pos = end;
      continue;
    }
    FbxRecord& rec = b.add_record(b.keep(seen));
    const std::uint64_t children = pos + head + name_len + props_len;
    read_properties(r, b, rec, pos + head + name_len, children, props);
    if (children < end) {
      b.open_record(rec, end);
      pos = children;
    } else {
      pos = end;
    }
  }
  b.set_version(version);
}

// A text file read forward a byte at a time through a buffer of its own.
class TextReader {
 public:
  TextReader(int fd, std::uint64_t size) : fd_(fd), left_(size), buf_(1 << 16) {}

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
  // The rest of the line, of which the first `max` bytes are kept.
  std::string line(std::size_t max) {
    std::string s;
    for (int c = peek(); c >= 0 && c != '\n'; c = peek()) {
      get();
      if (s.size() < max) s += static_cast<char>(c);
    }
    return s;
  }

 private:
  void fill() {
    at_ = len_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buf_.data(), buf_.size());
      if (got < 0 && errno == EINTR) continue;
      len_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      return;
    }
  }
  int fd_;
  std::uint64_t left_;
  std::vector<char> buf_;
  std::size_t at_ = 0, len_ = 0;
};

// A value of a text record: a number, else a string (quoted, or a bare word such as "T").
FbxProp text_value(FbxBuilder& b, const std::string& w, bool quoted) {
  FbxProp p;
  if (!quoted) {
    const char* end = w.data() + w.size();
    if (auto [ptr, ec] = std::from_chars(w.data(), end, p.i); ec == std::errc() && ptr == end && !w.empty()) {
      p.d = static_cast<double>(p.i);
      return p;
    }
    if (auto [ptr, ec] = std::from_chars(w.data(), end, p.d); ec == std::errc() && ptr == end && !w.empty()) {
      p.i = std::isfinite(p.d) && std::abs(p.d) < 9e18 ? static_cast<std::int64_t>(p.d) : 0;
      return p;
    }
    p.d = 0;
  }
  p.s = b.keep(w);
  p.is_string = true;
  return p;
}

// The values of an array "*N { a: v,v,... }" whose count `claim` has been read: it must hold the
// N values it claims, each a number; they are held only for an array the import reads.
void read_text_array(TextReader& in, FbxBuilder& b, FbxRecord& rec, std::uint64_t claim) {
  const bool held = read_by_import(rec.name);
  b.note_array(rec.name, claim, 8);
  b.note_claim(rec.name, claim, 8);
  in.skip(true);
  if (in.get() != '{')
    throw EditorError("an array's count of " + std::to_string(claim) + " values is not followed by its values");
  in.skip(true);
  in.word();
  if (in.get() != ':') throw EditorError("an array's values do not follow its key");
  std::vector<double>& kept = b.text_values();
  const std::size_t first = kept.size();
  // Each value takes at least two bytes with its comma: the claim is held to the bytes left before
  // anything is reserved for it.
  if (held) kept.reserve(first + static_cast<std::size_t>(std::min(claim, in.left() / 2 + 1)));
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
    if (held) kept.push_back(v);
  }
  if (in.get() != '}' || values != claim)
    throw EditorError("an array claims " + std::to_string(claim) + " values but holds " + std::to_string(values));
  FbxArray& a = b.add_array(rec);
  a.at = first;
  a.count = static_cast<std::uint32_t>(claim);
  a.type = 'd';
  a.held = held;
}

// The version a text file's header states ("FBXHeaderExtension" > "FBXVersion"), or 0.
std::uint32_t header_version(const FbxRecord& header) {
  const FbxRecord* v = header.child("FBXVersion");
  return v && !v->props.empty() && !v->props[0].is_string && v->props[0].i > 0 && v->props[0].i < INT32_MAX
             ? static_cast<std::uint32_t>(v->props[0].i)
             : 0;
}

// Text FBX: "Name: value, value {" opens a record and its children, "}" closes it; a record
// without braces ends with its values. Strings are quoted, ';' starts a comment, and an array is
// a value "*N" followed by "{ a: v,v,... }". Read forward with a stack of the open records. The
// version is the header's, else the first line's ("; FBX 7.4.0 project file"): a file that states
// none is no FBX.
void read_text(FbxBuilder& b, int fd, std::uint64_t size) {
  TextReader in(fd, size);
  std::uint32_t version = 0;
  if (in.peek() == ';') {
    const std::string first = in.line(256);
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(first.c_str(), "; FBX %u.%u.%u project file", &major, &minor, &patch) == 3 && major < 100 &&
        minor < 10 && patch < 10) {
      version = major * 1000 + minor * 100 + patch * 10;
      check_version(version);
    }
  }
  b.open.push_back({0, 0, 0});
  for (;;) {
    in.skip(true);
    const int c = in.peek();
    if (c < 0) break;
    if (c == '}') {
      in.get();
      if (b.open.size() > 1) {
        const FbxRecord& closed = b.innermost();
        if (b.open.size() == 2 && closed.name == "FBXHeaderExtension" && header_version(closed)) {
          version = header_version(closed);
          check_version(version);
        }
        b.open.pop_back();
      }
      continue;
    }
    const std::string name = in.word(255);
    if (in.peek() != ':') {  // not a record: the byte is passed over
      if (name.empty()) in.get();
      continue;
    }
    in.get();
    FbxRecord& rec = b.add_record(b.keep(name));
    bool array = false;
    for (;;) {
      in.skip(false);
      const int v = in.peek();
      if (v == '{' || v == '\n' || v == ';' || v == '}' || v < 0) break;
      if (v == '*') {  // an array's count, whatever byte ends its digits
        in.get();
        std::uint64_t claim = 0;
        for (int d = in.peek(); d >= '0' && d <= '9'; d = in.peek())
          claim = std::min<std::uint64_t>(claim * 10 + static_cast<std::uint64_t>(in.get() - '0'), std::uint64_t{1} << 62);
        read_text_array(in, b, rec, claim);
        array = true;
        break;
      }
      if (v == '"') {
        in.get();
        std::string s;
        int q = in.get();
        for (; q >= 0 && q != '"'; q = in.get()) s += static_cast<char>(q);
        if (q < 0) throw EditorError("a quoted string is never closed");
        b.note_items(1);
        b.add_prop(rec, text_value(b, s, true));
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
        b.note_items(1);
        b.add_prop(rec, text_value(b, w, false));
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
      b.open_record(rec, 0);
    }
  }
  if (b.open.size() > 1) throw EditorError("it is cut short: record " + std::string(b.innermost().name) + " is never closed");
  if (version == 0) throw EditorError("it is no FBX file: it states no FBX version");
  b.set_version(version);
}

}  // namespace

std::unique_ptr<const FbxFile> read_fbx_records(const std::string& path, const std::function<bool(std::string_view)>& pass_over) {
  // Opened once as every import opens its file (no link followed, never waiting on a pipe, one name
  // only); everything after reads that open file.
  std::string why;
  std::optional<ImportFile> opened = ImportFile::open(path, why);
  if (!opened) throw EditorError(why);
  auto file = std::make_unique<FbxFile>();
  file->source_ = opened->resolved();
  const int fd = file->fd_ = ::fcntl(opened->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw EditorError("it cannot be opened");
  const std::uint64_t size = opened->size();
  if (size == 0) throw EditorError("it is empty");
  char magic[18] = {};
  const bool binary = read_at(fd, 0, magic, sizeof magic) && std::string_view(magic, sizeof magic) == "Kaydara FBX Binary";
  if (binary) {
    // Each record takes at least a header of 13 bytes, each property 2 and each array 13.
    FbxBuilder b(*file, size, size / 13, size / 2, size / 13);
    read_binary(b, fd, size, pass_over);
  } else {
    // A text record takes at least a byte, as a property does.
    FbxBuilder b(*file, size, size, size, size / 4);
    read_text(b, fd, size);
    ::close(file->fd_);
    file->fd_ = -1;
  }
  return file;
}

// Decodes a record's array into a buffer of the caller's type.
struct FbxDecoder {
  // The bytes of a binary array in order: raw from the file, or inflated from its deflate data.
  class Source {
   public:
    Source(const FbxArray& a, std::string_view record, std::string what) : a_(a), record_(record), what_(std::move(what)) {
      if (a.encoding == 1) {
        if (inflateInit(&z_) != Z_OK) throw EditorError("cannot inflate its arrays");
        inflating_ = true;
        in_.resize(std::min<std::size_t>(a.packed, std::size_t{1} << 16));
      }
    }
    ~Source() {
      if (inflating_) inflateEnd(&z_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The next `n` bytes into `out`: fewer only where the data ends.
    std::uint64_t fill(unsigned char* out, std::uint64_t n) {
      if (!inflating_) {
        n = std::min<std::uint64_t>(n, a_.packed - read_);
        if (!read_at(a_.file->fd_, a_.at + read_, out, n)) throw EditorError("it is cut short");
        read_ += n;
        return n;
      }
      std::uint64_t done = 0;
      while (done < n && !ended_) {
        if (z_.avail_in == 0 && read_ < a_.packed) {
          const std::uint64_t k = std::min<std::uint64_t>(in_.size(), a_.packed - read_);
          if (!read_at(a_.file->fd_, a_.at + read_, in_.data(), k)) throw EditorError("it is cut short");
          z_.next_in = in_.data();
          z_.avail_in = static_cast<uInt>(k);
          read_ += k;
        }
        const auto room = static_cast<uInt>(std::min<std::uint64_t>(n - done, std::uint64_t{1} << 30));
        z_.next_out = out + done;
        z_.avail_out = room;
        const int ret = inflate(&z_, Z_NO_FLUSH);
        done += room - z_.avail_out;
        if (ret == Z_STREAM_END) {
          ended_ = true;
        } else if (ret == Z_BUF_ERROR) {  // no progress: the data ends before its stream does
          if (z_.avail_in == 0 && read_ == a_.packed) throw EditorError(what_ + " but its compressed data is cut short");
        } else if (ret == Z_DATA_ERROR && z_.msg && std::string_view(z_.msg) == "incorrect data check") {
          throw EditorError("its " + std::string(record_) + " array is damaged: the checksum of its compressed data does not match");
        } else if (ret != Z_OK) {
          throw EditorError(what_ + " but its compressed data is broken");
        }
      }
      produced_ += done;
      g_inflated += done;
      return done;
    }

    // After the claimed bytes: deflate data must end there, its checksum checked.
    void finish() {
      unsigned char extra;
      if (inflating_ && !ended_ && fill(&extra, 1) > 0) throw EditorError(what_ + " but its compressed data holds more");
    }
    std::uint64_t produced() const { return produced_; }

   private:
    const FbxArray& a_;
    std::string_view record_;
    std::string what_;
    z_stream z_{};
    bool inflating_ = false, ended_ = false;
    std::vector<unsigned char> in_;
    std::uint64_t read_ = 0, produced_ = 0;
  };

  // A stored value as `To`: an index must be a 32-bit integer, compared exactly (a float's nearest
  // to INT32_MAX is 2^31, and NaN compares false to everything), and is named in the error in its
  // shortest form (1e+300, not 301 digits). A double past a float's range has no float to become:
  // it is read as a stored NaN is (a normal of no direction, a UV that is no number), never as an infinity.
  template <class To, class From>
  static To value_as(From v) {
    if constexpr (std::is_same_v<To, std::int32_t> && std::is_floating_point_v<From>) {
      if (!(static_cast<double>(v) >= -2147483648.0 && static_cast<double>(v) < 2147483648.0))
        throw EditorError(fmt::format("an index array holds {}", static_cast<double>(v)));
    } else if constexpr (std::is_same_v<To, float> && std::is_same_v<From, double>) {
      if (std::isfinite(v) && std::abs(v) > std::numeric_limits<float>::max()) return std::numeric_limits<float>::quiet_NaN();
    } else if constexpr (std::is_same_v<To, std::int32_t> && std::is_same_v<From, std::int64_t>) {
      if (!(v >= INT32_MIN && v <= INT32_MAX)) throw EditorError("an index array holds " + std::to_string(v));
    }
    return static_cast<To>(v);
  }
  template <class From, class To>
  static void convert(const unsigned char* p, std::size_t m, To* out) {
    for (std::size_t k = 0; k < m; ++k) {
      From v;
      std::memcpy(&v, p + k * sizeof(From), sizeof(From));
      out[k] = value_as<To>(v);
    }
  }
  template <class To>
  static void convert_from(char type, const unsigned char* p, std::size_t m, To* out) {
    switch (type) {
      case 'd': return convert<double>(p, m, out);
      case 'f': return convert<float>(p, m, out);
      case 'l': return convert<std::int64_t>(p, m, out);
      case 'i': return convert<std::int32_t>(p, m, out);
      default: return convert<std::uint8_t>(p, m, out);
    }
  }
  // `m` values stored as `From` at the start of `p` turned into `To` where they lie: narrower ones
  // from the first (each written below the next to be read), wider ones from the last.
  template <class From, class To>
  static void convert_in_place(unsigned char* p, std::size_t m) {
    auto one = [p](std::size_t k) {
      From v;
      std::memcpy(&v, p + k * sizeof(From), sizeof(From));
      const To t = value_as<To>(v);
      std::memcpy(p + k * sizeof(To), &t, sizeof(To));
    };
    if constexpr (sizeof(From) < sizeof(To)) {
      for (std::size_t k = m; k-- > 0;) one(k);
    } else {
      for (std::size_t k = 0; k < m; ++k) one(k);
    }
  }
  template <class To>
  static void convert_in_place(char type, unsigned char* p, std::size_t m) {
    switch (type) {
      case 'd': return convert_in_place<double, To>(p, m);
      case 'f': return convert_in_place<float, To>(p, m);
      case 'l': return convert_in_place<std::int64_t, To>(p, m);
      case 'i': return convert_in_place<std::int32_t, To>(p, m);
      default: return convert_in_place<std::uint8_t, To>(p, m);
    }
  }
  template <class To>
  static bool stored_as(char type) {
    if constexpr (std::is_same_v<To, double>) return type == 'd';
    if constexpr (std::is_same_v<To, float>) return type == 'f';
    if constexpr (std::is_same_v<To, std::int32_t>) return type == 'i';
    return false;
  }

  template <class To>
  static constexpr FbxValues kind_of() {
    return std::is_same_v<To, double> ? FbxValues::Reals : std::is_same_v<To, float> ? FbxValues::Floats : FbxValues::Ints;
  }
  template <class To>
  static FbxBuffer<To>& part(FbxFile::Decoded& d) {
    if constexpr (std::is_same_v<To, double>) return d.reals;
    if constexpr (std::is_same_v<To, float>) return d.floats;
    if constexpr (std::is_same_v<To, std::int32_t>) return d.ints;
  }

  template <class To>
  static FbxBuffer<To> decode(const FbxRecord& rec, std::uint64_t most) {
    if (!rec.array) return {};
    const FbxArray& a = *rec.array;
    if (a.count > most)
      throw EditorError("its " + std::string(rec.name) + " array claims " + std::to_string(a.count) + " values where its mesh has room for " +
                        std::to_string(most));
    std::future<FbxFile::Decoded> ahead;
    {
      const std::lock_guard<std::mutex> lock(a.file->ahead_mutex_);
      if (const auto it = a.file->ahead_.find(&rec); it != a.file->ahead_.end() && it->second.kind == kind_of<To>()) {
        ahead = std::move(it->second.result);
        a.file->ahead_.erase(it);
      }
    }
    if (ahead.valid()) {
      FbxFile::Decoded d = ahead.get();
      return std::move(part<To>(d));
    }
    return decode_now<To>(rec);
  }

  template <class To>
  static void start(const FbxRecord& rec, std::uint64_t most) {
    if (!rec.array || rec.array->count > most) return;  // refused, when it is asked for
    FbxFile::Ahead ahead{kind_of<To>(), {}};
    try {
      ahead.result = std::async(std::launch::async, [&rec] {
        FbxFile::Decoded d;
        part<To>(d) = decode_now<To>(rec);
        return d;
      });
    } catch (const std::system_error&) {
      return;  // no thread to be had: it is decoded when it is asked for
    }
    const std::lock_guard<std::mutex> lock(rec.array->file->ahead_mutex_);
    rec.array->file->ahead_.insert_or_assign(&rec, std::move(ahead));
  }

  // A deflated array inflated in one call from its whole compressed data into `to` (room for its
  // stored bytes), its checksum checked: libdeflate inflates a buffer of known size 1.6-1.8 times as
  // fast as zlib's stream. False when the data is anything but sound and exactly the claimed size,
  // for the stream to say why.
  static bool inflate_whole(const FbxArray& a, void* to) {
    const std::uint64_t claim = a.count * element_bytes(a.type);
    const auto in = std::make_unique_for_overwrite<unsigned char[]>(a.packed);
    if (!read_at(a.file->fd_, a.at, in.get(), a.packed)) throw EditorError("it is cut short");
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                      libdeflate_free_decompressor);
    if (!d) throw std::bad_alloc();
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(d.get(), in.get(), a.packed, to, claim, &got) != LIBDEFLATE_SUCCESS || got != claim)
      return false;
    g_inflated += claim;
    return true;
  }

  static std::vector<std::int32_t> leading(const FbxRecord& rec, std::size_t n) {
    if (!rec.array) return {};
    const FbxArray& a = *rec.array;
    const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(n, a.count));
    std::vector<std::int32_t> out(m);
    if (a.file->fd_ < 0) {
      if (!a.held) throw EditorError("its " + std::string(rec.name) + " array is not read from text files");
      convert<double>(reinterpret_cast<const unsigned char*>(a.file->text_values_.data() + a.at), m, out.data());
      return out;
    }
    const std::uint64_t element = element_bytes(a.type);
    std::vector<unsigned char> bytes(m * element);
    const std::string what = "an array of " + std::to_string(a.count) + " values needs " + std::to_string(a.count * element) + " bytes";
    Source src(a, rec.name, what);
    if (src.fill(bytes.data(), bytes.size()) < bytes.size()) throw EditorError(what + " but its compressed data holds only " + std::to_string(src.produced()));
    convert_from(a.type, bytes.data(), m, out.data());
    return out;
  }

  // The array's values decoded on this thread; its claim checked already. The buffer is made once,
  // with room for the values stored or decoded, whichever take more, and nothing is copied out of
  // it: a deflated array is inflated into it and converted where it lies, then what a narrower type
  // leaves of it is given back.
  template <class To>
  static FbxBuffer<To> decode_now(const FbxRecord& rec) {
    const FbxArray& a = *rec.array;
    const std::uint64_t element = element_bytes(a.type), claim = a.count * element;
    const bool text = a.file->fd_ < 0;
    if (text && !a.held) throw EditorError("its " + std::string(rec.name) + " array is not read from text files");
    const std::uint64_t room = text || a.encoding != 1 ? a.count * sizeof(To) : std::max<std::uint64_t>(claim, a.count * sizeof(To));
    FbxBuffer<To> out;
    if (void* p = std::malloc(static_cast<std::size_t>(std::max<std::uint64_t>(room, 1)))) {
      out.p_.reset(static_cast<To*>(p));
    } else {
      throw std::bad_alloc();
    }
    out.n_ = a.count;
    if (text) {  // the values held while it was read
      convert<double>(reinterpret_cast<const unsigned char*>(a.file->text_values_.data() + a.at), a.count, out.data());
      return out;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    if (a.encoding == 1 && inflate_whole(a, bytes)) {
      if (!stored_as<To>(a.type)) convert_in_place<To>(a.type, bytes, a.count);
      if (room > a.count * sizeof(To)) {  // narrowed: the tail goes back, the values stay where they are
        if (void* q = std::realloc(out.p_.get(), static_cast<std::size_t>(std::max<std::uint64_t>(a.count * sizeof(To), 1)))) {
          static_cast<void>(out.p_.release());
          out.p_.reset(static_cast<To*>(q));
        }
      }
      return out;
    }
    const std::string what = "an array of " + std::to_string(a.count) + " values needs " + std::to_string(claim) + " bytes";
    Source src(a, rec.name, what);
    auto short_data = [&] { return EditorError(what + " but its compressed data holds only " + std::to_string(src.produced())); };
    if (stored_as<To>(a.type)) {  // straight into the buffer
      if (src.fill(bytes, claim) < claim) throw short_data();
    } else {
      unsigned char scratch[1 << 15];
      const std::uint64_t step = sizeof scratch / element * element;
      for (std::uint64_t done = 0; done < claim;) {
        const std::uint64_t want = std::min(step, claim - done);
        if (src.fill(scratch, want) < want) throw short_data();
        convert_from(a.type, scratch, static_cast<std::size_t>(want / element), out.data() + done / element);
        done += want;
      }
    }
    src.finish();
    return out;
  }
};

FbxBuffer<double> FbxRecord::reals(std::uint64_t most) const { return FbxDecoder::decode<double>(*this, most); }
FbxBuffer<float> FbxRecord::floats(std::uint64_t most) const { return FbxDecoder::decode<float>(*this, most); }
FbxBuffer<std::int32_t> FbxRecord::ints(std::uint64_t most) const { return FbxDecoder::decode<std::int32_t>(*this, most); }
std::vector<std::int32_t> FbxRecord::leading_ints(std::size_t n) const { return FbxDecoder::leading(*this, n); }

void FbxRecord::decode_ahead(FbxValues kind, std::uint64_t most) const {
  if (kind == FbxValues::Reals) FbxDecoder::start<double>(*this, most);
  if (kind == FbxValues::Floats) FbxDecoder::start<float>(*this, most);
  if (kind == FbxValues::Ints) FbxDecoder::start<std::int32_t>(*this, most);
}

std::uint64_t fbx_bytes_inflated() { return g_inflated.load(); }

std::vector<std::string> fbx_texture_files(const std::string& path) {
  // Only the small records are read: a mesh's geometry and curves are passed over by their ends,
  // and no array is inflated.
  const auto file =
      read_fbx_records(path, [](std::string_view name) { return name == "Geometry" || name == "AnimationCurve"; });
  const FbxRecord& root = file->root();
  const FbxRecord* header = root.child("FBXHeaderExtension");
  const FbxRecord* creator = header ? header->child("Creator") : nullptr;
  if (root.children.empty() || &*root.children.begin() != header || !creator || creator->props.empty() ||
      creator->props[0].s != FBX_WRITER_CREATOR)
    throw EditorError("it is no FBX file of this editor's exporter");
  std::vector<std::string> files;
  const FbxRecord* objects = root.child("Objects");
  if (!objects) return files;
  for (const FbxRecord& o : objects->children) {
    if (o.name != "Video" && o.name != "Texture") continue;
    const FbxRecord* name = o.child("RelativeFilename");
    if (!name || name->props.empty() || !name->props[0].is_string || name->props[0].s.empty()) continue;
    const std::string s(name->props[0].s);
    if (std::find(files.begin(), files.end(), s) == files.end()) files.push_back(s);
  }
  return files;
}

}  // namespace unreal
