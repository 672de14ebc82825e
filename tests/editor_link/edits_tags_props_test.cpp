// Tags and light, camera and text settings from Blender: one undo step each, the known record
// updated so the scans stay quiet, the settings echoed back, bad values refused whole.
#include "editor_link/edits/tags_props.hpp"
#include "editor_link/scan/known.hpp"
#include "editor_link/scene/info.hpp"
#include "edits_fixture.hpp"

namespace link_test {
namespace {

// Collects the actor's tags as strings in list order, so each case can compare them whole with its
// expected vector.
std::vector<std::string> tag_texts(const unreal::Ref<unreal::Actor>& a) {
  std::vector<std::string> out;
  for (const auto& t : a->tags) out.push_back(t.to_string());
  return out;
}

TEST_F(EditTest, TagsReplaceTheWholeListInOneStepOrNotAtAll) {
  auto crate = mesh_actor("Crate", "");
  const std::string id = crate->get_path_name();
  // Registers the crate before any message, so the lookup of state().known.at(id) inside the loop
  // finds a record even in the unknown-id case.
  _remember(id, crate, _info(crate, id, false));
  struct Case {
    const char* name;
    Json msg;
    std::vector<std::string> tags;  // the actor's tags afterwards
    bool step;                      // whether an undo step was made
  } cases[] = {
      {"empty entries dropped", Json{{"t", "tags"}, {"id", id}, {"tags", {"", "Prop"}}}, {"Prop"}, true},
      {"same list again", Json{{"t", "tags"}, {"id", id}, {"tags", {"Prop", ""}}}, {"Prop"}, false},
      {"two tags", Json{{"t", "tags"}, {"id", id}, {"tags", {"Prop", "Big"}}}, {"Prop", "Big"}, true},
      {"no tags key removes all", Json{{"t", "tags"}, {"id", id}}, {}, true},
      {"unknown id", Json{{"t", "tags"}, {"id", "nope"}, {"tags", {"X"}}}, {}, false},
  };
  // The cases run in order and each starts from the tags the one before left. So "same list again"
  // makes no step: once the empty entry is dropped, {"Prop", ""} equals the current {"Prop"}.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::size_t before = ed.transactions.undo_count();
    _handle(tc.msg);
    EXPECT_EQ(tag_texts(crate), tc.tags);
    // Three of the five cases add one step each, so the loop ends three steps above where it
    // began.
    EXPECT_EQ(ed.transactions.undo_count(), before + (tc.step ? 1 : 0));
    const KnownRecord& info = state().known.at(id).rec;
    // The known record holds a "tags" entry only while the list is non-empty, so removing every
    // tag removes the entry.
    EXPECT_EQ(_kept(info, "tags").has_value(), !tc.tags.empty());
    EXPECT_TRUE(_known_holds(info, "tags", Json(tc.tags)));
    // The tags handler never answers, neither with an echo nor for an unknown id.
    EXPECT_TRUE(wire().empty());
  }
  // The newest step is the removal made by "no tags key", because the unknown id made no step.
  EXPECT_EQ(undo_labels().front(), "Ostrel: tags Crate");
  ed.transactions.undo();  // the removal
  // Undoing the removal brings back the list from the "two tags" case.
  EXPECT_EQ(tag_texts(crate), (std::vector<std::string>{"Prop", "Big"}));
}

TEST_F(EditTest, SettingsApplyByActorClassAndAreEchoedAsTheActorHoldsThem) {
  auto lamp = world->spawn<unreal::PointLight>();
  lamp->set_actor_label("Lamp");
  auto cam = world->spawn<unreal::CineCameraActor>();
  auto sign = world->spawn<unreal::TextRenderActor>();
  auto crate = mesh_actor("Crate", "");
  for (auto a : {unreal::Ref<unreal::Actor>(lamp), unreal::Ref<unreal::Actor>(cam), unreal::Ref<unreal::Actor>(sign)})
    _remember(a->get_path_name(), a, _info(a, a->get_path_name(), false));

  // A light given both records takes only the light one.
  _handle(Json{{"t", "props"}, {"id", lamp->get_path_name()}, {"light", {{"radius", 321.0}}}, {"cam", {{"focal", 80}}}});
  auto w = wire();
  ASSERT_EQ(w.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : w[0].items()) keys.push_back(k);
  // The reply always carries all three records, in this key order, with echo last.
  EXPECT_EQ(keys, (std::vector<std::string>{"t", "id", "light", "cam", "text", "echo"}));
  EXPECT_EQ(w[0]["light"]["radius"], 321.0);
  // The camera record sent to a light is neither applied nor echoed; its slot is null.
  EXPECT_TRUE(w[0]["cam"].is_null());
  EXPECT_EQ(w[0]["echo"], true);
  // The known record now holds exactly what was echoed, so the next scan sees no change.
  EXPECT_TRUE(_known_holds(state().known.at(lamp->get_path_name()).rec, "light", w[0]["light"]));
  EXPECT_EQ(undo_labels(), std::vector<std::string>{"Ostrel: Lamp settings"});
  ed.transactions.undo();
  EXPECT_NE(_info(lamp)["light"]["radius"], 321.0);

  _handle(Json{{"t", "props"}, {"id", cam->get_path_name()}, {"cam", {{"focal", 80}}}});
  w = wire();
  EXPECT_EQ(w.at(0)["cam"]["focal"], 80.0);
  EXPECT_TRUE(w[0]["light"].is_null());

  // Text null applies nothing but still answers with the current record.
  _handle(Json{{"t", "props"}, {"id", sign->get_path_name()}, {"text", nullptr}});
  w = wire();
  // With a null text record nothing is applied, but the reply still reports the sign's current
  // text settings.
  EXPECT_EQ(w.at(0)["text"], _info(sign)["text"]);

  // A light record for a mesh actor: no change, all records null.
  const std::size_t steps = ed.transactions.undo_count();
  _handle(Json{{"t", "props"}, {"id", crate->get_path_name()}, {"light", {{"radius", 5}}}});
  w = wire();
  EXPECT_TRUE(w.at(0)["light"].is_null() && w[0]["cam"].is_null() && w[0]["text"].is_null());
  EXPECT_EQ(ed.transactions.undo_count(), steps);

  _handle(Json{{"t", "props"}, {"id", "nope"}, {"light", {{"radius", 5}}}});
  // An id that names no actor gets no reply at all.
  EXPECT_TRUE(wire().empty());
}

TEST_F(EditTest, BadSettingsAreAnsweredWithAnErrorAndChangeNothing) {
  auto lamp = world->spawn<unreal::PointLight>();
  const std::string id = lamp->get_path_name();
  _remember(id, lamp, _info(lamp, id, false));
  const Json before = _info(lamp);
  const KnownRecord known_before = state().known.at(id).rec;
  // Each record is refused whole, even where some fields are valid, such as radius 10 beside a
  // two-number color.
  for (const Json& light : {Json{{"radius", "far"}}, Json{{"radius", 10}, {"color", {1, 2}}},
                            Json{{"cd", 5}, {"temp", nullptr}}}) {
    SCOPED_TRACE(light.dump());
    _handle(Json{{"t", "props"}, {"id", id}, {"light", light}});
    auto w = wire();
    ASSERT_EQ(types(w), std::vector<std::string>{"error"});
    EXPECT_EQ(w[0]["msg"].get<std::string>().rfind("props: ", 0), 0u);
    EXPECT_EQ(_info(lamp), before);
    EXPECT_EQ(state().known.at(id).rec, known_before);
    // Stays zero across every case, so no refused message left even an empty step.
    EXPECT_EQ(ed.transactions.undo_count(), 0u);
  }
  _handle(Json{{"t", "props"}, {"light", {{"radius", 1}}}});  // no id
  // A missing id is answered with an error, unlike an unknown id, which gets no reply.
  EXPECT_EQ(wire().at(0)["msg"], "props: the message has no \"id\"");
}

}  // namespace
}  // namespace link_test
