/*
 * Creates the expressions that feed one Custom input from an input spec. Feeder::feed dispatches
 * on the spec's kind: derivatives recurse on their operand, kinds listed in SIMPLE each become one
 * expression, and the remaining kinds build short chains such as a constant into a Transform, or a
 * colour into an AppendVector. Nodes are placed in columns left of FEED_X. A Feeder is either
 * live, building into a material, or dry, in which make returns empty handles and links and
 * property writes are skipped. check_feed uses the dry mode to perform the same reads and raise
 * the same errors as _feed without any material. _expr is the one place where expressions are
 * created.
 */
#include "material_wiring/feed.hpp"

#include <nlohmann/json.hpp>


#include "common/pyvalue.hpp"
#include "material_wiring/spec_access.hpp"

namespace corvane_wiring {

using corvane::Json;
using unreal::LinearColor;
using unreal::MaterialEditingLibrary;
using unreal::Ref;
using Expr = Ref<unreal::MaterialExpression>;
using Fed = std::pair<Expr, std::string>;

namespace {

// Derivatives of derivatives are fed by recursion; deeper nesting than this is refused rather than
// followed (the compiler nests one level).
constexpr int MAX_FEED_DEPTH = 8;

// One expression at the feed column, optionally with one property, read from its named output.
struct Simple {
  // The spec kind this row answers to.
  std::string_view kind;
  // Suffix appended to "MaterialExpression" to name the class.
  std::string_view cls;
  const char* prop;  // nullptr for none
  // Value for prop, held as std::any because rows carry different enum types.
  std::any value;
  // Output to read; "" means the default output.
  const char* output;
};

// A function-local static built on first use, because std::any values cannot live in a constexpr
// table.
const std::vector<Simple>& SIMPLE() {
  using unreal::MaterialExposedViewProperty;
  static const std::vector<Simple> t = {
      {"world_position", "WorldPosition", nullptr, {}, ""},
      {"world_position_cr", "WorldPosition", "world_position_shader_offset",
       unreal::WorldPositionIncludedOffsets::WPT_CAMERA_RELATIVE, ""},
      {"local_position", "LocalPosition", nullptr, {}, ""},
      {"vertex_normal", "VertexNormalWS", nullptr, {}, ""},
      {"pixel_position", "ScreenPosition", nullptr, {}, "PixelPosition"},
      {"temporal_index", "ViewProperty", "property", MaterialExposedViewProperty::MEVP_TEMPORAL_SAMPLE_INDEX, ""},
      {"tan_half_fov", "ViewProperty", "property", MaterialExposedViewProperty::MEVP_TAN_HALF_FIELD_OF_VIEW, ""},
      {"view_size", "ViewProperty", "property", MaterialExposedViewProperty::MEVP_VIEW_SIZE, ""},
      {"camera_vector", "CameraVectorWS", nullptr, {}, ""},
      {"camera_position", "CameraPositionWS", nullptr, {}, ""},
      {"pixel_depth", "PixelDepth", nullptr, {}, ""},
      {"object_position", "ObjectPositionWS", nullptr, {}, ""},
      {"two_sided_sign", "TwoSidedSign", nullptr, {}, ""},
      {"local_bounds_min", "ObjectLocalBounds", nullptr, {}, "Min"},
      {"local_bounds_max", "ObjectLocalBounds", nullptr, {}, "Max"},
  };
  return t;
}

// Returns the first row whose kind matches, or nullptr so feed can fall through to its other
// kinds.
const Simple* simple_row(std::string_view kind) {
  for (const Simple& s : SIMPLE())
    if (s.kind == kind) return &s;
  return nullptr;
}

// Each axis is a unit vector with alpha 0; any other name, for example "w", raises LookupError.
LinearColor axis_of(std::string_view a) {
  if (a == "x") return {1.0, 0.0, 0.0, 0.0};
  if (a == "y") return {0.0, 1.0, 0.0, 0.0};
  if (a == "z") return {0.0, 0.0, 1.0, 0.0};
  throw LookupError("unknown axis " + corvane::repr_str(a));
}

// Builds through `m`, or, with an empty `m`, only reads and converts what the build would read.
struct Feeder {
  // m is held by reference. The dry feeder in check_feed refers to a static empty handle that is
  // never dereferenced.
  const Ref<unreal::Material>& m;
  const Textures& textures;
  bool dry;

  // In dry mode make returns an empty Expr. Code that touches the returned handle directly, as the
  // texture branch and cycles_normal do, must therefore guard that access with !dry.
  Expr make(std::string_view cls, int x, int y, std::initializer_list<std::pair<const char*, std::any>> props = {}) {
    if (dry) return {};
    return _expr(m, cls, x, y, props);
  }
  void link(const Expr& a, const std::string& out, const Expr& b, const std::string& in) {
    if (!dry) MaterialEditingLibrary::connect_material_expressions(a, out, b, in);
  }

