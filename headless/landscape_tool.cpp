/*
 * Registers the brush settings' properties for scripting and keeps one settings object per editor
 * among its transient objects.
 */
#include "headless/landscape_tool.hpp"

#include "headless/editor.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(LandscapeEditorUISettings,
                    k.def("PaintToolStrength", &LandscapeEditorUISettings::PaintToolStrength);
                    k.def("PaintBrushRadius", &LandscapeEditorUISettings::PaintBrushRadius);
                    k.def("PaintBrushFalloff", &LandscapeEditorUISettings::PaintBrushFalloff);
                    k.def("bUseWeightTargetValue", &LandscapeEditorUISettings::bUseWeightTargetValue);
                    k.def("WeightTargetValue", &LandscapeEditorUISettings::WeightTargetValue);
                    k.def("bApplyWithoutMovingPaint", &LandscapeEditorUISettings::bApplyWithoutMovingPaint))

Ref<LandscapeEditorUISettings> enter_landscape_mode() {
  // The lookup creates an empty slot the first time; later calls return the same object, so values
  // set between calls stay.
  auto& slot = editor().transient_objects[LANDSCAPE_UI_SETTINGS_PATH];
  if (!slot) {
    auto ui = std::make_shared<LandscapeEditorUISettings>();
    ui->set_name("UISettings");
    slot = ui;
  }
  // The slot's object is cast without a check, so whatever is stored under this path must be
  // LandscapeEditorUISettings.
  return Ref<LandscapeEditorUISettings>(std::static_pointer_cast<LandscapeEditorUISettings>(slot));
}

}  // namespace unreal
