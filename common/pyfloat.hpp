#pragma once
// Doubles written, read and rounded the way the peer's Python does it.
#include <string>
#include <string_view>

namespace corvane {

// Python's repr(float): the shortest text that reads back to the same double; fixed notation
// for decimal exponents -4..15 (with ".0" on integral values), else "d.ddde+XX". Non-finite
// values give "nan", "inf", "-inf".
std::string float_repr(double v);
void append_float_repr(std::string& out, double v);
// The same for a finite v, written at out (room for 32 bytes); returns the end.
char* write_float_repr(char* out, double v);

// Python's round(v, n) for n >= 0: the double nearest to the decimal with n places nearest to
// the exact binary value of v, exact ties to even; a zero result is +0.0; NaN and the
// infinities pass through. Throws Error for a negative n.
double round_to(double v, int n);

// Python's float() of a text: surrounding whitespace, sign, "_" between digits, "nan", "inf",
// "infinity" in any case. Throws Error "could not convert string to float: '...'".
double parse_float(std::string_view text);

// The text without the whitespace that float() and int() ignore around a number.
std::string_view strip_space(std::string_view text);

}  // namespace corvane
