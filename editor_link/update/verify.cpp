#include "editor_link/update/verify.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace corvane_editor {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// The field prime 2^255 - 19 and the group order L, both little-endian.
constexpr Bytes32 P = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr Bytes32 L = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

Bytes32 load(std::string_view s) {
  Bytes32 b{};
  for (std::size_t i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(s[i]);
  return b;
}

// a < b for little-endian 256-bit numbers.
bool less(const Bytes32& a, const Bytes32& b) {
  for (std::size_t i = 32; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// The checks of point decoding that must hold whatever the library accepts: y below p, and no
// sign bit on the two points whose x is 0 (y = 1 and y = p - 1).
bool decodable(std::string_view enc) {
  Bytes32 y = load(enc);
  const bool sign = (y[31] & 0x80) != 0;
  y[31] &= 0x7f;
  if (!less(y, P)) return false;
  if (!sign) return true;
  Bytes32 one{};
  one[0] = 1;
  Bytes32 p_minus_1 = P;
  p_minus_1[0] -= 1;
  return y != one && y != p_minus_1;
}

// The y coordinates (sign bit cleared) of the eight points of small order: the neutral point
// (y = 1), the point of order 2 (y = p - 1), the two of order 4 (y = 0) and the four of order 8.
// Their non-canonical spellings (y = p, p + 1) are refused already by y < p.
constexpr Bytes32 SMALL_ORDER_Y[] = {
    {0x00},
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
};

}  // namespace

bool usable_public_key(std::string_view pub) {
  if (pub.size() != 32 || !decodable(pub)) return false;
  Bytes32 y = load(pub);
  y[31] &= 0x7f;
  for (const Bytes32& bad : SMALL_ORDER_Y)
    if (y == bad) return false;
  return true;
}

bool ed_verify(std::string_view pub, std::string_view msg, std::string_view sig) {
  if (!usable_public_key(pub) || sig.size() != 64) return false;
  if (!decodable(sig.substr(0, 32))) return false;
  if (!less(load(sig.substr(32, 32)), L)) return false;

  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size());
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = false;
  if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
    ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace corvane_editor
