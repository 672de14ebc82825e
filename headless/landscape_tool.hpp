#pragma once
// The landscape editor mode's brush settings: a transient UI-settings object that the editor makes
// when the landscape mode is first entered, found by path as "/Engine/Transient.UISettings".
#include <string>

#include "headless/object.hpp"

namespace unreal {

class LandscapeEditorUISettings : public Object {
  UNREAL_OBJECT(LandscapeEditorUISettings, Object)
 public:
  double PaintToolStrength = 0.3;
  double PaintBrushRadius = 2048.0;
  double PaintBrushFalloff = 0.5;
  bool bUseWeightTargetValue = false;
  double WeightTargetValue = 1.0;
  bool bApplyWithoutMovingPaint = false;
};

// The path under which the editor keeps the landscape mode's UI settings.
inline constexpr const char* LANDSCAPE_UI_SETTINGS_PATH = "/Engine/Transient.UISettings";

// Enters the landscape mode: creates its UI settings on the first call, returns them.
Ref<LandscapeEditorUISettings> enter_landscape_mode();

}  // namespace unreal
