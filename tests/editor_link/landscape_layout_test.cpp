// Landscape parts and layout: which actors belong to a landscape, in level order, and the loaded
// rectangle with its component size and bases; the actor record's "ter".
#include "editor_link/landscape/layout.hpp"
#include "editor_link/scene/info.hpp"
#include "landscape_fixture.hpp"

namespace link_test {
namespace {

using unreal::Landscape;
using unreal::LandscapeStreamingProxy;
using Bases = std::vector<std::array<long long, 2>>;

TEST_F(LandTest, PartsKeepLevelOrderAndLeaveOtherLandscapesOut) {
  auto early = world->spawn<LandscapeStreamingProxy>();  // spawned before its landscape
  auto land = world->spawn<Landscape>();
  auto other = world->spawn<Landscape>();
  auto foreign = unreal::spawn_landscape_proxy(*world, other);
  auto late = unreal::spawn_landscape_proxy(*world, land);
  early->set_landscape_actor(land);
  world->spawn<unreal::PointLight>();

  const auto parts = _land_parts(land);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].get(), early.get());
  EXPECT_EQ(parts[1].get(), land.get());
  EXPECT_EQ(parts[2].get(), late.get());
  EXPECT_EQ(_land_parts(other).size(), 2u);
  (void)foreign;
  // Nothing loaded: no layout, but the landscape is its own part.
  EXPECT_FALSE(_land_layout(other, std::vector<ActorRef>{other}).has_value());
}

TEST_F(LandTest, LayoutFromSectionBases) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // on the landscape; a second entry of one cell goes to a proxy
    std::array<long long, 4> ext;
    long long cs;
    Bases bases;
  } cases[] = {
      {"four cells", {{0, 0}, {63, 0}, {0, 63}, {63, 63}}, {0, 0, 126, 126}, 63, {{0, 0}, {0, 63}, {63, 0}, {63, 63}}},
      {"one row", {{0, 0}, {63, 0}}, {0, 0, 126, 63}, 63, {{0, 0}, {63, 0}}},
      {"a gap", {{0, 0}, {63, 0}, {189, 0}}, {0, 0, 252, 63}, 63, {{0, 0}, {63, 0}, {189, 0}}},
      {"the same cell twice", {{63, 0}, {0, 0}, {63, 0}}, {0, 0, 126, 63}, 63, {{0, 0}, {63, 0}}},
  };
  for (const Case& c : cases) {
    auto land = world->spawn<Landscape>();
    auto proxy = unreal::spawn_landscape_proxy(*world, land);
    for (std::size_t i = 0; i < c.cells.size(); ++i)
      unreal::add_landscape_cell(i + 1 == c.cells.size() && i >= 2 ? static_cast<unreal::LandscapeProxy&>(*proxy)
                                                                   : static_cast<unreal::LandscapeProxy&>(*land),
                                 c.cells[i].first, c.cells[i].second);
    const auto lay = _land_layout(land);
    ASSERT_TRUE(lay.has_value()) << c.what;
    EXPECT_EQ(lay->ext, c.ext) << c.what;
    EXPECT_EQ(lay->cs, c.cs) << c.what;
    EXPECT_EQ(lay->bases, c.bases) << c.what;
  }
}

TEST_F(LandTest, OneLoadedCellTakesItsSizeFromTheBoundsOverTheLandscapeScale) {
  auto land = world->spawn<Landscape>(unreal::Transform({0, 0, 0}, unreal::Rotator(), {100, 100, 100}));
  auto proxy = unreal::spawn_landscape_proxy(*world, land);
  unreal::add_landscape_cell(*proxy, 126, 63);  // 63 quads of 100 cm: half extent 3150
  auto lay = _land_layout(land);
  ASSERT_TRUE(lay);
  EXPECT_EQ(lay->cs, 63);
  EXPECT_EQ(lay->ext, (std::array<long long, 4>{126, 63, 189, 126}));
  EXPECT_EQ(lay->width(), 64);

  // A landscape scale of 0 or below divides by 1e-6: a large size, never 0.
  land->set_actor_transform(unreal::Transform({0, 0, 0}, unreal::Rotator(), {0, 100, 100}));
  lay = _land_layout(land);
  ASSERT_TRUE(lay);
  EXPECT_EQ(lay->cs, 6300000000LL);

  // A parts list given by the caller is used as it is.
  auto stranger = world->spawn<Landscape>();
  EXPECT_FALSE(_land_layout(stranger).has_value());
  EXPECT_EQ(_land_layout(stranger, std::vector<ActorRef>{proxy})->bases, (Bases{{126, 63}}));
}

TEST_F(LandTest, ActorRecordCarriesTheLayout) {
  auto land = land_of(63, 2, 2);
  const auto r = _info(land, land->get_path_name());
  EXPECT_EQ(r["ter"], (Json{{"ext", {0, 0, 126, 126}}, {"cs", 63}, {"n", 4}}));
}

}  // namespace
}  // namespace link_test
