#pragma once
// Checks the release server's Ed25519 signatures: pure Ed25519 (no context, no pre-hashing).
// Verifies only; public inputs, so nothing here needs to run in constant time.
#include <string_view>

namespace corvane_editor {

// A 32-byte key that is a canonical encoding (y below the field prime) of a point outside the
// small-order points. A small-order key, the neutral point above all, would let one signature
// verify any message; such a key is refused when it is read, and no signature verifies under it.
bool usable_public_key(std::string_view pub);

// True when `sig` (64 bytes: R then S little-endian) is a valid signature of `msg` under the
// 32-byte public key `pub`. An unusable key, wrong lengths, an R whose y is not below the field
// prime or that does not decode, and an S not below the group order all give false without an
// error.
bool ed_verify(std::string_view pub, std::string_view msg, std::string_view sig);

}  // namespace corvane_editor
