// The keyed hash of tables whose keys come from the other side of the link.
#include "common/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using corvane::HashKey;
using corvane::HashSeam;
using corvane::TextHash;
using corvane::TextSet;

// SipHash-2-4 against its authors' published vectors (key 00 01 .. 0f, message 00 01 .. n-1), and
// SipHash-1-3, the same code with fewer rounds, against Python's own string hash: SipHash-1-3 under
// an all-zero key when PYTHONHASHSEED=0.
TEST(KeyedHash, MatchesReferenceValues) {
  const HashKey ref{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  auto counting = [](int n) {
    std::string m;
    for (int i = 0; i < n; ++i) m += static_cast<char>(i);
    return m;
  };
  EXPECT_EQ(corvane::siphash24(ref, ""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(corvane::siphash24(ref, counting(8)), 0x93f5f5799a932462ull);
  EXPECT_EQ(corvane::siphash24(ref, counting(15)), 0xa129ca6149be45e5ull);

  struct Row {
    const char* text;
    std::uint64_t hash;
  };
  for (const Row& r : {Row{"abc", 0xc03bc3a0042630f2ull}, Row{"abcdefgh", 0x3f7b849c0b8e35eaull},
                       Row{"hello world, 20 bytes", 0x41ad3cb6603ce07cull},
                       Row{"mat_params name 0123456789", 0xb446752de0d3a331ull}})
    EXPECT_EQ(corvane::siphash13(HashKey{}, r.text), r.hash) << r.text;
}

// A table keeps the key it was made with; a seam sets the key of tables made while it lives, and
// the process's own key (never the seam's or zero) comes back after it.
TEST(KeyedHash, TablesTakeTheirKeyWhenMade) {
  const HashKey chosen{1, 2};
  const TextHash own;
  EXPECT_EQ(own("name"), corvane::siphash13(corvane::process_hash_key(), "name"));
  EXPECT_NE(corvane::process_hash_key(), HashKey{});
  {
    HashSeam seam(chosen);
    const TextHash under;
    EXPECT_EQ(under("name"), corvane::siphash13(chosen, "name"));
    EXPECT_EQ(own("name"), corvane::siphash13(corvane::process_hash_key(), "name"));
  }
  {
    HashSeam seam(HashSeam::one_bucket);
    TextSet all;
    for (int i = 0; i < 50; ++i) all.insert("n" + std::to_string(i));
    EXPECT_EQ(all.bucket_size(all.bucket("n0")), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(all.count("n" + std::to_string(i)), 1u);
    EXPECT_EQ(all.count("n50"), 0u);
  }
  EXPECT_EQ(TextHash()("name"), own("name"));
}

TextSet made_under(const HashKey& key) {
  HashSeam seam(key);
  return TextSet();
}

// Names that share one bucket under a known key (as someone who knew the key could pick them) are
// spread by another key, the process's own too.
TEST(KeyedHash, NamesThatShareABucketUnderOneKeySpreadUnderAnother) {
  TextSet known = made_under(HashKey{0x1234, 0x5678});
  known.rehash(64);
  const std::size_t target = known.bucket("p0");
  std::vector<std::string> names;
  for (int i = 0; names.size() < 8; ++i)
    if (std::string n = "p" + std::to_string(i); known.bucket(n) == target) names.push_back(n);
  for (const auto& n : names) known.insert(n);
  ASSERT_EQ(known.bucket_size(target), names.size());

  auto spread = [&](TextSet other) {
    other.rehash(64);
    EXPECT_EQ(other.bucket_count(), known.bucket_count());
    std::set<std::size_t> buckets;
    for (const auto& n : names) buckets.insert(other.bucket(n));
    return buckets.size();
  };
  EXPECT_GE(spread(made_under(HashKey{0x9abc, 0xdef0})), 5u);
  EXPECT_GT(spread(TextSet()), 1u);  // a fresh key: all eight in one bucket is a chance of 1 in 67^7
}

}  // namespace
