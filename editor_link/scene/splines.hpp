#pragma once
// Spline components as records for Blender: points with tangents and point types, and placement.
#include <array>

#include "common/json.hpp"
#include "headless/actor.hpp"
#include "headless/components.hpp"

namespace corvane_editor {

// The wire table of point types: a point type travels as its index here.
inline constexpr std::array<const char*, 5> PT = {"CURVE", "CURVE_CLAMPED", "CURVE_CUSTOM_TANGENT", "LINEAR",
                                                  "CONSTANT"};

// The index into PT of a point type's text; 0 when it names none of them.
int _pt_index(const std::string& type_text);

// {"pts": [[x, y, z, ax, ay, az, lx, ly, lz, type], ...], "closed": bool}, in the component's space.
corvane::Json _spline_of(const unreal::Ref<unreal::SplineComponent>& c);

// {"name", "rel", "spline", "edit"} per spline component of the actor; none for an add-on older
// than protocol 4. A component that cannot be read is left out.
corvane::Json _spline_comps(const unreal::Ref<unreal::Actor>& actor, const unreal::Transform& root);

}  // namespace corvane_editor
