// Instance sets from Blender ("inst") and scatter source meshes ("inst_src"): the tagged components,
// their rows, the undo step, the missing meshes, malformed messages and the import answers.
#include <fstream>

#include "edits_fixture.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/scatter/inst_sets.hpp"
#include "editor_link/scene/kinds.hpp"
#include "headless/gltf_export.hpp"
#include "headless/mesh_shapes.hpp"
#include "headless/packages.hpp"

namespace link_test {
namespace {

using unreal::InstancedStaticMeshComponent;
using unreal::Ref;

// `n` rows of 10 numbers: row i is at x = i, with a quaternion that is deliberately not unit length.
Json rows_at(int n, double y = 0) {
  // Each row is translation x, y, z, then the quaternion x, y, z, w as 0, 0, 0, 2, then scale 1,
  // 1, 1.5. For example, rows_at(2, 7) gives 20 numbers, and row 1 is {1, 7, 0, 0, 0, 0, 2, 1, 1,
  // 1.5}.
  Json xf = Json::array();
  for (int i = 0; i < n; ++i)
    for (double v : {double(i), y, 0.0, 0.0, 0.0, 0.0, 2.0, 1.0, 1.0, 1.5}) xf.push_back(v);
  return xf;
}

// Two meshes the sets can name, Box and Leaf, and one mesh actor, the hedge, that every "inst"
// message in these tests addresses through its path name.
class InstTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    box = ed.create_asset<unreal::StaticMesh>("/Game/Props/Box");
    leaf = ed.create_asset<unreal::StaticMesh>("/Game/Props/Leaf");
    hedge = mesh_actor("Hedge", "/Game/Props/Hedge.Hedge");
    id = hedge->get_path_name();
  }
  // Keys and sets go in as given, so tests can also send malformed ones, such as a string for
  // "keys" or an array for "sets".
  Json inst(Json keys, Json sets) { return Json{{"t", "inst"}, {"id", id}, {"keys", keys}, {"sets", sets}}; }
  // The instanced components of the hedge, by set key.
  InstComps comps() const { return _inst_comps(hedge); }
  Ref<unreal::StaticMesh> box, leaf;
  Ref<unreal::StaticMeshActor> hedge;
  std::string id;
};

