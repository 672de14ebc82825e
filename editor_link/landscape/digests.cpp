/*
 * Computes MD5 digests of PNG image content. A chunk walk finds the IDAT spans, which are inflated
 * in 64 KiB steps. The inflated (filtered) scan lines are hashed, so the compression level and the
 * chunk split make no difference. A file with no IDAT chunk is hashed whole. RowsDigest produces
 * the same digest from raw RGBA rows by running them through the PNG row filter the exporter uses.
 * The paint digest combines the per-file digests of distinct files in path order.
 */
#include "editor_link/landscape/digests.hpp"

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "common/error.hpp"
#include "headless/rendering.hpp"

namespace corvane_editor {

namespace {

// Bytes read per step of the walk and of the inflation.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

// With 6 attempts there are at most 5 waits of 0.05 s (0.25 s) before the error.
std::ifstream open_with_retry(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    std::ifstream f(path, std::ios::binary);
    if (f) return f;
    if (attempt >= MD5_OPEN_ATTEMPTS) throw corvane::Error("cannot read " + path);
    std::this_thread::sleep_for(std::chrono::duration<double>(MD5_RETRY_WAIT_S));
  }
}

// PNG stores chunk lengths as big-endian 32-bit values.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The (offset, length) of the data of every IDAT chunk before IEND, each bounded by the file end.
std::vector<std::pair<std::uint64_t, std::uint64_t>> idat_spans(std::ifstream& f, std::uint64_t size) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  // Skips the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte
  // CRC, so the next chunk starts 12 + n bytes on.
  std::uint64_t off = 8;
  while (off + 8 <= size) {
    unsigned char head[8];
    f.seekg(static_cast<std::streamoff>(off));
    if (!f.read(reinterpret_cast<char*>(head), 8)) break;
    const std::uint64_t n = be32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // The length is clamped to the bytes left, so a length that claims too much cannot send a read
    // past the end.
    if (type == "IDAT") spans.emplace_back(off + 8, std::min(n, size - (off + 8)));
    if (type == "IEND") break;
    off += 12 + n;
  }
  // Clears the fail state that a short read leaves, so the seeks that follow still work.
  f.clear();
  return spans;
}

}  // namespace

std::string _md5_file(const std::string& path) {
  std::ifstream f = open_with_retry(path);
  f.seekg(0, std::ios::end);
  const auto end = f.tellg();
  // A negative tellg is treated as an empty file, which finds no spans and is hashed whole.
  const std::uint64_t size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  const auto spans = idat_spans(f, size);
  corvane::Hasher md5(corvane::DigestKind::md5);
  std::vector<char> in(READ_CHUNK_BYTES);

  // The gcount test also hashes the final partial block that makes read report failure.
  if (spans.empty()) {
    f.seekg(0);
    while (f.read(in.data(), static_cast<std::streamsize>(in.size())) || f.gcount() > 0)
      md5.update(std::string_view(in.data(), static_cast<std::size_t>(f.gcount())));
    return md5.finish_hex();
  }

  // Zero-initialisation gives zlib its default allocator; inflateInit needs no input yet.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw corvane::Error("cannot inflate " + path);
  std::vector<unsigned char> out(READ_CHUNK_BYTES);
  std::uint64_t inflated = 0;
  bool done = false;
  try {
    for (const auto& [start, len] : spans) {
      f.seekg(static_cast<std::streamoff>(start));
      std::uint64_t left = len;
      while (left > 0 && !done) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
        if (!f.read(in.data(), static_cast<std::streamsize>(take))) throw corvane::Error("cannot read " + path);
        left -= take;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(take);
        while (z.avail_in > 0 && !done) {
          z.next_out = out.data();
          z.avail_out = static_cast<uInt>(out.size());
          const int rc = inflate(&z, Z_NO_FLUSH);
          // Z_BUF_ERROR only means no progress with the current buffers, so it is not fatal.
          if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw corvane::Error("image data of " + path + " does not inflate: " + (z.msg ? z.msg : "error " + std::to_string(rc)));
          const std::size_t got = out.size() - z.avail_out;
          inflated += got;
          // The limit is checked before the batch is hashed, so a stream that keeps growing stops
          // as soon as it passes MD5_MAX_INFLATED_BYTES.
          if (inflated > MD5_MAX_INFLATED_BYTES) throw corvane::Error("image data of " + path + " inflates too far");
          md5.update(std::string_view(reinterpret_cast<const char*>(out.data()), got));
          if (rc == Z_STREAM_END) done = true;
          // No output and no progress: the loop reads the next piece of input instead of spinning.
          if (rc == Z_BUF_ERROR && got == 0) break;
        }
      }
      // After the end of the stream, any later IDAT data is ignored.
      if (done) break;
    }
    // What is still buffered inside zlib once the input has run out.
    while (!done) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // Drains what zlib still holds. A round that yields nothing without reaching the stream end
      // means the data stopped early, and it raises instead of looping forever.
      const int rc = inflate(&z, Z_SYNC_FLUSH);
      const std::size_t got = out.size() - z.avail_out;
      inflated += got;
      if (inflated > MD5_MAX_INFLATED_BYTES) throw corvane::Error("image data of " + path + " inflates too far");
      md5.update(std::string_view(reinterpret_cast<const char*>(out.data()), got));
      if (rc == Z_STREAM_END) done = true;
      else if (got == 0 || (rc != Z_OK && rc != Z_BUF_ERROR))
        throw corvane::Error("image data of " + path + " does not inflate: " +
                             (z.msg ? z.msg : std::string("incomplete or truncated stream")));
    }
  } catch (...) {
    // The zlib state is freed on both paths.
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  return md5.finish_hex();
}

// Four 8-bit channels with the export's filter, so each filtered line matches the file's byte for
// byte.
RowsDigest::RowsDigest(std::uint32_t width)
    : filter_(width, 4, 8, unreal::RENDER_TARGET_PNG_FILTER), md5_(corvane::DigestKind::md5) {}

void RowsDigest::add(const std::uint8_t* rgba, std::size_t rows) {
  for (std::size_t y = 0; y < rows; ++y) {
    // The filter keeps the previous row because some filters refer to the row above. Rows must
    // therefore come top to bottom, in order across calls to add.
    const auto& line = filter_.next(rgba + y * filter_.line_bytes());
    md5_.update(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
  }
}

// The map drops repeated paths and orders the rest, so each file is read once; for example, two
// groups naming one file add one digest.
std::string _paint_md5(const corvane::Json& paint) {
  std::map<std::string, std::string> digests;
  for (const auto& g : paint) {
    if (!g.is_object() || !g.contains("file") || !g["file"].is_string())
      throw corvane::Error("paint group without \"file\"");
    digests.emplace(g["file"].get<std::string>(), std::string());
  }
  for (auto& [path, d] : digests) d = _md5_file(path);
  return paint_md5_of(digests);
}

// Hashes the hex digests one after another in ascending path order; an empty map gives the MD5 of
// no input.
std::string paint_md5_of(const std::map<std::string, std::string>& digests) {
  corvane::Hasher md5(corvane::DigestKind::md5);
  for (const auto& [path, d] : digests) md5.update(d);
  return md5.finish_hex();
}

}  // namespace corvane_editor
