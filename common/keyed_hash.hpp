#pragma once
// The hash of hash tables whose keys come from the other side of the link: names, ids, paths and
// URIs from Blender's messages and files. The standard library's string hash takes no key, so
// anyone who can write to the port can work out names that all land in one bucket, and every
// look-up in such a table then walks all of them: 42,000 such names in one message cost seconds
// of a frame. These tables hash with SipHash-1-3 under a 128-bit key drawn once per process from
// the system's random source, so the bucket a name falls in cannot be worked out from outside.
//
// Tables whose keys are fixed (message types, node kinds) and only looked up with outside texts
// need none of this.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

struct HashKey {
  std::uint64_t k0 = 0, k1 = 0;
  bool operator==(const HashKey&) const = default;
};

// SipHash-1-3 of `bytes` under `key`: the short-input variant, one round per word.
std::uint64_t siphash13(const HashKey& key, std::string_view bytes);
// SipHash-2-4, the reference variant: the same code with the reference's rounds, so that the
// published test vectors check it.
std::uint64_t siphash24(const HashKey& key, std::string_view bytes);

// The process's own key, drawn on first use (OpenSSL's RAND_bytes; std::random_device should that
// fail) and kept until the process ends.
const HashKey& process_hash_key();

// The hash of such tables, for std::unordered_map and std::unordered_set (the aliases below). It
// takes its key when it is made, so a table keeps one key for its life; look-ups by
// std::string_view or const char* need no copy of the key text (with std::equal_to<>).
class TextHash {
 public:
  using is_transparent = void;
  // The key of the moment: the process's own, or what a HashSeam in force says.
  TextHash();
  std::size_t operator()(std::string_view text) const {
    return one_bucket_ ? 0 : static_cast<std::size_t>(siphash13(key_, text));
  }

 private:
  HashKey key_;
  bool one_bucket_;
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
// Views into texts that outlive the table.
template <class V>
using TextViewMap = std::unordered_map<std::string_view, V, TextHash, std::equal_to<>>;
using TextViewSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

// Test seam: while one lives, every TextHash made hashes under the key it names, or puts every text
// in one bucket (what names chosen against a known key would do); those made before keep theirs.
// One at a time, made and dropped while no other thread makes tables.
class HashSeam {
 public:
  struct OneBucket {};
  static constexpr OneBucket one_bucket{};

  explicit HashSeam(HashKey key);
  explicit HashSeam(OneBucket);
  ~HashSeam();
  HashSeam(const HashSeam&) = delete;
  HashSeam& operator=(const HashSeam&) = delete;
};

}  // namespace corvane