TEST_F(InstTest, SetsBecomeTaggedComponentsAndOneUndoBringsTheFormerSetsBack) {
  const int before = ed.viewport_redraws;
  _handle(inst(Json::array({"obj:Tree.001", "coll:Rocks"}),
               {{"obj:Tree.001", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(3)}}},
                {"coll:Rocks", {{"asset", "/Game/Props/Leaf.Leaf"}, {"xf", rows_at(2, 7)}}}}));
  // A message that succeeds sends no reply.
  EXPECT_TRUE(wire().empty());
  auto c = comps();
  ASSERT_EQ(c.size(), 2u);
  const auto tree = c.at("obj:Tree.001"), rocks = c.at("coll:Rocks");
  // The key's name part becomes the component name: "obj:Tree.001" loses "obj:" and its dot
  // becomes an underscore, while "coll:Rocks" keeps "coll" and loses only the colon.
  EXPECT_EQ(tree->get_name(), "BlenderInst_Tree_001");
  EXPECT_EQ(rocks->get_name(), "BlenderInst_collRocks");
  // The tag is "TremselInst:" followed by the full key, and comps() finds components by this tag.
  EXPECT_EQ(tree->component_tags, std::vector<unreal::Name>{unreal::Name("TremselInst:obj:Tree.001")});
  // The new component hangs under the actor's own root mesh component and counts as an instance
  // component, not a default one.
  EXPECT_EQ(tree->attach_parent, "StaticMeshComponent0");
  EXPECT_EQ(tree->creation_method, unreal::ComponentCreationMethod::INSTANCE);
  EXPECT_EQ(tree->static_mesh.get(), box.get());
  ASSERT_EQ(tree->get_instance_count(), 3);
  // Rows are taken as received: the quaternion keeps its length of 2, the scale its 1.5.
  const unreal::Transform& t2 = tree->instances[2];
  EXPECT_EQ(t2.translation, unreal::Vector(2, 0, 0));
  EXPECT_EQ(t2.rotation.w, 2.0);
  EXPECT_EQ(t2.scale3d, unreal::Vector(1, 1, 1.5));
  EXPECT_EQ(rocks->instances[1].translation, unreal::Vector(1, 7, 0));
  // The whole message is one undo step, labelled with the actor's label.
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: instances Hedge"});
  EXPECT_GT(ed.viewport_redraws, before);
  // The actor stays a mesh actor: its record carries no components.
  EXPECT_EQ(_kind(id, hedge), "mesh");

  // Rocks is no longer named: exactly that component goes; Tree, listed without a set, is untouched.
  _handle(inst(Json::array({"obj:Tree.001"}), Json::object()));
  c = comps();
  ASSERT_EQ(c.size(), 1u);
  // The same object is kept, not recreated, so its three rows stay.
  EXPECT_EQ(c.at("obj:Tree.001").get(), tree.get());
  EXPECT_EQ(tree->get_instance_count(), 3);
  EXPECT_FALSE(unreal::is_valid(rocks));

  // One undo brings Rocks back alive with its rows; a second one takes every set away.
  ASSERT_TRUE(ed.transactions.undo());
  c = comps();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(unreal::is_valid(c.at("coll:Rocks")));
  EXPECT_EQ(c.at("coll:Rocks")->get_instance_count(), 2);
  // The second undo reverts the first message, which created both components.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_TRUE(comps().empty());
  EXPECT_EQ(hedge->get_components<InstancedStaticMeshComponent>().size(), 0u);
}

TEST_F(InstTest, RowsAreRewrittenInPlaceOnlyWhenTheirCountStays) {
  _handle(inst(Json::array({"k"}), {{"k", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(3)}}}}));
  const auto k = comps().at("k");
  struct Case {
    const char* what;
    Json set;
    int count;
    double x_of_last;  // x of the last instance, when there is one
    const unreal::StaticMesh* mesh;
  };
  // "25 numbers" makes two whole rows (20 numbers) and ignores the 5 left over; since every number
  // is 1.0, the last x is 1. "9 numbers" is short of one row, so it makes none.
  const Case cases[] = {
      {"three moved rows", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(3, 5)}}, 3, 2, box.get()},
      {"only the mesh changes", {{"asset", "/Game/Props/Leaf.Leaf"}, {"xf", rows_at(3, 5)}}, 3, 2, leaf.get()},
      {"four rows", {{"asset", "/Game/Props/Leaf.Leaf"}, {"xf", rows_at(4)}}, 4, 3, leaf.get()},
      {"25 numbers", {{"asset", "/Game/Props/Box.Box"}, {"xf", Json(std::vector<double>(25, 1.0))}}, 2, 1, box.get()},
      {"9 numbers", {{"asset", "/Game/Props/Box.Box"}, {"xf", Json(std::vector<double>(9, 1.0))}}, 0, 0, box.get()},
      {"no xf", {{"asset", "/Game/Props/Leaf.Leaf"}}, 0, 0, leaf.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _handle(inst(Json::array({"k"}), {{"k", c.set}}));
    // Even when the row count changes, or falls to zero, the component object stays the same; only
    // its rows and mesh change.
    ASSERT_EQ(comps().at("k").get(), k.get());  // the same component throughout
    EXPECT_EQ(k->get_instance_count(), c.count);
    EXPECT_EQ(k->static_mesh.get(), c.mesh);
    if (c.count) {
      EXPECT_EQ(k->instances.back().translation.x, c.x_of_last);
    }
  }
  // The first message and each case add one undo step each: 1 + 6 = 7 labels.
  EXPECT_EQ(undo_labels().size(), 1u + std::size(cases));

  // A new key without rows still gets its component, with the mesh and no instances.
  _handle(inst(Json::array({"k", "bare"}), {{"bare", {{"asset", "/Game/Props/Box.Box"}, {"xf", Json::array()}}}}));
  ASSERT_EQ(comps().count("bare"), 1u);
  EXPECT_EQ(comps().at("bare")->get_instance_count(), 0);
  EXPECT_EQ(comps().at("bare")->static_mesh.get(), box.get());
}

