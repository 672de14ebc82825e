#pragma once
// Paint layers of a landscape: layer info objects and the landscape's target layers.
#include <string>

#include "headless/actor.hpp"
#include "headless/assets.hpp"

namespace unreal {

class LandscapeLayerInfoObject : public Asset {
  UNREAL_OBJECT(LandscapeLayerInfoObject, Asset)
 public:
  Name layer_name;
  int blend_method = 0;  // 1 weight blending, 0 none
  // `modify` records the object for the open transaction first.
  void set_layer_name(const Name& n, bool modify);
  void set_blend_method(int m, bool modify);
};

bool has_target_layer(const LandscapeProxy& l, const Name& name);
// Adds the layer; an existing one of that name is replaced.
void add_target_layer(LandscapeProxy& l, const Name& name, const LandscapeTargetLayerSettings& s, bool modify);
// Updates an existing layer's settings; false when the landscape has no layer of that name.
bool update_target_layer(LandscapeProxy& l, const Name& name, const LandscapeTargetLayerSettings& s, bool modify);

// FPackageName::IsValidLongPackageName: "/Root/Path/Name" with no empty, "." or ".." segment and no
// character the editor refuses in package names.
bool is_valid_long_package_name(const std::string& path);

}  // namespace unreal
