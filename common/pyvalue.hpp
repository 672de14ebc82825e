#pragma once
// The peer's dynamic semantics for JSON values: truthiness, float()/int(), str()/repr() and ==.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace corvane {

// bool(v): null, false, 0, 0.0, "" and empty arrays/objects are false; NaN is true.
bool truthy(const Json& v);

// float(v): numbers, booleans and numeric texts (see parse_float). Anything else throws Error
// with the peer's message ("float() argument must be a string or a real number, not 'list'").
double to_float(const Json& v);

// int(v): integers, booleans, floats truncated toward zero, decimal texts with optional sign,
// surrounding whitespace and "_" between digits. NaN, infinities, other texts and other types
// throw Error; so does a value outside the range of long long.
long long to_int(const Json& v);

// v1 == v2: object members compared regardless of order, arrays element by element, numbers by
// exact value across kinds (1 == 1.0 == true), NaN unequal to everything.
bool deep_equal(const Json& a, const Json& b);

// str(v) and repr(v). Texts: str gives the text itself, repr the quoted form; numbers, None,
// True/False, lists and dicts as the peer prints them.
std::string py_str(const Json& v);
std::string py_repr(const Json& v);
std::string repr_str(std::string_view s);

// The peer's type name of a value: "NoneType", "bool", "int", "float", "str", "list", "dict".
const char* py_type_name(const Json& v);

}  // namespace corvane