TEST_F(InstTest, MissingMeshesAreReportedOnceInOrderAndLeaveTheirComponentAlone) {
  _handle(inst(Json::array({"a"}), {{"a", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(2)}}}}));
  // Drains the replies of the set-up message so that only the next message's replies are compared.
  wire();
  _handle(Json{{"t", "inst"},
               {"id", id},
               {"keys", Json::array({"a", "b", "c", "d", "e"})},
               {"sets",
                {{"a", {{"asset", "/Game/Gone.Gone"}, {"xf", rows_at(5)}}},
                 {"b", Json::object()},
                 {"c", {{"asset", ""}}},
                 {"d", {{"asset", "/Game/Gone.Gone"}}},
                 {"e", {{"asset", "/Game/Props/Leaf.Leaf"}, {"xf", rows_at(1)}}}}}});
  // One message lists the unusable assets in key order, each as sent: a's missing path, b's absent
  // asset as null, c's asset exactly as given, and d's missing path again, so a repeat is not
  // merged.
  EXPECT_EQ(wire(), (std::vector<Json>{
                        Json{{"t", "inst_missing"}, {"id", id}, {"assets", Json::array({"/Game/Gone.Gone", nullptr, "", "/Game/Gone.Gone"})}}}));
  const auto c = comps();
  // a keeps Box and its 2 rows although this message sent 5 rows, because its mesh could not be
  // found.
  ASSERT_EQ(c.size(), 2u);  // a kept as it was, e made; nothing for b, c, d
  EXPECT_EQ(c.at("a")->static_mesh.get(), box.get());
  EXPECT_EQ(c.at("a")->get_instance_count(), 2);
  EXPECT_EQ(c.at("e")->get_instance_count(), 1);
}

TEST_F(InstTest, AKeyOnlyInSetsIsKeptAndUpdatedNotDeletedAndReused) {
  _handle(inst(Json::array({"a"}), {{"a", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(2)}}}}));
  const auto a = comps().at("a");
  // Keys are empty but sets still holds a, so a is updated in place to 4 rows and not deleted.
  _handle(inst(Json::array(), {{"a", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(4)}}}}));
  ASSERT_EQ(comps().size(), 1u);
  EXPECT_EQ(comps().at("a").get(), a.get());
  EXPECT_TRUE(unreal::is_valid(a));
  EXPECT_EQ(a->get_instance_count(), 4);
  EXPECT_TRUE(wire().empty());

  // A component tagged with a kept and a dropped key goes; the kept key gets a fresh component.
  a->component_tags.push_back(unreal::Name("TremselInst:old"));
  // Because "old" is not among the keys, the component carrying both tags is destroyed, and a is
  // made again as a fresh component with 1 row.
  _handle(inst(Json::array({"a"}), {{"a", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(1)}}}}));
  ASSERT_EQ(comps().size(), 1u);
  EXPECT_NE(comps().at("a").get(), a.get());
  EXPECT_EQ(comps().at("a")->get_instance_count(), 1);
  EXPECT_TRUE(wire().empty());

  // Neither keys nor sets: every tagged component goes, untagged ones stay.
  auto own = hedge->add_component<InstancedStaticMeshComponent>("Own", "StaticMeshComponent0");
  // With neither keys nor sets, every tagged component goes.
  _handle(Json{{"t", "inst"}, {"id", id}});
  EXPECT_TRUE(comps().empty());
  EXPECT_TRUE(unreal::is_valid(own));
}

