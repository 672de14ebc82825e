#include "headless/components.hpp"

#include "headless/actor.hpp"

namespace unreal {

std::string ActorComponent::get_path_name() const {
  return owner_ ? owner_->get_path_name() + "." + name_ : name_;
}

Transform SceneComponent::get_world_transform() const {
  Transform t = relative;
  const Actor* owner = get_owner();
  std::string parent = attach_parent;
  // Walk up the attachment chain on the same actor (bounded, in case of a cycle).
  for (int guard = 0; owner && !parent.empty() && guard < 64; ++guard) {
    auto p = owner->find_component<SceneComponent>(parent);
    if (p.expired()) break;
    t = t * p->relative;
    parent = p->attach_parent;
  }
  return t;
}

Box StaticMeshComponent::local_bounds() const {
  if (const StaticMesh* m = static_mesh.get()) return m->bounds;
  return {};
}

Box InstancedStaticMeshComponent::local_bounds() const {
  Box b;
  const Box mesh = StaticMeshComponent::local_bounds();
  for (auto& i : instances) b.add(mesh.transformed(i));
  return b;
}

Box SplineComponent::local_bounds() const {
  Box b;
  for (auto& p : points) b.add(p.position);
  return b;
}

Box SkeletalMeshComponent::local_bounds() const {
  if (const SkeletalMesh* m = skeletal_mesh_asset.get()) return m->bounds;
  return {};
}

Color::Color(long long r_, long long g_, long long b_, long long a_) {
  for (long long v : {r_, g_, b_, a_})
    if (v < 0 || v > 255) throw EditorError("a colour channel must lie in 0-255, not " + std::to_string(v));
  r = static_cast<int>(r_);
  g = static_cast<int>(g_);
  b = static_cast<int>(b_);
  a = static_cast<int>(a_);
}

std::string to_string(LightUnits u) {
  switch (u) {
    case LightUnits::UNITLESS: return "<LightUnits.UNITLESS: 0>";
    case LightUnits::CANDELAS: return "<LightUnits.CANDELAS: 1>";
    case LightUnits::LUMENS: return "<LightUnits.LUMENS: 2>";
    case LightUnits::EV: return "<LightUnits.EV: 3>";
    case LightUnits::NITS: return "<LightUnits.NITS: 4>";
  }
  return "<LightUnits>";
}

std::string to_string(HorizTextAligment v) {
  switch (v) {
    case HorizTextAligment::EHTA_LEFT: return "<HorizTextAligment.EHTA_LEFT: 0>";
    case HorizTextAligment::EHTA_CENTER: return "<HorizTextAligment.EHTA_CENTER: 1>";
    case HorizTextAligment::EHTA_RIGHT: return "<HorizTextAligment.EHTA_RIGHT: 2>";
  }
  return "<HorizTextAligment>";
}

std::string to_string(VerticalTextAligment v) {
  switch (v) {
    case VerticalTextAligment::EVRTA_TEXT_TOP: return "<VerticalTextAligment.EVRTA_TEXT_TOP: 0>";
    case VerticalTextAligment::EVRTA_TEXT_CENTER: return "<VerticalTextAligment.EVRTA_TEXT_CENTER: 1>";
    case VerticalTextAligment::EVRTA_TEXT_BOTTOM: return "<VerticalTextAligment.EVRTA_TEXT_BOTTOM: 2>";
    case VerticalTextAligment::EVRTA_QUAD_TOP: return "<VerticalTextAligment.EVRTA_QUAD_TOP: 3>";
  }
  return "<VerticalTextAligment>";
}

// --- class descriptors ------------------------------------------------------------------------

#define CLASS_BODY(T, ...)                              \
  const Class& T::static_class() {                      \
    static const Class c = [] {                         \
      Class k(#T, &Super::static_class());              \
      k.make<T>();                                      \
      __VA_ARGS__;                                      \
      return k;                                         \
    }();                                                \
    return c;                                           \
  }

CLASS_BODY(ActorComponent, k.def("creation_method", &ActorComponent::creation_method))
CLASS_BODY(SceneComponent, k.def("visible", &SceneComponent::visible))
CLASS_BODY(PrimitiveComponent, (void)0)
CLASS_BODY(StaticMeshComponent,
           k.def("static_mesh", &StaticMeshComponent::static_mesh)
               .def("override_materials", &StaticMeshComponent::override_materials))
CLASS_BODY(InstancedStaticMeshComponent, (void)0)
CLASS_BODY(HierarchicalInstancedStaticMeshComponent, (void)0)
CLASS_BODY(SplineMeshComponent, (void)0)
CLASS_BODY(SplineComponent, k.def("closed_loop", &SplineComponent::closed_loop))
CLASS_BODY(SkeletalMeshComponent, k.def("skeletal_mesh_asset", &SkeletalMeshComponent::skeletal_mesh_asset)
                                      .def("skeletal_mesh", &SkeletalMeshComponent::skeletal_mesh_asset))
CLASS_BODY(LandscapeComponent, (void)0)
CLASS_BODY(LightComponentBase, k.def("intensity", &LightComponentBase::intensity)
                                   .def("light_color", &LightComponentBase::light_color)
                                   .def("cast_shadows", &LightComponentBase::cast_shadows))
CLASS_BODY(SkyLightComponent, (void)0)
CLASS_BODY(LightComponent,
           k.def("use_temperature", &LightComponent::use_temperature).def("temperature", &LightComponent::temperature))
CLASS_BODY(DirectionalLightComponent, k.def("light_source_angle", &DirectionalLightComponent::light_source_angle))
CLASS_BODY(LocalLightComponent, k.def("attenuation_radius", &LocalLightComponent::attenuation_radius)
                                    .def("intensity_units", &LocalLightComponent::intensity_units))
CLASS_BODY(PointLightComponent, k.def("source_radius", &PointLightComponent::source_radius)
                                    .def("source_length", &PointLightComponent::source_length))
CLASS_BODY(SpotLightComponent, k.def("inner_cone_angle", &SpotLightComponent::inner_cone_angle)
                                   .def("outer_cone_angle", &SpotLightComponent::outer_cone_angle))
CLASS_BODY(RectLightComponent,
           k.def("source_width", &RectLightComponent::source_width).def("source_height", &RectLightComponent::source_height))
CLASS_BODY(CameraComponent, k.def("field_of_view", &CameraComponent::field_of_view))
CLASS_BODY(CineCameraComponent, k.def("filmback", &CineCameraComponent::filmback)
                                    .def("current_focal_length", &CineCameraComponent::current_focal_length))
CLASS_BODY(TextRenderComponent, k.def("text", &TextRenderComponent::text)
                                    .def("world_size", &TextRenderComponent::world_size)
                                    .def("horizontal_alignment", &TextRenderComponent::horizontal_alignment)
                                    .def("vertical_alignment", &TextRenderComponent::vertical_alignment)
                                    .def("text_render_color", &TextRenderComponent::text_render_color))

}  // namespace unreal
