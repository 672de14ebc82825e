/*
 * Computes message digests through OpenSSL's EVP interface: in one call over bytes, piece by piece
 * through Hasher, or over a file read in 64 KiB pieces. The algorithm objects are fetched once and
 * shared by every call. Hasher owns one EVP context and sets it up again after each finish, so it
 * can be reused. Failures throw Error.
 */
#include "common/digests.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <vector>

#include "common/error.hpp"

namespace corvane {
namespace {

const EVP_MD* md_of(DigestKind k) {
  // Fetched once: implicit fetching on every call costs more than hashing a short text.
  static EVP_MD* const mds[] = {EVP_MD_fetch(nullptr, "MD5", nullptr), EVP_MD_fetch(nullptr, "SHA1", nullptr),
                                EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_fetch(nullptr, "SHA512", nullptr)};
  // The enum's order (md5, sha1, sha256, sha512) must match the array's. A fetch that failed stays
  // null, so every later use of that kind throws.
  const EVP_MD* md = mds[static_cast<int>(k)];
  if (!md) throw Error("digest algorithm unavailable");
  return md;
}

}  // namespace

std::string to_hex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  // Two characters per byte: 0xa7 gives 'a' from the high nibble (10) and '7' from the low one.
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = hex[b >> 4];
    out[2 * i + 1] = hex[b & 15];
  }
  return out;
}

std::string digest(DigestKind kind, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), out, &len, md_of(kind), nullptr)) throw Error("digest failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string digest_hex(DigestKind kind, std::string_view bytes) { return to_hex(digest(kind, bytes)); }

Hasher::Hasher(DigestKind kind) : kind_(kind), ctx_(EVP_MD_CTX_new()) {
  // The context is freed here because a throwing constructor never runs the destructor.
  if (!ctx_ || !EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), md_of(kind_), nullptr)) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw Error("digest init failed");
  }
}

Hasher::~Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Hasher::update(std::string_view bytes) {
  if (!EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size())) throw Error("digest failed");
}

std::string Hasher::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  auto* c = static_cast<EVP_MD_CTX*>(ctx_);
  // Set up again so the next update starts a new digest. If that fails, the finished digest is
  // lost too.
  if (!EVP_DigestFinal_ex(c, out, &len) || !EVP_DigestInit_ex(c, md_of(kind_), nullptr)) throw Error("digest failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Hasher::finish_hex() { return to_hex(finish()); }

std::string file_digest_hex(DigestKind kind, const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("cannot read " + path.string());
  Hasher h(kind);
  std::vector<char> buf(1 << 16);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last short read sets failbit and ends the loop, but gcount still counts its bytes.
    if (f.gcount() > 0) h.update(std::string_view(buf.data(), static_cast<std::size_t>(f.gcount())));
  }
  // bad() is only a read error; reaching the end of the file alone sets eof and fail.
  if (f.bad()) throw Error("cannot read " + path.string());
  return h.finish_hex();
}

}  // namespace corvane