TEST_F(InstTest, ComponentNamesComeFromTheKeysNamePart) {
  // From the cases: a name part that starts with a digit gets "M_" in front; an empty name part
  // gives "Mesh"; the part is cut to 40 characters, so 39 x's stay whole while "M_9" plus 45 y's
  // (48 characters) keeps 37 y's.
  const std::pair<std::string, std::string> cases[] = {
      {"obj:Tree.001", "BlenderInst_Tree_001"},
      {"coll:Rocks", "BlenderInst_collRocks"},
      {"obj:7up", "BlenderInst_M_7up"},
      {":", "BlenderInst_Mesh"},
      {"obj:" + std::string(39, 'x'), "BlenderInst_" + std::string(39, 'x')},
      {"obj:9" + std::string(45, 'y'), "BlenderInst_M_9" + std::string(37, 'y')},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(_inst_comp_name(key), name) << key;
}

TEST_F(InstTest, OtherActorsAndBadMessagesChangeNothingOrAnswerAnError) {
  auto lamp = world->spawn<unreal::PointLight>();
  // The first message addresses a light instead of a mesh actor; the second names an actor that
  // does not exist.
  for (const Json& m : {Json{{"t", "inst"}, {"id", lamp->get_path_name()}, {"sets", {{"k", {{"asset", "/Game/Props/Box.Box"}}}}}},
                        Json{{"t", "inst"}, {"id", "/Game/Maps/Yard.Yard:PersistentLevel.Nobody"}, {"keys", Json::array({"k"})}}})
    _handle(m);
  // Both are dropped silently: no reply and no undo step.
  EXPECT_TRUE(wire().empty());
  EXPECT_TRUE(undo_labels().empty());
  EXPECT_TRUE(lamp->get_components<InstancedStaticMeshComponent>().empty());

  struct Case {
    Json msg;
    std::string error;
  };
  // Each malformed message is answered with exactly one error, and the error text names the bad
  // field.
  const Case cases[] = {
      {Json{{"t", "inst"}, {"keys", Json::array({"k"})}}, "inst: the message has no \"id\""},
      {inst(Json::array({"k"}), Json::array({1})), "inst: \"sets\" must be an object"},
      {inst("k", Json::object()), "inst: \"keys\" must be a list"},
      {inst(Json::array({"k"}), {{"k", 3}}), "inst: the set 'k' must be an object"},
      {inst(Json::array({"k"}), {{"k", {{"asset", "/Game/Props/Box.Box"}, {"xf", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, "x"})}}}}),
       "inst: an instance row holds str, not a number"},
  };
  for (const Case& c : cases) {
    _handle(c.msg);
    EXPECT_EQ(wire(), (std::vector<Json>{Json{{"t", "error"}, {"msg", c.error}}})) << c.msg.dump();
  }

  // The editor refusing the component: the error names the actor and the editor's reason.
  ed.faults.set("SubobjectDataSubsystem.add_new_subobject");
  // "k" has no set and no component, so only "new" needs a component, and that is the call that
  // fails.
  _handle(inst(Json::array({"k", "new"}), {{"new", {{"asset", "/Game/Props/Box.Box"}}}}));
  EXPECT_EQ(wire(), (std::vector<Json>{Json{
                        {"t", "error"},
                        {"msg", "inst: could not add an instanced component to Hedge: the editor refused to add the component"}}}));
  EXPECT_EQ(comps().count("new"), 0u);
}

