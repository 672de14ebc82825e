// Foliage edits from Blender through the helper plugin as it is loaded into the editor: a current
// signature applies in one undo step, a changed one is refused and changes nothing.
#include "CorvaneFoliageLibrary.h"
#include "editor_link/edits_fixture.hpp"
#include "editor_link/scatter/inst_edit.hpp"
#include "editor_link/scene/instances.hpp"
#include "headless/foliage.hpp"

namespace link_test {
namespace {

using unreal::Transform;
using unreal::Vector;

// Each test starts with the helper module loaded and one foliage actor holding a single fern
// component with six instances at x 0, 100, …, 500; TearDown unloads the module before the base
// teardown runs.
class FoliageEditTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    corvane_foliage::load_module();
    ifa = world->spawn<unreal::InstancedFoliageActor>({}, "Foliage");
    auto fern = ed.create_asset<unreal::FoliageType_InstancedStaticMesh>("/Game/Foliage/FT_Fern");
    fern->mesh = ed.create_asset<unreal::StaticMesh>("/Game/Foliage/Fern");
    comp = ifa->add_foliage_type(fern);
    for (int i = 0; i < 6; ++i) comp->instances.push_back(Transform(Vector(100.0 * i, 0, 0), unreal::Quat()));
    id = ifa->get_path_name();
  }
  void TearDown() override {
    corvane_foliage::unload_module();
    EditTest::TearDown();
  }
  // One edit of each kind: remove index 1, move index 0 to x 50, add one at x 900; `sig` is the
  // record the edit claims to be based on.
  Json edit(const Json& sig) const {
    return Json{{"t", "inst_edit"},
                {"id", id},
                {"comp", comp->get_name()},
                {"sig", sig},
                {"rm", Json::array({1})},
                {"mv", Json::array({Json::array({0, xf_at(50, 0, 0)})})},
                {"add", Json::array({xf_at(900, 0, 0)})}};
  }
  std::vector<double> xs() const {
    std::vector<double> out;
    for (const auto& t : comp->instances) out.push_back(t.translation.x);
    return out;
  }
  unreal::Ref<unreal::InstancedFoliageActor> ifa;
  unreal::Ref<unreal::FoliageInstancedStaticMeshComponent> comp;
  std::string id;
};

TEST_F(FoliageEditTest, ACurrentSignatureAppliesInOneUndoStep) {
  const std::string sig = _inst_sig(comp);
  // A colon marks the plugin's form of the signature.
  ASSERT_NE(sig.find(':'), std::string::npos);  // the plugin's signature, not a bare count
  _handle(edit(sig));
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"inst_edit_done", "assets", "group"}));
  EXPECT_EQ(w[0]["ok"], true);
  EXPECT_EQ(w[0]["msg"], "");
  // Index 1 (x 100) is gone, index 0 moved in place, and the added instance comes last.
  EXPECT_EQ(xs(), (std::vector<double>{50, 200, 300, 400, 500, 900}));
  // The group message carries the signature after the edit, so it matches the component as it now
  // stands.
  EXPECT_EQ(w[2]["comps"][0]["sig"], _inst_sig(comp));
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: instances Foliage"});
  // One undo restores all six original positions.
  ASSERT_TRUE(ed.transactions.undo());
  EXPECT_EQ(xs(), (std::vector<double>{0, 100, 200, 300, 400, 500}));
}

TEST_F(FoliageEditTest, AChangedSignatureIsRefusedAndChangesNothing) {
  const std::string old_sig = _inst_sig(comp);
  // Moving any instance changes the signature, so the one sent with the edit no longer matches.
  comp->instances[3].translation.z = 1;  // moved in the editor after Blender got the record
  _handle(edit(old_sig));
  const auto w = wire();
  ASSERT_EQ(types(w), (std::vector<std::string>{"inst_edit_done", "assets", "group"}));
  EXPECT_EQ(w[0]["ok"], false);
  EXPECT_EQ(w[0]["msg"], INST_STALE);
  // Even when the edit is refused, the group message carries the current signature.
  EXPECT_EQ(w[2]["comps"][0]["sig"], _inst_sig(comp));
  EXPECT_EQ(xs(), (std::vector<double>{0, 100, 200, 300, 400, 500}));
  // No transaction was recorded.
  EXPECT_TRUE(undo_labels().empty());
}

}  // namespace
}  // namespace link_test
