#pragma once
// Translators of the shader (closure), geometry-input, normal-map, bump and displacement families,
// and the small readers they share, public so tests and tools can name them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace corvane_shader {

class Gen;

// The stored number of an input socket ("v"; the first item of a list), or nullopt when the node
// lacks the socket or the socket holds no value. Read for decisions taken at translation time.
std::optional<double> socket_number(const corvane::Json& n, std::string_view ident);

// Shader nodes: each reduces to one KVXClosure.
// (expression, true) for a linked normal input, ("float3(0.0, 0.0, 1.0)", false) otherwise.
std::pair<std::string, bool> _normal_in(Gen& g, const corvane::Json& n, std::string_view ident);
void _principled(Gen& g, const corvane::Json& n);
void _diffuse(Gen& g, const corvane::Json& n);
void _glossy(Gen& g, const corvane::Json& n);
void _emission(Gen& g, const corvane::Json& n);
void _background(Gen& g, const corvane::Json& n);
void _transparent(Gen& g, const corvane::Json& n);
void _mix_shader(Gen& g, const corvane::Json& n);
void _add_shader(Gen& g, const corvane::Json& n);

// Texture coordinates and transforms.
void _texcoord(Gen& g, const corvane::Json& n);
void _uvmap(Gen& g, const corvane::Json& n);
void _vector_transform(Gen& g, const corvane::Json& n);

// Scene and attribute inputs.
void _light_path(Gen& g, const corvane::Json& n);
void _object_info(Gen& g, const corvane::Json& n);
void _vertex_color(Gen& g, const corvane::Json& n);
void _attribute(Gen& g, const corvane::Json& n);
void _ao(Gen& g, const corvane::Json& n);
void _bevel(Gen& g, const corvane::Json& n);
void _wireframe(Gen& g, const corvane::Json& n);
void _camera_data(Gen& g, const corvane::Json& n);

// Normal, geometry and tangent.
// The node's linked normal input ("VECTOR"), else the viewer-facing shading normal.
std::string _normal_or_shading(Gen& g, const corvane::Json& n, std::string_view ident = "Normal");
// Sets `out` of n to the tangent about `axis` ("X", "Y" or "Z"; KeyError otherwise) around the
// object's bounding-box centre, made perpendicular to the shading normal.
void _radial_tangent(Gen& g, const corvane::Json& n, const std::string& out, const std::string& axis);
void _normal_node(Gen& g, const corvane::Json& n);
void _squeeze(Gen& g, const corvane::Json& n);
void _geometry(Gen& g, const corvane::Json& n);
void _tangent(Gen& g, const corvane::Json& n);

// View-dependent factors.
void _fresnel(Gen& g, const corvane::Json& n);
void _layer_weight(Gen& g, const corvane::Json& n);

// Normal map, bump and displacement.
void _normal_map(Gen& g, const corvane::Json& n);
void _bump(Gen& g, const corvane::Json& n);
void _displacement_node(Gen& g, const corvane::Json& n);
void _vector_displacement(Gen& g, const corvane::Json& n);

}  // namespace corvane_shader
