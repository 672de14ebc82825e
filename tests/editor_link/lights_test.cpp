/*
 * Tests the light helpers that connect scene lights to JSON records. It covers sRGB channel
 * conversion, the type name for each light class, and conversions to and from candela, which
 * depend on cone angle or source size. It then covers _light_props, which builds a record with a
 * fixed key order for each type, and _apply_light, which takes a record back. The checks are that
 * a colour's brightness moves into intensity, that returning an unchanged record writes nothing,
 * that bad numbers throw before any write, and that applying joins the caller's undo transaction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "editor_link/scene/lights.hpp"
#include "scene_fixture.hpp"

using namespace corvane_editor;
using namespace unreal;
using corvane::Json;

// Low channels use the linear segment, so 10 becomes 10/255/12.92. Output clamps to 0..255, NAN
// gives 255, and every 8-bit value must survive a round trip exactly.
TEST(LightUnits, SrgbChannels) {
  EXPECT_EQ(_srgb_to_lin(0), 0.0);
  EXPECT_EQ(_srgb_to_lin(255), 1.0);
  EXPECT_DOUBLE_EQ(_srgb_to_lin(10), 10 / 255.0 / 12.92);
  EXPECT_EQ(_lin_to_srgb8(-0.5), 0);
  EXPECT_EQ(_lin_to_srgb8(1.7), 255);
  EXPECT_EQ(_lin_to_srgb8(0.5), 188);
  EXPECT_EQ(_lin_to_srgb8(NAN), 255);
  for (int c = 0; c <= 255; ++c) EXPECT_EQ(_lin_to_srgb8(_srgb_to_lin(c)), c) << c;
}

TEST_F(SceneFixture, LightTypeAndGeometry) {
  EXPECT_EQ(_light_type(w.spawn<DirectionalLight>()), "sun");
  EXPECT_EQ(_light_type(w.spawn<SpotLight>()), "spot");
  EXPECT_EQ(_light_type(w.spawn<RectLight>()), "rect");
  EXPECT_EQ(_light_type(w.spawn<PointLight>()), "point");
  EXPECT_EQ(_light_type(w.spawn<SkyLight>()), "point");  // anything else

  auto spot = w.spawn<SpotLight>()->light_component();
  spot->set_editor_property("outer_cone_angle", 90.0);
  // A 90 degree outer cone gives 2π lumens per candela, so 1000 lm becomes 1000/(2π) ≈ 159.15 cd.
  EXPECT_NEAR(_lm_per_cd("spot", spot), 2 * std::numbers::pi, 1e-12);
  EXPECT_NEAR(_to_candela("spot", spot, 1000, LightUnits::LUMENS), 159.15, 0.005);
  spot->set_editor_property("outer_cone_angle", 0.0);
  // A zero cone gives 0 lm/cd, yet 1 lumen still converts to a finite 1e9 cd rather than an
  // infinity.
  EXPECT_EQ(_lm_per_cd("spot", spot), 0.0);
  EXPECT_DOUBLE_EQ(_to_candela("spot", spot, 1, LightUnits::LUMENS), 1e9);

  auto rect = w.spawn<RectLight>()->light_component();
  rect->set_editor_property("source_width", 100.0);
  rect->set_editor_property("source_height", 100.0);
  // The source size is in centimetres, so 100 by 100 is 10000 cm², which is 1 m², and nits equal
  // candela.
  EXPECT_EQ(_nits_area_m2("rect", rect), 1.0);
  EXPECT_EQ(_to_candela("rect", rect, 42, LightUnits::NITS), 42.0);

  auto point = w.spawn<PointLight>()->light_component();
  // A point light with no source size has zero area. So 500 nits give 0 cd, and 1 cd comes back as
  // a finite 1e9 nits.
  EXPECT_EQ(_to_candela("point", point, 500, LightUnits::NITS), 0.0);
  EXPECT_DOUBLE_EQ(_from_candela("point", point, 1, LightUnits::NITS), 1e9);
  point->set_editor_property("source_radius", 10.0);
  point->set_editor_property("source_length", 20.0);
  // The area is 4π·radius·length in cm², divided by 10000 for m². Radius 10 and length 20 give
  // about 0.2513 m².
  EXPECT_NEAR(_nits_area_m2("point", point), 4 * std::numbers::pi * 10 * 20 / 10000.0, 1e-15);

  // For EV, candela is 2^EV with the exponent kept within ±60. Zero candela converts back to about
  // -29.897, which is log2(1e-9), not minus infinity. Unitless values are 625 per candela.
  EXPECT_EQ(_to_candela("point", point, 100, LightUnits::EV), std::pow(2.0, 60));
  EXPECT_EQ(_to_candela("point", point, -100, LightUnits::EV), std::pow(2.0, -60));
  EXPECT_EQ(_to_candela("point", point, 0, LightUnits::EV), 1.0);
  EXPECT_NEAR(_from_candela("point", point, 0, LightUnits::EV), -29.897, 0.001);
  EXPECT_EQ(_to_candela("point", point, 625, LightUnits::UNITLESS), 1.0);
  EXPECT_EQ(_from_candela("point", point, 1, LightUnits::UNITLESS), 625.0);
}

// Every unit and light type must round-trip from candela and back within a relative 1e-12. Spot
// and point get a source radius first so their nits area is not zero.
TEST_F(SceneFixture, UnitRoundTrips) {
  auto spot = w.spawn<SpotLight>()->light_component();
  auto rect = w.spawn<RectLight>()->light_component();
  auto point = w.spawn<PointLight>()->light_component();
  point->set_editor_property("source_radius", 5.0);
  spot->set_editor_property("source_radius", 2.0);
  for (auto u : {LightUnits::CANDELAS, LightUnits::LUMENS, LightUnits::EV, LightUnits::NITS, LightUnits::UNITLESS}) {
    for (auto& [lt, lc] : {std::pair{std::string("spot"), spot}, {"rect", rect}, {"point", point}}) {
      for (double cd : {0.01, 1.0, 123.456, 1e5}) {
        const double v = _from_candela(lt, lc, cd, u);
        EXPECT_NEAR(_to_candela(lt, lc, v, u), cd, cd * 1e-12) << to_string(u) << " " << lt;
      }
    }
  }
}

namespace {
struct LightFixture : SceneFixture {
  // Gives each test a short name for the record builder.
  Json props(const Ref<Actor>& a) { return _light_props(a); }
};
}  // namespace

TEST_F(LightFixture, RecordShapes) {
  auto sun = w.spawn<DirectionalLight>();
  Json s = props(sun);
  std::vector<std::string> keys;
  for (auto& [k, v] : s.items()) keys.push_back(k);
  // Records keep a fixed key order. A sun carries lux and angle where other lights carry cd and
  // geometry.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "color", "shadows", "temp", "lux", "angle"}));
  auto spot = w.spawn<SpotLight>();
  keys.clear();
  const Json sp = props(spot);
  for (auto& [k, v] : sp.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "color", "shadows", "temp", "cd", "radius", "src", "inner",
                                            "outer"}));
  auto rect = w.spawn<RectLight>();
  EXPECT_FALSE(props(rect).contains("src"));
  EXPECT_TRUE(props(rect).contains("w"));
  auto lc = spot->get_component_by_class(LightComponent::static_class()).cast<LightComponent>();
  lc->set_editor_property("use_temperature", true);
  lc->set_editor_property("temperature", 5000.04);
  lc->set_editor_property("light_color", Color(255, 128, 0, 255));
  // Temperature and colour come back rounded. Colour is reported in linear channels, so 128 reads
  // as 0.2159.
  EXPECT_EQ(props(spot)["temp"], 5000.0);
  EXPECT_EQ(props(spot)["color"], (Json{1.0, 0.2159, 0.0}));
}

// When a channel is above zero, the brightest channel is scaled to 1 and its value multiplies cd.
// {2,1,0.5} with cd 100 stores {1,0.5,0.25} at 200, and 0.01 stores at 1. Black or negative
// colours store black and keep cd as given.
TEST_F(LightFixture, ColourBrightnessMovesIntoIntensity) {
  struct Case {
    Json color;
    Color stored;
    double intensity;
  } cases[] = {
      {{2.0, 1.0, 0.5}, Color(_lin_to_srgb8(1.0), _lin_to_srgb8(0.5), _lin_to_srgb8(0.25)), 200.0},
      {{0.01, 0.005, 0.0}, Color(_lin_to_srgb8(1.0), _lin_to_srgb8(0.5), 0), 1.0},
      {{0, 0, 0}, Color(0, 0, 0), 100.0},
      {{-1, -2, -3}, Color(0, 0, 0), 100.0},  // no negative intensity from a colour below zero
      {{0.5, 0.5, 0.5}, Color(188, 188, 188), 100.0},
  };
  for (auto& c : cases) {
    auto a = w.spawn<PointLight>();
    auto lc = a->light_component();
    _apply_light(a, {{"color", c.color}, {"cd", 100}});
    EXPECT_EQ(lc->light_color, c.stored) << c.color.dump();
    EXPECT_NEAR(lc->intensity, c.intensity, 1e-9) << c.color.dump();
  }
  // A colour change alone rescales nothing.
  auto a = w.spawn<PointLight>();
  const double before = a->light_component()->intensity;
  _apply_light(a, {{"color", {3.0, 0, 0}}});
  EXPECT_EQ(a->light_component()->intensity, before);
}

// Applying a light's own record must leave both the stored colour and the rebuilt record unchanged
// for all four light types.
TEST_F(LightFixture, SendingBackTheRecordChangesNothing) {
  for (Ref<Actor> a : {Ref<Actor>(w.spawn<SpotLight>()), Ref<Actor>(w.spawn<RectLight>()),
                       Ref<Actor>(w.spawn<DirectionalLight>()), Ref<Actor>(w.spawn<PointLight>())}) {
    auto lc = a->get_component_by_class(LightComponent::static_class()).cast<LightComponent>();
    lc->light_color = Color(200, 100, 50);
    lc->use_temperature = true;
    lc->temperature = 4321.0;
    const Json before = props(a);
    const Color col = lc->light_color;
    _apply_light(a, before);
    EXPECT_EQ(lc->light_color, col);
    EXPECT_EQ(props(a), before);
  }
}

TEST_F(LightFixture, TemperatureAndConesAndSizes) {
  auto spot = w.spawn<SpotLight>();
  auto lc = spot->light_component().cast<SpotLightComponent>();
  lc->use_temperature = true;
  lc->temperature = 6500.0;
  // A temp close to the stored one keeps temperature on. A temp of 0 turns it off but leaves the
  // stored value alone.
  _apply_light(spot, {{"temp", 6500.3}});
  EXPECT_TRUE(lc->use_temperature);
  _apply_light(spot, {{"temp", 0}});
  EXPECT_FALSE(lc->use_temperature);
  EXPECT_EQ(lc->temperature, 6500.0);

  struct Cone {
    Json p;
    double inner;
  } cones[] = {{{{"inner", 50}}, 50}, {{{"inner", 120}}, 90}, {{{"inner", 40}, {"outer", 30}}, 30}};
  for (auto& c : cones) {
    _apply_light(spot, c.p);
    EXPECT_EQ(lc->inner_cone_angle, c.inner) << c.p.dump();
  }

  // Lumens convert with the new cone, nits with the new size.
  lc->intensity_units = LightUnits::LUMENS;
  // In lumens, the new 90 degree cone applies before conversion, so 100 cd becomes 100·2π lm.
  _apply_light(spot, {{"outer", 90}, {"cd", 100}});
  EXPECT_NEAR(lc->intensity, 100 * 2 * std::numbers::pi, 1e-9);
  auto rect = w.spawn<RectLight>();
  auto rc = rect->light_component().cast<RectLightComponent>();
  rc->intensity_units = LightUnits::NITS;
  // 200 by 50 cm is 1 m², so 10 cd gives 10 nits. A rect light ignores src.
  _apply_light(rect, {{"w", 200}, {"h", 50}, {"cd", 10}, {"src", 99}});
  EXPECT_NEAR(rc->intensity, 10.0, 1e-12);  // 1 square metre
  EXPECT_EQ(rc->source_width, 200.0);

  auto point = w.spawn<PointLight>();
  auto pc = point->light_component();
  const double before = pc->intensity;
  // A point light ignores the sun-only lux and angle, but takes src and shadows.
  _apply_light(point, {{"lux", 5}, {"angle", 3}, {"src", 7}, {"shadows", 0}});
  EXPECT_EQ(pc->intensity, before);
  EXPECT_EQ(pc.cast<PointLightComponent>()->source_radius, 7.0);
  EXPECT_FALSE(pc->cast_shadows);
  auto sun = w.spawn<DirectionalLight>();
  auto sc = sun->light_component();
  // A sun takes lux directly and ignores cd and radius.
  _apply_light(sun, {{"cd", 5}, {"radius", 3}, {"lux", 7.5}});
  EXPECT_EQ(sc->intensity, 7.5);
}

TEST_F(LightFixture, BadNumbersRaiseBeforeAnyWrite) {
  auto a = w.spawn<PointLight>();
  auto lc = a->light_component();
  const Json before = props(a);
  // Each record has a non-finite number, a colour that is not three numbers, or a string where a
  // number belongs. Each must throw before anything is written, even inside an open transaction,
  // so nothing is recorded for undo.
  for (const Json& bad : {Json{{"color", {1, 0.5, 0.2}}, {"cd", NAN}}, Json{{"radius", INFINITY}, {"cd", 5}},
                          Json{{"color", {1, NAN, 0}}}, Json{{"color", {1, 0}}}, Json{{"cd", "100"}}}) {
    ScopedEditorTransaction t("Ostrel: settings");
    EXPECT_THROW(_apply_light(a, bad), corvane::Error) << bad.dump();
  }
  EXPECT_EQ(props(a), before);
  EXPECT_EQ(ed.transactions.undo_count(), 0u);  // not even marked modified
  // An actor without a light component has no record and throws.
  EXPECT_THROW(_light_props(w.spawn<StaticMeshActor>()), corvane::Error);
}

TEST_F(LightFixture, ApplyJoinsTheCallersTransaction) {
  auto a = w.spawn<PointLight>();
  const Json before = props(a);
  {
    ScopedEditorTransaction t("Ostrel: Lamp settings");
    // The writes join the enclosing transaction, so one undo restores the whole earlier record.
    _apply_light(a, {{"cd", 42}, {"color", {0, 1, 0}}});
  }
  EXPECT_NE(props(a), before);
  ed.transactions.undo();
  EXPECT_EQ(props(a), before);
}
