#pragma once
// Message digests over OpenSSL.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

enum class DigestKind { md5, sha1, sha256, sha512 };

// The digest of bytes as raw bytes (16, 20, 32 or 64 of them) or as lower-case hexadecimal.
std::string digest(DigestKind kind, std::string_view bytes);
std::string digest_hex(DigestKind kind, std::string_view bytes);

inline std::string md5_hex(std::string_view b) { return digest_hex(DigestKind::md5, b); }
inline std::string sha1_hex(std::string_view b) { return digest_hex(DigestKind::sha1, b); }
inline std::string sha256_hex(std::string_view b) { return digest_hex(DigestKind::sha256, b); }
inline std::string sha512_hex(std::string_view b) { return digest_hex(DigestKind::sha512, b); }

// The digest of the file `path`, read in pieces, as lower-case hexadecimal. Raises Error, naming
// the file, when it cannot be read.
std::string file_digest_hex(DigestKind kind, const std::filesystem::path& path);

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::string_view bytes);

// A digest fed piece by piece (large files).
class Hasher {
 public:
  explicit Hasher(DigestKind kind);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void update(std::string_view bytes);
  std::string finish();      // raw bytes; the hasher starts over afterwards
  std::string finish_hex();

 private:
  DigestKind kind_;
  void* ctx_;  // EVP_MD_CTX
};

}  // namespace corvane
