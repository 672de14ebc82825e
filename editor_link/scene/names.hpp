#pragma once
// Names safe for assets, content folders and exchange files; numbers rounded for records.
#include <string>
#include <string_view>

namespace corvane_editor {

inline constexpr int MAX_CACHE_NAME = 48;

// Letters, digits and underscores only (one underscore per other code point), no leading or
// trailing underscores, "Mesh" when empty, "M_" before a leading digit, then cut to n characters.
// `name` is UTF-8; invalid bytes count as one code point each.
std::string _safe(std::string_view name, int n = MAX_CACHE_NAME);

// round(v, n) with ties to even on the exact binary value; zero is always +0.0.
double _r(double v, int n);

}  // namespace corvane_editor
