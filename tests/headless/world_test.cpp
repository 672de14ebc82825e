// The level's actor names: unique on spawn, found by name and path after destruction and undo;
// and the synthetic level generator.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "headless/editor.hpp"
#include "headless/subsystems.hpp"
#include "headless/synthetic_level.hpp"
#include "headless/world.hpp"

using namespace unreal;

namespace {

TEST(World, NamesStayUniqueAndFindableThroughDestructionAndUndo) {
  Editor ed;
  World& w = ed.open_level("/Game/Maps/Test");
  // Without a name, an actor gets its class name with a number, here _0 for the first one.
  auto a = w.spawn<PointLight>();
  auto b = w.spawn<PointLight>({}, "PointLight_5");
  auto c = w.spawn<PointLight>({}, "PointLight_5");  // taken: a fresh name instead
  EXPECT_EQ(a->get_name(), "PointLight_0");
  EXPECT_EQ(b->get_name(), "PointLight_5");
  EXPECT_NE(c->get_name(), "PointLight_5");
  EXPECT_EQ(w.find_actor_by_name("PointLight_5").get(), b.get());

  {
    ScopedEditorTransaction t("delete");
    // The actor is destroyed inside a transaction so that the later undo can restore it. Until
    // then, neither its name nor its full path resolves.
    w.destroy_actor(*b);
  }
  EXPECT_TRUE(w.find_actor_by_name("PointLight_5").is_none());
  EXPECT_TRUE(find_object(nullptr, "/Game/Maps/Test.Test:PersistentLevel.PointLight_5").is_none());
  auto d = w.spawn<PointLight>({}, "PointLight_5");  // a free name again
  EXPECT_EQ(d->get_name(), "PointLight_5");
  // d is destroyed outside any transaction. The single undo step therefore restores b, not d, and
  // the name PointLight_5 is free for b again.
  w.destroy_actor(*d);
  ASSERT_TRUE(ed.transactions.undo());
  auto back = w.find_actor_by_name("PointLight_5");
  ASSERT_FALSE(back.is_none());
  EXPECT_FALSE(back->is_pending_kill());
  EXPECT_EQ(find_object(nullptr, back->get_path_name()).get(), back.get());
  // The three actors are a, c and the restored b.
  EXPECT_EQ(w.actor_count(), 3u);

  // A copy gets a name of its own, and the names of every actor differ.
  auto e = w.duplicate_actor(*a);
  std::set<std::string> names;
  for (const auto& x : w.get_actors()) names.insert(x->get_name());
  EXPECT_EQ(names.size(), w.actor_count());
  EXPECT_EQ(w.find_actor_by_name(e->get_name()).get(), e.get());
}

TEST(SyntheticLevel, SamePlanSameLevelWithEveryKindAndFolders) {
  // Builds a level from a plan of n actors in a fresh editor. It lists each actor's class, name,
  // label and folder, joined by '|', so two runs can be compared line by line.
  auto describe = [](std::size_t n) {
    Editor ed;
    SyntheticLevel plan;
    plan.actors = n;
    World& w = open_synthetic_level(ed, plan);
    std::vector<std::string> out;
    for (const auto& a : w.get_actors())
      out.push_back(a->get_class().get_name() + "|" + a->get_name() + "|" + a->get_actor_label() + "|" +
                    a->get_folder_path().to_string());
    return out;
  };
  auto one = describe(400);
  // Two independent editors given the same plan must produce identical lists.
  EXPECT_EQ(one, describe(400));
  ASSERT_EQ(one.size(), 400u);
  std::map<std::string, int> classes;
  std::set<std::string> folders;
  for (const auto& d : one) {
    // The class is the text before the first '|', and the folder is the text after the last '|'.
    classes[d.substr(0, d.find('|'))]++;
    folders.insert(d.substr(d.rfind('|') + 1));
  }
  // 280 of 400 means 70 percent of the actors are static mesh actors; each other class listed must
  // appear at least once.
  EXPECT_EQ(classes["StaticMeshActor"], 280);
  for (const char* c : {"PointLight", "SpotLight", "CineCameraActor", "TextRenderActor", "Actor", "SkyLight"})
    EXPECT_GT(classes[c], 0) << c;
  EXPECT_GT(folders.size(), 16u);
  // At least one actor's folder path must print as None.
  EXPECT_TRUE(folders.count("None"));
}

}  // namespace
