#pragma once
// The wire codec of link messages: one JSON text per line.
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"

namespace corvane {

struct DecodeError : Error {
  using Error::Error;
};

// Compact, ASCII-only, members in insertion order, shortest round-trip doubles, bare NaN/Infinity.
// No trailing line feed.
std::string encode(const Json& value);
// Appends what encode() would return: large texts built piece by piece skip the extra copy.
void encode_to(std::string& dst, const Json& value);

// Strict UTF-8 JSON text with surrounding whitespace; accepts NaN/Infinity/-Infinity; a repeated
// member keeps its last value at its first position. Throws DecodeError.
Json decode(std::string_view text);

// Frees a value, children first and in place. Cheaper than letting it go out of scope for large
// arrays: the JSON library's destructor first moves every element of a container onto a stack of
// its own (fresh memory, one page fault per 4 KiB). The room of the largest array is kept for the
// next decode on this thread, up to a bound, so its pages are warm.
void release(Json&& value);

}  // namespace corvane
