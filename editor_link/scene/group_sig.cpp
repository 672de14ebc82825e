/*
 * Builds a short text signature of an actor's static-mesh and spline components. _group_sig counts
 * the mesh components and their instances, then gathers one part per component: instanced ones by
 * name (plus _inst_sig when _kvxf() is set), others by mesh path and rounded placement. It adds a
 * part for override materials and one per spline, then appends the first 8 hex digits of the MD5
 * of the joined parts. Rounding sets the precision at which a change shows: 0.1 for location, 0.01
 * for rotation, 0.001 for scale.
 */
#include "editor_link/scene/group_sig.hpp"

#include <cstdio>
#include <vector>

#include "common/digests.hpp"
#include "editor_link/scene/instances.hpp"

namespace corvane_editor {

using unreal::Ref;
using unreal::Rotator;
using unreal::Vector;

namespace {
// printf's fixed notation: correctly rounded, and "-0.0" for a negative value that rounds to zero.
void append_fixed(std::string& out, double v, int decimals) {
  // 512 bytes hold %.*f of the largest double, about 309 integer digits, with the 1 to 3 decimals
  // used here.
  char buf[512];
  // 12.345 with 1 decimal gives "12.3"; -0.04 gives "-0.0", which differs from "0.0", so a sign
  // flip near zero changes the signature.
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  out.append(buf, static_cast<std::size_t>(n));
}

void append_triple(std::string& out, const Vector& v, int decimals) {
  append_fixed(out, v.x, decimals);
  out += ',';
  append_fixed(out, v.y, decimals);
  out += ',';
  append_fixed(out, v.z, decimals);
}

std::string placement_part(const unreal::StaticMeshComponent& c) {
  const auto mesh = c.get_editor_property<Ref<unreal::StaticMesh>>("static_mesh");
  const auto loc = c.get_editor_property<Vector>("relative_location");
  const auto rot = c.get_editor_property<Rotator>("relative_rotation");
  const auto scale = c.get_editor_property<Vector>("relative_scale3d");
  // A part reads "<mesh path>|100.0,0.0,0.0|0.00,90.00,0.00|1.000,1.000,1.000|1". With no mesh, it
  // starts with "|".
  std::string part = mesh.get() ? mesh->get_path_name() : std::string();
  part += '|';
  append_triple(part, loc, 1);
  part += '|';
  append_triple(part, Vector(rot.pitch, rot.yaw, rot.roll), 2);
  part += '|';
  append_triple(part, scale, 3);
  part += c.is_visible() ? "|1" : "|0";
  return part;
}

std::vector<Ref<unreal::MaterialInterface>> override_materials(const unreal::StaticMeshComponent& c) {
  try {
    // A component whose override list cannot be read contributes no materials part.
    return c.get_editor_property<std::vector<Ref<unreal::MaterialInterface>>>("override_materials");
  } catch (const corvane::Error&) {
    return {};
  }
}
}  // namespace

std::string _group_sig(const Ref<unreal::Actor>& actor) {
  long long n = 0, instances = 0;
  std::vector<std::string> parts;
  const bool fol = _kvxf() != nullptr;
  for (const auto& comp : actor->get_components_by_class(unreal::StaticMeshComponent::static_class())) {
    const auto c = comp.cast<unreal::StaticMeshComponent>();
    // Counts every mesh component, including instanced ones and those whose placement cannot be
    // read.
    ++n;
    // Instanced components add their name, and their instance count goes into the total.
    // Per-instance detail joins only through _inst_sig when _kvxf() is set.
    if (const auto ism = comp.cast<unreal::InstancedStaticMeshComponent>(); ism.get()) {
      instances += ism->get_instance_count();
      parts.push_back(ism->get_name());
      if (fol) parts.push_back(_inst_sig(ism));
    } else {
      try {
        parts.push_back(placement_part(*c));
      } catch (const corvane::Error&) {
        // This component's placement cannot be read; it still counts.
      }
    }
    // The override list gives one part, joined by commas, with an empty slot for each null entry,
    // as in "a,,b".
    if (const auto ov = override_materials(*c); !ov.empty()) {
      std::string part;
      for (std::size_t i = 0; i < ov.size(); ++i) {
        if (i) part += ",";
        if (ov[i].get()) part += ov[i]->get_path_name();
      }
      parts.push_back(std::move(part));
    }
  }
  for (const auto& comp : actor->get_components_by_class(unreal::SplineComponent::static_class())) {
    // For 4 points, length 1234.567 and a closed loop, the part is "s4:1234.57:1". A spline that
    // cannot be read adds nothing.
    try {
      const auto s = comp.cast<unreal::SplineComponent>();
      std::string part = "s";
      part += std::to_string(s->get_number_of_spline_points());
      part += ':';
      append_fixed(part, s->get_spline_length(), 2);
      part += s->is_closed_loop() ? ":1" : ":0";
      parts.push_back(std::move(part));
    } catch (const corvane::Error&) {
    }
  }
  std::string sig = std::to_string(n);
  sig += '/';
  sig += std::to_string(instances);
  bool any = false;
  // When there are no parts, or all are empty, no hash is added: an actor with no components gives
  // "0/0".
  for (auto& p : parts) any = any || !p.empty();
  if (any) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) joined += "|";
      joined += parts[i];
    }
    sig += '/';
    // Parts are joined with "|" before hashing, so "3/12/" is followed by 8 hex digits.
    sig += corvane::md5_hex(joined).substr(0, 8);
  }
  return sig;
}

}  // namespace corvane_editor