// One million numbers in a single set, making 100000 rows.
TEST_F(InstTest, AHundredThousandInstancesInOneSet) {
  constexpr int N = 100000;
  _handle(inst(Json::array({"big"}), {{"big", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(N)}}}}));
  const auto big = comps().at("big");
  ASSERT_EQ(big->get_instance_count(), N);
  EXPECT_EQ(big->instances[N - 1].translation.x, N - 1);
  // The same count again rewrites in place; one undo gives back the first rows.
  _handle(inst(Json::array({"big"}), {{"big", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(N, 9)}}}}));
  EXPECT_EQ(big->instances[N - 1].translation.y, 9);
  // Undo restores the earlier rows in the same component: the count is still N and y is 0 again.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(big->get_instance_count(), N);
  EXPECT_EQ(big->instances[N - 1].translation.y, 0);
}

TEST_F(EditLinkTest, InstOverTheLinkMirrorsTheSetsAndReportsMissingMeshes) {
  ed.create_asset<unreal::StaticMesh>("/Game/Props/Box");
  auto hedge = world->spawn<unreal::StaticMeshActor>();
  hedge->set_actor_label("Hedge");
  connect();
  const std::string id = hedge->get_path_name();
  // The same message as above, sent through a connected client; roundtrip collects the replies.
  auto got = roundtrip(Json{{"t", "inst"},
                            {"id", id},
                            {"keys", Json::array({"obj:A", "obj:B"})},
                            {"sets",
                             {{"obj:A", {{"asset", "/Game/Props/Box.Box"}, {"xf", rows_at(3)}}},
                              {"obj:B", {{"asset", "/Game/Nope.Nope"}, {"xf", rows_at(1)}}}}}});
  // The only reply is inst_missing for obj:B, and obj:A is still built.
  EXPECT_EQ(got, (std::vector<Json>{Json{{"t", "inst_missing"}, {"id", id}, {"assets", Json::array({"/Game/Nope.Nope"})}}}));
  const auto c = _inst_comps(hedge);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c.at("obj:A")->get_instance_count(), 3);
  EXPECT_EQ(ed.transactions.undo_descriptions(), std::vector<std::string>{"Ostrel: instances Hedge"});
  // The level scan does not report the mesh actor's new components back.
  frame(0.5);
  EXPECT_TRUE(client->drain().empty());
}

// --- scatter source meshes ----------------------------------------------------------------------

class InstSrcTest : public EditTest {
 protected:
  // A box mesh written as GLB into the exchange folder, as Blender leaves a scatter source.
  std::string source_file(const std::string& name) {
    // The mesh is only a source for the GLB file: it gets a box shape and one material slot, is
    // exported, and is then deleted, so any import must come from the file.
    auto src = ed.create_asset<unreal::StaticMesh>("/Game/Scratch/Src");
    src->set_lod0(unreal::box_lod({0, 0, 20}, {20, 20, 20}));
    src->static_materials.push_back({"Body", {}});
    // Source files are placed in the "blender" folder under the cache directory.
    const fs::path dir = fs::path(cache_dir()) / "blender";
    fs::create_directories(dir);
    const std::string f = (dir / name).string();
    EXPECT_TRUE(unreal::GLTFExporter::export_to_gltf(src, f, unreal::GLTFExportOptions(), {}));
    ed.delete_asset("/Game/Scratch/Src.Src");
    return f;
  }
  // Busy notices are dropped, and exactly one other reply is expected; an empty Json stands in
  // when there is none.
  Json answer_to(const Json& m) {
    _handle(m);
    std::vector<Json> out;
    for (const Json& w : wire())
      if (w["t"] != "busy") out.push_back(w);
    EXPECT_EQ(out.size(), 1u) << m.dump();
    return out.empty() ? Json() : out[0];
  }
};

