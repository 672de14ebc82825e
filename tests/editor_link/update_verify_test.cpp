// Signature checks of the release server's answers.
#include <gtest/gtest.h>

#include <string>

#include "common/digests.hpp"
#include "editor_link/update/verify.hpp"

namespace {

using corvane_editor::ed_verify;

// Two hex digits make each byte. The loop stops when fewer than two remain, so an odd last digit
// is dropped, and an empty string gives the empty message of the first vector.
std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

struct Rfc8032Case {
  const char* pub;
  const char* msg;
  const char* sig;
};

// The first three Ed25519 vectors of RFC 8032, section 7.1.
const Rfc8032Case RFC[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(UpdateVerify, RfcVectorsHoldAndAnyFlippedBitBreaksThem) {
  for (const auto& v : RFC) {
    const std::string pub = unhex(v.pub), msg = unhex(v.msg), sig = unhex(v.sig);
    EXPECT_TRUE(ed_verify(pub, msg, sig)) << v.pub;
    // This takes every 37th of the 512 signature bits, 0 to 481, fourteen in all across both
    // halves; bit / 8 picks the byte and bit % 8 the bit within it.
    for (std::size_t bit = 0; bit < 512; bit += 37) {
      std::string s = sig;
      s[bit / 8] ^= static_cast<char>(1 << (bit % 8));
      EXPECT_FALSE(ed_verify(pub, msg, s)) << v.pub << " sig bit " << bit;
    }
    // This takes every 29th of the 256 key bits, 0 to 232, nine in all.
    for (std::size_t bit = 0; bit < 256; bit += 29) {
      std::string k = pub;
      k[bit / 8] ^= static_cast<char>(1 << (bit % 8));
      EXPECT_FALSE(ed_verify(k, msg, sig)) << v.pub << " key bit " << bit;
    }
    EXPECT_FALSE(ed_verify(pub, msg + "x", sig));
    // The first vector's message is empty, so only the other vectors get a flipped byte.
    if (!msg.empty()) {
      std::string m = msg;
      m[0] ^= 1;
      EXPECT_FALSE(ed_verify(pub, m, sig));
    }
  }
}

// The key must be exactly 32 bytes and the signature exactly 64: one byte short or one zero byte
// extra is refused.
TEST(UpdateVerify, WrongLengthsAreInvalid) {
  const std::string pub = unhex(RFC[1].pub), msg = unhex(RFC[1].msg), sig = unhex(RFC[1].sig);
  EXPECT_FALSE(ed_verify(pub.substr(0, 31), msg, sig));
  EXPECT_FALSE(ed_verify(pub + '\0', msg, sig));
  EXPECT_FALSE(ed_verify(pub, msg, sig.substr(0, 63)));
  EXPECT_FALSE(ed_verify(pub, msg, sig + '\0'));
  EXPECT_FALSE(ed_verify("", msg, ""));
}

// S + L still satisfies the group equation, so only the range check can refuse it.
TEST(UpdateVerify, ScalarAtOrAboveTheGroupOrderIsInvalid) {
  const std::string pub = unhex(RFC[1].pub), msg = unhex(RFC[1].msg), sig = unhex(RFC[1].sig);
  const std::string L = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // S is the signature's second half, a little-endian number; adding L byte by byte with carry
  // gives S + L, while the first half, R, is kept.
  std::string plus = sig.substr(0, 32);
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(sig[32 + i]) + static_cast<unsigned char>(L[i]) + carry;
    plus.push_back(static_cast<char>(sum & 0xff));
    carry = sum >> 8;
  }
  // No carry leaves the top byte, so plus is still 64 bytes and can fail only on the range check.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(ed_verify(pub, msg, plus));
  // S equal to L is refused too.
  EXPECT_FALSE(ed_verify(pub, msg, sig.substr(0, 32) + L));
}

TEST(UpdateVerify, NonCanonicalOrSignedZeroPointsAreInvalid) {
  const std::string pub = unhex(RFC[1].pub), msg = unhex(RFC[1].msg), sig = unhex(RFC[1].sig);
  const std::string p = unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const std::string one = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  const std::string p_minus_1 = unhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Sets the top bit of the last byte, the sign bit of the encoding.
  auto signed_ = [](std::string s) {
    s[31] = static_cast<char>(s[31] | 0x80);
    return s;
  };
  for (const std::string& bad : {p, signed_(p), signed_(one), signed_(p_minus_1),
                                 unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")}) {
    EXPECT_FALSE(ed_verify(bad, msg, sig)) << corvane::to_hex(bad);
    // Each bad encoding is tried both as the public key and as R.
    EXPECT_FALSE(ed_verify(pub, msg, bad + sig.substr(32))) << corvane::to_hex(bad);
  }
}

}  // namespace

namespace {

TEST(UpdateVerify, SmallOrderAndNonCanonicalKeysAreRefused) {
  const std::string order8 = "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05";
  const std::string order8b = "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";
  const std::string p_minus_1 = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
  const std::string neutral = "0100000000000000000000000000000000000000000000000000000000000000";
  const std::string refused[] = {
      neutral,                                                             // y = 1
      p_minus_1,                                                           // order 2
      std::string(64, '0'),                                                // y = 0: order 4
      "0000000000000000000000000000000000000000000000000000000000000080",  // the same, sign bit set
      order8,
      order8b,
      order8.substr(0, 62) + "85",                                          // sign bit set
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1, the neutral point again
  };
  for (const auto& k : refused) EXPECT_FALSE(corvane_editor::usable_public_key(unhex(k))) << k;
  // The keys of the three vectors are accepted, so the refusals above are specific to the bad
  // keys.
  for (const auto& v : RFC) EXPECT_TRUE(corvane_editor::usable_public_key(unhex(v.pub))) << v.pub;

  // Under the neutral key [S]B = R + [k]A holds for R = B and S = 1, whatever the message.
  const std::string base = "5866666666666666666666666666666666666666666666666666666666666666";
  // R is base, and S is 1, written little-endian as 01 followed by zeros.
  const std::string forged = unhex(base) + unhex("01" + std::string(62, '0'));
  // Both messages are refused, so ed_verify itself must reject the neutral key rather than rely on
  // the equation.
  EXPECT_FALSE(ed_verify(unhex(neutral), "any message", forged));
  EXPECT_FALSE(ed_verify(unhex(neutral), "another", forged));
}

}  // namespace
