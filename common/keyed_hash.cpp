#include "common/keyed_hash.hpp"

#include <openssl/rand.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <random>

namespace corvane {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  template <int C>
  void absorb(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }
};

// SipHash with C rounds per word and D to finish, as its authors' reference has it.
template <int C, int D>
std::uint64_t siphash(const HashKey& key, std::string_view bytes) {
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
             key.k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.absorb<C>(load_le64(p + i));
  // The last word: the bytes left over and the length's low byte at the top.
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t i = whole; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
  s.absorb<C>(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

HashKey draw_key() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (unsigned char& c : b) c = static_cast<unsigned char>(rd());
  }
  return {load_le64(b), load_le64(b + 8)};
}

// What a HashSeam in force says. Atomics only so that a table made on another thread meanwhile
// reads a whole value; a seam is for tests on one thread.
enum Mode : int { kOwnKey, kSeamKey, kOneBucket };
std::atomic<int> g_mode{kOwnKey};
std::atomic<std::uint64_t> g_k0{0}, g_k1{0};

}  // namespace

std::uint64_t siphash13(const HashKey& key, std::string_view bytes) { return siphash<1, 3>(key, bytes); }
std::uint64_t siphash24(const HashKey& key, std::string_view bytes) { return siphash<2, 4>(key, bytes); }

const HashKey& process_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

TextHash::TextHash() : one_bucket_(false) {
  switch (g_mode.load(std::memory_order_acquire)) {
    case kSeamKey:
      key_ = {g_k0.load(std::memory_order_relaxed), g_k1.load(std::memory_order_relaxed)};
      break;
    case kOneBucket:
      one_bucket_ = true;
      break;
    default:
      key_ = process_hash_key();
  }
}

HashSeam::HashSeam(HashKey key) {
  g_k0.store(key.k0, std::memory_order_relaxed);
  g_k1.store(key.k1, std::memory_order_relaxed);
  g_mode.store(kSeamKey, std::memory_order_release);
}
HashSeam::HashSeam(OneBucket) { g_mode.store(kOneBucket, std::memory_order_release); }
HashSeam::~HashSeam() { g_mode.store(kOwnKey, std::memory_order_release); }

}  // namespace corvane
