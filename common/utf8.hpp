#pragma once
// Small UTF-8 helpers shared by the codec and the value helpers.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane::utf8 {

// Decodes one character at s[i] and advances i. Besides strict UTF-8 it takes the three-byte
// form of a surrogate code point (what the codec stores for an escaped lone surrogate); any
// other byte that does not start a valid sequence comes back as U+DC80..U+DCFF, the way the
// peer decodes undecodable bytes of file names.
inline unsigned next_cp(std::string_view s, size_t& i) {
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = u(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  auto cont = [&](size_t k) { return k < s.size() && (u(k) & 0xc0) == 0x80; };
  if (c >= 0xc2 && c <= 0xdf && cont(i + 1)) {
    unsigned cp = ((c & 0x1f) << 6) | (u(i + 1) & 0x3f);
    i += 2;
    return cp;
  }
  if (c >= 0xe0 && c <= 0xef && cont(i + 1) && cont(i + 2)) {
    unsigned cp = ((c & 0x0f) << 12) | ((u(i + 1) & 0x3f) << 6) | (u(i + 2) & 0x3f);
    if (cp >= 0x800) {
      i += 3;
      return cp;
    }
  }
  if (c >= 0xf0 && c <= 0xf4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    unsigned cp = ((c & 0x07) << 18) | ((u(i + 1) & 0x3f) << 12) | ((u(i + 2) & 0x3f) << 6) | (u(i + 3) & 0x3f);
    if (cp >= 0x10000 && cp <= 0x10ffff) {
      i += 4;
      return cp;
    }
  }
  ++i;
  return 0xdc00 + c;
}

inline void append(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xc0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += char(0xe0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3f));
    out += char(0x80 | (cp & 0x3f));
  } else {
    out += char(0xf0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3f));
    out += char(0x80 | ((cp >> 6) & 0x3f));
    out += char(0x80 | (cp & 0x3f));
  }
}

// Offset of the first byte that breaks strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence), or npos when the whole text is valid.
inline size_t invalid_at(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return i;
    }
    if (i + 1 >= n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if (i + k >= n || (p[i + k] & 0xc0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace corvane::utf8
