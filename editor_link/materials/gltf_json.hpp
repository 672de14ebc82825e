#pragma once
// Reading glTF documents the way the material code needs it: members that may be missing, null or
// empty, numbers converted like float(), and whole-number indices into a document's lists.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace corvane_editor {

// The member `key` of `o` when `o` is an object holding it, else nullptr.
const corvane::Json* gltf_member(const corvane::Json& o, std::string_view key);

// The object under `key`: a missing, null or empty value gives an empty object; any other value
// that is not an object raises corvane::Error.
corvane::Json gltf_object(const corvane::Json& o, std::string_view key);

// The extension object `key` when it is there and not null; raises for a value that is not an
// object.
std::optional<corvane::Json> gltf_extension(const corvane::Json& ext, std::string_view key);

// float() of the member, or `fallback` when the member is missing; raises for null and other
// values that are no number.
double gltf_number(const corvane::Json& o, std::string_view key, double fallback);

// The list under `key` of the document (missing or null: empty), not copied: it lives as long as
// `doc`. Raises for another type.
const corvane::Json& gltf_list(const corvane::Json& doc, std::string_view key);

// `v` as an index into a list of `size` entries: a whole number from 0 to size - 1; else nothing.
std::optional<long long> gltf_index(const corvane::Json* v, std::size_t size);

// Percent-decoding of a URI path; a "%" not followed by two hex digits stays as it is.
std::string gltf_percent_decoded(const std::string& s);

// Whether a URI names a scheme ("http:", "file:", "C:"): letters, digits, "+", "-", "." before ":".
bool gltf_has_scheme(const std::string& uri);

}  // namespace corvane_editor
