/*
 * Keeps the collision setting of the link's meshes as a JSON metadata tag and rebuilds their
 * simple collision from it. _apply_collision first normalises the request to a known shape and a
 * "sac" flag. It then sets the body setup's trace flag, removes the old collision, builds new
 * shapes through the static mesh editor subsystem and writes the normalised record back to the
 * tag. _h_coll checks and loads the asset and applies the record. It then saves the asset, patches
 * the cached asset record and sends that record to Blender.
 */
#include "editor_link/assets/collision.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/assets/asset_records.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "editor_link/scene/content_path.hpp"
#include "headless/asset_query.hpp"
#include "headless/mesh_editor.hpp"
#include "headless/packages.hpp"

namespace corvane_editor {

using corvane::Json;

Json coll_default() { return Json{{"shape", "AUTO"}, {"sac", false}}; }

Json _coll_of(const unreal::Ref<unreal::Object>& sm) {
  try {
    std::string text = unreal::EditorAssetLibrary::get_metadata_tag(sm, COLL_TAG);
    // An absent tag reads as an empty text and becomes an empty object; decode errors and
    // non-object values also end in an empty object.
    if (text.empty()) text = "{}";
    Json v = corvane::decode(text);
    if (v.is_object()) return v;
  } catch (const std::exception&) {
  }
  return Json::object();
}

int _simple_shapes(const unreal::Ref<unreal::StaticMesh>& sm) {
  const auto& bs = sm->body_setup;
  if (!bs) return 0;
  const unreal::AggregateGeom& ag = bs->agg_geom;
  return static_cast<int>(ag.count());
}

namespace {

// The stored form: keys sorted, ", " between members and ": " after each key.
std::string stored_text(const std::string& shape, bool sac) {
  // The shape is always one of COLL_SHAPES, so no escaping is needed: ("BOX", true) gives {"sac":
  // true, "shape": "BOX"}.
  return std::string("{\"sac\": ") + (sac ? "true" : "false") + ", \"shape\": \"" + shape + "\"}";
}

std::string upper(std::string s) {
  // Only ASCII letters change; all other bytes stay as they are.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; });
  return s;
}

}  // namespace

Json _apply_collision(const unreal::Ref<unreal::StaticMesh>& sm, const Json& c) {
  if (!c.is_object())
    throw corvane::Error("'" + std::string(corvane::py_type_name(c)) + "' object has no attribute 'get'");
  std::string shape = "AUTO";
  // The shape goes through py_str and then to upper case: "box" becomes "BOX", while 5 becomes "5"
  // and then falls back to "AUTO".
  if (auto it = c.find("shape"); it != c.end()) shape = upper(corvane::py_str(*it));
  if (std::find_if(COLL_SHAPES.begin(), COLL_SHAPES.end(), [&](const char* s) { return shape == s; }) ==
      COLL_SHAPES.end())
    shape = "AUTO";
  const auto sac_it = c.find("sac");
  // A missing "sac" counts as false; any non-empty text, even "no", counts as true.
  const bool sac = sac_it != c.end() && corvane::truthy(*sac_it);
  Json result{{"shape", shape}, {"sac", sac}};

  auto sub = unreal::get_editor_subsystem<unreal::StaticMeshEditorSubsystem>();
  if (auto bs = sm->body_setup) {
    bs->modify();
    using F = unreal::CollisionTraceFlag;
    // MESH takes precedence over sac: a MESH record uses complex-as-simple whatever its sac value.
    bs->set_editor_property("collision_trace_flag", shape == "MESH" ? F::CTF_USE_COMPLEX_AS_SIMPLE
                                                    : sac           ? F::CTF_USE_SIMPLE_AS_COMPLEX
                                                                    : F::CTF_USE_DEFAULT);
  }
  // The old simple shapes are removed first so a new build does not add to them; MESH and NONE
  // then build nothing.
  sub.remove_collisions(sm);

  std::string build = shape;
  if (build == "AUTO") {
    const long long tris = sm->get_num_triangles(0);
    // For example, 250000 triangles exceeds 200000, so a single hull of at most 32 vertices is
    // built instead of the 8 fitted pieces.
    if (tris > COLL_MAX_TRIS) {
      _log(sm->get_name() + ": " + std::to_string(tris) +
           " triangles - one convex hull instead of fitted pieces (pick Mesh for an exact collision)");
      build = "HULL";
    }
  }
  using T = unreal::ScriptCollisionShapeType;
  if (build == "AUTO")
    sub.set_convex_decomposition_collisions(sm, COLL_PIECES, COLL_PIECE_VERTS, COLL_PRECISION);
  else if (build == "HULL")
    sub.set_convex_decomposition_collisions(sm, 1, 32, COLL_PRECISION);
  else if (build == "BOX")
    sub.add_simple_collisions(sm, T::BOX);
  else if (build == "SPHERE")
    sub.add_simple_collisions(sm, T::SPHERE);
  else if (build == "CAPSULE")
    sub.add_simple_collisions(sm, T::CAPSULE);
  // A fit that found nothing to wrap still leaves the mesh something to collide with.
  if ((build == "AUTO" || build == "HULL") && _simple_shapes(sm) == 0) sub.add_simple_collisions(sm, T::BOX);

  // The record stores the requested shape, so an AUTO that fell back to HULL is still stored as
  // AUTO.
  unreal::EditorAssetLibrary::set_metadata_tag(sm, COLL_TAG, stored_text(shape, sac));
  return result;
}

void _h_coll(const Json& m) {
  // A missing "asset" is treated as empty text; a non-text value raises the peer's attribute
  // error.
  Json asset = m.contains("asset") ? m["asset"] : Json("");
  if (!asset.is_string())
    throw corvane::Error("'" + std::string(corvane::py_type_name(asset)) + "' object has no attribute 'startswith'");
  const std::string path = asset.get<std::string>();
  if (!_link_owned(path)) return;
  auto mesh = unreal::load_asset(path).cast<unreal::StaticMesh>();
  if (mesh.expired()) return;

  const Json given = m.contains("coll") ? m["coll"] : Json();
  // A falsy "coll" (missing, null, {} or []) is replaced by the AUTO default.
  const Json c = _apply_collision(mesh, corvane::truthy(given) ? given : coll_default());
  try {
    // Save failures are ignored, and the answer still goes out.
    unreal::EditorAssetLibrary::save_loaded_asset(mesh, false);
  } catch (const corvane::Error&) {
  } catch (const std::filesystem::filesystem_error&) {
  }
  const std::string name = mesh->get_path_name();
  S& s = state();
  if (s.assets && s.assets->is_object())
    if (auto it = s.assets->find(name); it != s.assets->end() && it->is_object()) {
      (*it)["stamp"] = _file_stamp(name);
      (*it)["coll"] = c;
    }
  _send(Json{{"t", "assets"}, {"items", Json::array({_asset_entry(name)})}});
  _invalidate_viewports();
}

}  // namespace corvane_editor