  Fed feed(const Json& spec, int y, int depth) {
    const std::string kind = text(spec, "kind");
    const int x = FEED_X;
    if (kind == "ddx" || kind == "ddy") {
      // depth is 0 at the root and rises by one per derivative. A derivative at depth 7 may still
      // have a plain operand, so at most eight derivatives can be nested; a ninth raises
      // ValueError.
      if (depth >= MAX_FEED_DEPTH) throw ValueError("derivative inputs nested too deeply");
      // The operand is built first, 30 below the row, so it exists before the DDX/DDY node at x
      // -750 is linked to it.
      Fed operand = feed(key(spec, "of"), y + 30, depth + 1);
      Expr d = make(kind == "ddx" ? "DDX" : "DDY", -750, y);
      link(operand.first, operand.second, d, "");
      return {d, ""};
    }
    if (kind == "texcoord") {
      // The index defaults to 0; to_int's result is narrowed to int for the property.
      const int index = spec.contains("index") ? static_cast<int>(corvane::to_int(spec["index"])) : 0;
      return {make("TextureCoordinate", x, y, {{"coordinate_index", index}}), ""};
    }
    if (const Simple* s = simple_row(kind)) {
      // The one property is set only for rows that name one, for example ViewProperty's
      // "property".
      Expr e = s->prop ? make(s->cls, x, y, {{s->prop, s->value}}) : make(s->cls, x, y);
      // For example, pixel_position is read from ScreenPosition's "PixelPosition" output, and
      // local_bounds_min from ObjectLocalBounds' "Min".
      return {e, s->output};
    }
    if (kind == "cycles_normal") return cycles_normal(y);
    if (kind == "object_normal") {
      // The world-space vertex normal is transformed from world to local space.
      Expr n = make("VertexNormalWS", -1200, y);
      Expr t = make("Transform", x, y,
                    {{"transform_source_type", unreal::MaterialVectorCoordTransformSource::TRANSFORMSOURCE_WORLD},
                     {"transform_type", unreal::MaterialVectorCoordTransform::TRANSFORM_LOCAL}});
      link(n, "", t, "");
      return {t, ""};
    }
    // Tangent and bitangent are the tangent-space x and y axes carried to world space. object_axis
    // and view_axis take "axis" from the spec, defaulting to "x", and carry it from local or view
    // space.
    if (kind == "tangent_world" || kind == "bitangent_world" || kind == "object_axis" || kind == "view_axis") {
      using Src = unreal::MaterialVectorCoordTransformSource;
      LinearColor a;
      Src src;
      if (kind == "tangent_world" || kind == "bitangent_world") {
        a = axis_of(kind == "tangent_world" ? "x" : "y");
        src = Src::TRANSFORMSOURCE_TANGENT;
      } else {
        a = axis_of(spec.contains("axis") ? text(spec, "axis") : std::string("x"));
        src = kind == "object_axis" ? Src::TRANSFORMSOURCE_LOCAL : Src::TRANSFORMSOURCE_VIEW;
      }
      Expr c = make("Constant3Vector", -1200, y, {{"constant", a}});
      Expr t = make("Transform", x, y,
                    {{"transform_source_type", src},
                     {"transform_type", unreal::MaterialVectorCoordTransform::TRANSFORM_WORLD}});
      link(c, "", t, "");
      return {t, ""};
    }
    if (kind == "object_origin") {
      using P = unreal::MaterialPositionTransformSource;
      // The local-space origin, transformed as a position to world space, gives the object's world
      // origin.
      Expr c = make("Constant3Vector", -1200, y, {{"constant", LinearColor{0.0, 0.0, 0.0, 0.0}}});
      Expr t = make("TransformPosition", x, y,
                    {{"transform_source_type", P::TRANSFORMPOSSOURCE_LOCAL},
                     {"transform_type", P::TRANSFORMPOSSOURCE_WORLD}});
      link(c, "", t, "");
      return {t, ""};
    }
    if (kind == "vertex_color") {
      // The colour with its alpha appended, as for vector parameters: the generated code reads
      // the vertex colour as a float4.
      Expr v = make("VertexColor", -1200, y);
      Expr app = make("AppendVector", x, y);
      // The default output goes into A and the "A" (alpha) output into B, so the result is the
      // colour followed by its alpha.
      link(v, "", app, "A");
      link(v, "A", app, "B");
      return {app, ""};
    }
    if (kind == "scalar") {
      const std::string name = text(spec, "name");
      // A missing default gives 0.0; a present one must convert to a float.
      const double d = spec.contains("default") ? corvane::to_float(spec["default"]) : 0.0;
      return {make("ScalarParameter", x, y, {{"parameter_name", name}, {"default_value", d}}), ""};
    }
    if (kind == "vector") {
      const std::string name = text(spec, "name");
      std::vector<double> d;
      if (spec.contains("default")) {
        const Json& v = spec["default"];
        if (!v.is_array()) throw corvane::Error("vector default must be a list of numbers, not " + corvane::py_repr(v));
        for (const Json& c : v) d.push_back(corvane::to_float(c));
      } else {
        // An absent default is black with alpha 1.
        d = {0.0, 0.0, 0.0, 1.0};
      }
      // Padding guarantees four components, and only the first four are used. For example, [0.2,
      // 0.4] becomes (0.2, 0.4, 0, 0), an empty list becomes (0, 0, 0, 1), and entries beyond four
      // are ignored.
      for (double c : {0.0, 0.0, 0.0, 1.0}) d.push_back(c);
      Expr p = make("VectorParameter", -1200, y,
                    {{"parameter_name", name}, {"default_value", LinearColor{d[0], d[1], d[2], d[3]}}});
      Expr app = make("AppendVector", x, y);
      link(p, "", app, "A");
      link(p, "A", app, "B");
      return {app, ""};
    }
    if (kind == "texture") {
      const std::string name = text(spec, "name");
      // An absent or falsy "srgb" selects the linear-colour sampler.
      const bool srgb = spec.contains("srgb") && corvane::truthy(spec["srgb"]);
      Expr t = make("TextureObjectParameter", x, y, {{"parameter_name", name}});
      // t is empty in dry mode, so the sampler and texture are set only when building live.
      if (!dry) {
        t->set_editor_property("sampler_type", srgb ? unreal::MaterialSamplerType::SAMPLERTYPE_COLOR
                                                    : unreal::MaterialSamplerType::SAMPLERTYPE_LINEAR_COLOR);
        // A name that is missing from textures leaves the parameter without a texture; this is
        // always the case from the Python binding, which passes an empty map.
        if (auto it = textures.find(name); it != textures.end()) t->set_editor_property("texture", it->second);
      }
      return {t, ""};
    }
    // Reached for any kind not matched above, including a kind that is missing from SIMPLE.
    throw ValueError("unknown input kind " + kind);
  }

