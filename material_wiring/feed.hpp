#pragma once
// The expressions behind one input of a compiled graph's Custom expression (internal to the wiring).
#include <any>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "material_wiring/wiring.hpp"

namespace corvane_wiring {

// The column of the expressions whose output feeds a Custom input.
inline constexpr int FEED_X = -900;

// Creates an expression of class "MaterialExpression" + `cls` in `m` at (x, y) and sets the named
// editor properties on it in the order given.
unreal::Ref<unreal::MaterialExpression> _expr(const unreal::Ref<unreal::Material>& m, std::string_view cls, int x,
                                              int y,
                                              std::initializer_list<std::pair<const char*, std::any>> props = {});

// The expression whose output feeds the Custom input described by `spec`, on row `y`, and that
// output's name ("" the default output).
std::pair<unreal::Ref<unreal::MaterialExpression>, std::string> _feed(const unreal::Ref<unreal::Material>& m,
                                                                      const corvane::Json& spec, int y,
                                                                      const Textures& textures);

// Raises what _feed would raise for `spec` (a missing key, an unknown kind, a value that is not a
// number), without touching any material.
void check_feed(const corvane::Json& spec);

}  // namespace corvane_wiring
