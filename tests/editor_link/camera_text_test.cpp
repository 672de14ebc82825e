/*
 * Tests for the scene helpers that turn camera and text-render actors into records and back.
 * `_apply_camera` sets a plain camera's field of view or a cine camera's filmback and focal length
 * from a record, and `_camera_props` reads the record back. `_apply_text` and `_text_props` do the
 * same for a text component, with `_enum_key` mapping alignment enum strings to short keys. Each
 * test spawns actors in the fixture's world `w`, applies records, checks the component fields and
 * the round-tripped record, and expects bad records to throw `corvane::Error` without changing
 * anything.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor_link/scene/camera.hpp"
#include "editor_link/scene/text.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using namespace unreal;
using corvane::Json;

TEST_F(SceneFixture, PlainCameraFieldOfView) {
  // The expected angles fit fov = 2·atan(sw / (2·focal)) with a 36 mm width when no "sw" is given:
  // focal 50 gives 2·atan(0.36) = 39.5978, sw 24 gives 2·atan(0.24) = 26.9915, and focal 18 gives
  // 2·atan(1) = 90; an explicit "fov" wins over "focal".
  struct Case {
    Json p;
    double fov;
  } cases[] = {
      {{{"focal", 50}}, 39.5978},
      {{{"focal", 50}, {"sw", 24}}, 26.9915},
      {{{"focal", 18}}, 90.0},
      {{{"fov", 70}, {"focal", 18}}, 70.0},
      {{{"sh", 10}}, 90.0},  // neither fov nor focal: untouched
  };
  for (auto& c : cases) {
    auto cam = w.spawn<CameraActor>();
    _apply_camera(cam, c.p);
    EXPECT_NEAR(cam->camera_component()->field_of_view, c.fov, 0.00005) << c.p.dump();
    // The expected object takes its "fov" from the result itself, so this checks only that a plain
    // camera's record holds that single key.
    EXPECT_EQ(_camera_props(cam), (Json{{"fov", _camera_props(cam)["fov"]}}));
  }
  auto cam = w.spawn<CameraActor>();
  // A zero focal length, a NaN field of view and an infinite sensor width are each refused, and
  // the camera keeps the 90 it was spawned with.
  EXPECT_THROW(_apply_camera(cam, {{"focal", 0}}), corvane::Error);
  EXPECT_THROW(_apply_camera(cam, {{"fov", NAN}}), corvane::Error);
  EXPECT_THROW(_apply_camera(cam, {{"fov", 60}, {"sw", INFINITY}}), corvane::Error);
  EXPECT_EQ(cam->camera_component()->field_of_view, 90.0);
}

TEST_F(SceneFixture, CineCameraFilmback) {
  auto cam = w.spawn<CineCameraActor>();
  auto cc = cam->get_cine_camera_component();
  const double width = cc->filmback.sensor_width;
  EXPECT_EQ(_camera_props(cam), (Json{{"focal", 35.0}, {"sw", 24.892}, {"sh", 18.669}}));
  {
    ScopedEditorTransaction t("Ostrel: Shot settings");
    // The scope forms one undoable step even though a cine camera ignores "fov", because the
    // component is still marked modified.
    _apply_camera(cam, {{"fov", 10}});  // ignored, but the component is marked modified
  }
  EXPECT_EQ(cc->field_of_view, 90.0);
  EXPECT_EQ(ed.transactions.undo_count(), 1u);
  // A lone "sh" changes only the height, and focal is read back rounded to four decimals:
  // 85.123456 becomes 85.1235.
  _apply_camera(cam, {{"sh", 12}, {"focal", 85.123456}});
  EXPECT_EQ(cc->filmback.sensor_width, width);
  EXPECT_EQ(cc->filmback.sensor_height, 12.0);
  EXPECT_EQ(_camera_props(cam)["focal"], 85.1235);
}

TEST_F(SceneFixture, TextRecords) {
  auto t = w.spawn<TextRenderActor>();
  auto tc = t->text_render();
  tc->text = "Hello";
  tc->world_size = 12.34567;
  tc->horizontal_alignment = HorizTextAligment::EHTA_CENTER;
  tc->vertical_alignment = VerticalTextAligment::EVRTA_QUAD_TOP;
  tc->text_render_color = Color(1, 2, 3, 4);
  // World size is read back with three decimals (12.34567 becomes 12.346), and alignments as
  // lowercase keys without their enum prefix.
  EXPECT_EQ(_text_props(t), (Json{{"body", "Hello"},
                                  {"size", 12.346},
                                  {"halign", "center"},
                                  {"valign", "quad_top"},
                                  {"color", {1, 2, 3, 4}}}));
  // An enum string that is not recognised falls back to "left" for horizontal and "top" for
  // vertical alignment.
  EXPECT_EQ(_enum_key("<Other.SOMETHING: 7>", HALIGN), "left");
  EXPECT_EQ(_enum_key("<Other.SOMETHING: 7>", VALIGN), "top");
  EXPECT_EQ(_enum_key("<VerticalTextAligment.EVRTA_TEXT_BOTTOM: 2>", VALIGN), "bottom");

  // Three colour components get alpha 255, and keys left out of the record leave their fields as
  // they were.
  _apply_text(t, {{"color", {255, 0, 0}}});
  EXPECT_EQ(tc->text_render_color, Color(255, 0, 0, 255));
  EXPECT_EQ(tc->text, "Hello");
  // An empty body is applied, but an empty halign leaves the alignment unchanged.
  _apply_text(t, {{"body", ""}, {"halign", ""}, {"valign", "bottom"}});
  EXPECT_EQ(tc->text, "");
  EXPECT_EQ(tc->horizontal_alignment, HorizTextAligment::EHTA_CENTER);
  EXPECT_EQ(tc->vertical_alignment, VerticalTextAligment::EVRTA_TEXT_BOTTOM);
  // An unknown halign such as "middle" becomes left, and the fractional colour 9.9 is stored as 9.
  _apply_text(t, {{"halign", "middle"}, {"size", 40}, {"color", {9.9, 8, 7, 6}}});
  EXPECT_EQ(tc->horizontal_alignment, HorizTextAligment::EHTA_LEFT);
  EXPECT_EQ(tc->world_size, 40.0);
  EXPECT_EQ(tc->text_render_color, Color(9, 8, 7, 6));

  // A bad value changes nothing at all.
  const Json before = _text_props(t);
  // Every bad record also carries a valid body, so the unchanged props show that nothing is
  // written before the whole record has been checked.
  for (const Json& bad : {Json{{"body", "new"}, {"size", NAN}}, Json{{"body", "new"}, {"color", {300, 0, 0}}},
                          Json{{"body", "new"}, {"color", {1, NAN, 0}}}, Json{{"body", 5}}})
    EXPECT_THROW(_apply_text(t, bad), corvane::Error) << bad.dump();
  EXPECT_EQ(_text_props(t), before);
}

TEST_F(SceneFixture, TextThroughAnyTextComponent) {
  // An actor with no text component has an empty record and takes a text record without throwing;
  // once a component is added by name, it is found.
  auto a = w.spawn<Actor>();
  a->add_component<SceneComponent>("Root");
  EXPECT_EQ(_text_props(a), Json::object());
  EXPECT_NO_THROW(_apply_text(a, {{"body", "x"}}));
  auto tc = a->add_component<TextRenderComponent>("Label", "Root");
  _apply_text(a, {{"body", "Sign"}});
  EXPECT_EQ(tc->text, "Sign");
  EXPECT_EQ(_text_props(a)["body"], "Sign");
}