  // A per-vertex normal computed from the object's axes and carried to the pixel stage.
  Fed cycles_normal(int y) {
    // The HLSL adds N's projection onto each of A, B and C, with each term divided by the axis's
    // squared length times its length, then normalizes the sum.
    Expr c = make("Custom", -1200, y,
                  {{"description", std::string("Cycles vertex normal")},
                   {"output_type", unreal::CustomMaterialOutputType::CMOT_FLOAT3},
                   {"code", std::string("return normalize(dot(N, A) * A / (dot(A, A) * length(A)) + dot(N, B) * B / "
                                        "(dot(B, B) * length(B)) + dot(N, C) * C / (dot(C, C) * length(C)));")}});
    // Inputs N, A, B and C are set before the links below, which connect to them by name.
    if (!dry)
      c->set_editor_property("inputs", std::vector<unreal::CustomInput>{{"N"}, {"A"}, {"B"}, {"C"}});
    Expr n = make("VertexNormalWS", -1500, y);
    link(n, "", c, "N");
    const char* pins[] = {"A", "B", "C"};
    const char* axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      // The three axis chains sit on rows y+60, y+120 and y+180.
      const int row = y + 60 * (i + 1);
      Expr k = make("Constant3Vector", -1800, row, {{"constant", axis_of(axes[i])}});
      Expr t = make("Transform", -1500, row,
                    {{"transform_source_type", unreal::MaterialVectorCoordTransformSource::TRANSFORMSOURCE_LOCAL},
                     {"transform_type", unreal::MaterialVectorCoordTransform::TRANSFORM_WORLD}});
      link(k, "", t, "");
      link(t, "", c, pins[i]);
    }
    Expr v = make("VertexInterpolator", FEED_X, y);
    // The Custom result enters the interpolator's VS input, and feed returns the interpolator's
    // default output.
    link(c, "", v, "VS");
    return {v, ""};
  }
};

}  // namespace

// The properties are applied one at a time in list order through set_editor_property_any.
Expr _expr(const Ref<unreal::Material>& m, std::string_view cls, int x, int y,
           std::initializer_list<std::pair<const char*, std::any>> props) {
  Expr e = MaterialEditingLibrary::create_material_expression(
      m, unreal::material_expression_class("MaterialExpression" + std::string(cls)), x, y);
  for (const auto& [name, value] : props) e->set_editor_property_any(name, value);
  return e;
}

Fed _feed(const Ref<unreal::Material>& m, const Json& spec, int y, const Textures& textures) {
  // A live feed always starts at derivative depth 0.
  return Feeder{m, textures, false}.feed(spec, y, 0);
}

void check_feed(const Json& spec) {
  // These are statics because the dry Feeder holds references to them; they are never read, since
  // dry mode skips every material and texture access.
  static const Ref<unreal::Material> none;
  static const Textures empty;
  Feeder{none, empty, true}.feed(spec, 0, 0);
}

}  // namespace corvane_wiring