TEST_F(InstSrcTest, ImportsIntoANewFolderThenReimportsIntoTheSameOne) {
  const std::string f = source_file("rock.glb");
  // With an empty name and an empty asset, a new mesh is imported under /Game/Tremsel/Instance/,
  // and req 7 is echoed back.
  const Json first = answer_to(Json{{"t", "inst_src"}, {"file", f}, {"name", ""}, {"asset", ""}, {"req", 7}, {"coll", false}});
  ASSERT_TRUE(first.contains("asset")) << first.dump();
  EXPECT_EQ(first["req"], 7);
  const std::string path = first["asset"];
  EXPECT_EQ(path.rfind("/Game/Tremsel/Instance/", 0), 0u) << path;
  EXPECT_TRUE(unreal::load_asset(path).cast<unreal::StaticMesh>().get());

  // When an existing asset path is given, the reimport answers with that same path and ignores the
  // name "Other"; with no req sent, req comes back as null.
  const Json second = answer_to(Json{{"t", "inst_src"}, {"file", f}, {"name", "Other"}, {"asset", path}});
  EXPECT_EQ(second, (Json{{"t", "inst_src_done"}, {"req", nullptr}, {"asset", path}}));
}

TEST_F(InstSrcTest, EveryFailureIsAnsweredWithItsErrorAndImportsNothing) {
  const std::string f = source_file("rock.glb");
  // This file lies in tmp, outside the cache's "blender" folder.
  std::ofstream(tmp / "outside.glb") << "x";
  const auto assets_before = ed.asset_paths();
  struct Case {
    Json msg;
    std::string error_has;
  };
  // In order: no file; a file outside the exchange folder; a target outside /Game/Tremsel; a
  // target that climbs out of /Game/Tremsel through "..".
  const Case cases[] = {
      {Json{{"t", "inst_src"}, {"req", "r1"}}, "\"file\""},
      {Json{{"t", "inst_src"}, {"req", "r2"}, {"file", (tmp / "outside.glb").string()}}, "outside.glb"},
      {Json{{"t", "inst_src"}, {"req", "r3"}, {"file", f}, {"asset", "/Game/Props/Rock.Rock"}}, "/Game/Props/Rock.Rock"},
      {Json{{"t", "inst_src"}, {"req", "r4"}, {"file", f}, {"asset", "/Game/Tremsel/../Props/Rock.Rock"}}, "must lie under"},
  };
  for (const Case& c : cases) {
    const Json a = answer_to(c.msg);
    EXPECT_EQ(a["req"], c.msg["req"]);
    EXPECT_FALSE(a.contains("asset"));
    EXPECT_NE(a.value("error", std::string()).find(c.error_has), std::string::npos) << a.dump();
  }
  // No case created or removed any asset.
  EXPECT_EQ(ed.asset_paths(), assets_before);
}

TEST_F(EditLinkTest, InstSrcOverTheLinkIsAnsweredBetweenBusyNotices) {
  connect();
  auto src = ed.create_asset<unreal::StaticMesh>("/Game/Scratch/Src");
  src->set_lod0(unreal::box_lod({0, 0, 20}, {20, 20, 20}));
  const fs::path dir = fs::path(cache_dir()) / "blender";
  fs::create_directories(dir);
  ASSERT_TRUE(unreal::GLTFExporter::export_to_gltf(src, (dir / "fern.glb").string(), unreal::GLTFExportOptions(), {}));
  // The name "Fern" gives the folder /Game/Tremsel/Fern/, and no asset is given, so the mesh is
  // imported anew.
  auto got = roundtrip(Json{{"t", "inst_src"}, {"file", (dir / "fern.glb").string()}, {"name", "Fern"}, {"req", 1}});
  // The answer is framed by a busy notice before it and a cleared one after it.
  ASSERT_EQ(types(got), (std::vector<std::string>{"busy", "inst_src_done", "busy"}));
  EXPECT_EQ(got[0]["what"], "updating a scatter");
  EXPECT_EQ(got[1]["req"], 1);
  EXPECT_EQ(got[1].value("asset", std::string()).rfind("/Game/Tremsel/Fern/", 0), 0u) << got[1].dump();
  EXPECT_TRUE(got[2]["what"].is_null());
}

}  // namespace
}  // namespace link_test
