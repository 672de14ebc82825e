/*
 * Checks the digest helpers in three ways. The one-shot hex functions are compared with fixed
 * expected strings. The streaming Hasher, fed uneven pieces, must match the one-shot result.
 * file_digest_hex must match hashing the same bytes in memory, at sizes around 65536 and for a
 * missing path, which must raise an Error naming the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/digests.hpp"
#include "common/error.hpp"

using namespace corvane;

TEST(Digests, KnownVectors) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex(std::string_view("\0", 1)), "93b885adfe0da089cdf634904fd59f71");  // NUL is data
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // digest returns raw bytes, so a sha256 result is 32 bytes long, and to_hex of a raw md5 must
  // equal md5_hex, tying the two forms together.
  EXPECT_EQ(digest(DigestKind::sha256, "abc").size(), 32u);
  EXPECT_EQ(to_hex(digest(DigestKind::md5, "abc")), md5_hex("abc"));
}

TEST(Digests, PiecewiseEqualsWhole) {
  // The blob is 256000 bytes, holding each byte value 0..255 a thousand times.
  std::string blob;
  for (int i = 0; i < 1000; ++i)
    for (int b = 0; b < 256; ++b) blob += char(b);
  const std::string want = "b57b64b198d5d59ce5a22a9b9f25e72a7d081476d432051aa923f3dbebb90934";  // hashlib
  EXPECT_EQ(sha256_hex(blob), want);
  Hasher h(DigestKind::sha256);
  // 256000 = 32 × 7777 + 7136, so there are 33 updates and the last is short; substr clamps at the
  // end instead of throwing.
  for (size_t at = 0; at < blob.size(); at += 7777) h.update(std::string_view(blob).substr(at, 7777));
  EXPECT_EQ(h.finish_hex(), want);
  h.update("abc");  // starts over after finishing
  EXPECT_EQ(h.finish_hex(), sha256_hex("abc"));
}

// A file is read in pieces: sizes around the piece size digest as the whole bytes do.
TEST(Digests, FileEqualsItsBytes) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs in separate processes from sharing one directory.
  const fs::path dir = fs::temp_directory_path() / ("corvane_digests_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "blob.bin";
  // 200003 = 3 × 65536 + 3395, leaving a short tail past the whole multiples.
  for (const std::size_t size : std::initializer_list<std::size_t>{0, 1, 65535, 65536, 65537, 200003}) {
    std::string blob(size, '\0');
    // Byte i is i*131 mod 251 (for example i = 2 gives 11), so the content differs between
    // neighbouring pieces.
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>(i * 131 % 251);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file, std::ios::binary) << blob;
    EXPECT_EQ(file_digest_hex(DigestKind::md5, file), md5_hex(blob)) << size;
    EXPECT_EQ(file_digest_hex(DigestKind::sha256, file), sha256_hex(blob)) << size;
  }
  // Any exception other than Error escapes the test and fails it; a call that throws nothing
  // reaches ADD_FAILURE.
  try {
    file_digest_hex(DigestKind::md5, dir / "missing.bin");
    ADD_FAILURE() << "a missing file has no digest";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}
