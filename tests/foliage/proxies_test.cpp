/*
 * Checks that ForEachLoadedProxy, given any piece of a landscape, visits that landscape's actor
 * and its loaded streaming proxies, and nothing of another landscape. The fixture spawns parts of
 * two landscapes interleaved, plus one part whose landscape actor is not loaded, and visit gathers
 * the names in the order they are visited.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/CorvaneFoliage/Private/CorvaneFoliageProxies.h"
#include "headless/editor.hpp"
#include "headless/world.hpp"

namespace {

using unreal::Landscape;
using unreal::LandscapeProxy;
using unreal::LandscapeStreamingProxy;
using unreal::Ref;

struct Proxies : ::testing::Test {
  unreal::Editor ed;
  unreal::World& w = ed.open_level("/Game/Maps/Terrain");
  Ref<Landscape> land = w.spawn<Landscape>({}, "Landscape");
  Ref<LandscapeStreamingProxy> p1 = part(land, "P1");
  Ref<Landscape> other = w.spawn<Landscape>({}, "Other");
  Ref<LandscapeStreamingProxy> q = part(other, "Q");
  Ref<LandscapeStreamingProxy> p2 = part(land, "P2");
  Ref<LandscapeStreamingProxy> orphan = part({}, "Orphan");  // its landscape actor is not loaded

  // Spawns a streaming proxy under the given name and points it at owner, which may be empty.
  Ref<LandscapeStreamingProxy> part(const Ref<Landscape>& owner, const std::string& name) {
    auto p = w.spawn<LandscapeStreamingProxy>({}, name);
    p->set_landscape_actor(owner);
    return p;
  }
  std::vector<std::string> visit(const Ref<LandscapeProxy>& l) {
    std::vector<std::string> names;
    corvane_foliage::ForEachLoadedProxy(l, [&](LandscapeProxy& p) { names.push_back(p.get_name()); });
    return names;
  }
};

TEST_F(Proxies, VisitsTheLoadedPartsOfOneLandscape) {
  const std::vector<std::string> all{"Landscape", "P1", "P2"};
  EXPECT_EQ(visit(land), all);
  EXPECT_EQ(visit(p2), all);  // any part reaches the whole landscape
  EXPECT_EQ(visit(q), (std::vector<std::string>{"Other", "Q"}));
  // A part without a loaded landscape actor visits only itself; an empty reference visits nothing.
  EXPECT_EQ(visit(orphan), std::vector<std::string>{"Orphan"});
  EXPECT_TRUE(visit({}).empty());

  // A part on its way out is skipped; a destroyed landscape actor leaves its proxies on their own.
  p1->begin_destroy();
  EXPECT_EQ(visit(land), (std::vector<std::string>{"Landscape", "P2"}));
  w.destroy_actor(*other);
  EXPECT_EQ(visit(q), std::vector<std::string>{"Q"});
}

}  // namespace
