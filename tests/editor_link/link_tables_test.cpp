// The dispatch tables: every table derived from the one record per message type equals the lists
// the link is built to, and the lookups answer from the same records.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor_link/link/tables.hpp"

namespace {

using namespace corvane_editor;
using Pairs = std::map<std::string, std::string>;

// Turns a table's C-string list into a set of strings, so the comparison ignores order; used for
// the tables whose order this test does not pin.
std::set<std::string> as_set(const std::vector<const char*>& v) { return {v.begin(), v.end()}; }
Pairs as_map(const std::vector<std::pair<const char*, const char*>>& v) {
  Pairs out;
  for (const auto& [k, val] : v) out[k] = val ? val : "<none>";
  return out;
}

// Pins every message type and every derived table, so adding or moving a message type means
// changing the expected lists here to match.
TEST(LinkTables, DerivedTablesEqualTheLinksLists) {
  // Expected handler types in table order; EXPECT_EQ on vectors checks both the order and the
  // count.
  const std::vector<std::string> handlers{
      "hello",     "xf",         "drag_end",        "spawn",     "mesh",          "set_mesh",   "delete",
      "rename",    "need_mesh",  "select",          "resync",    "need_levels",   "open_level", "cam",
      "cam_mode",  "cam_get",    "dup",             "props",     "sel_mode",      "scope",      "mat",
      "tex",       "assign",     "opts",            "mat_params", "mat_known",    "synced",     "mat_drop",
      "inst",      "inst_src",   "tags",            "rig",       "need_terrain",  "terrain_heights",
      "need_mat",  "inst_edit",  "terrain_weights", "need_grass", "spline_edit",  "asking",     "need_group",
      "coll",      "phys",       "update",          "exposure",  "brush_get",     "brush_set"};
  std::vector<std::string> types;
  // The handler table's entries are read in their stored order, which is what the comparison below
  // pins.
  for (const auto& e : HANDLERS().entries()) types.push_back(e.type);
  EXPECT_EQ(types, handlers);
  // MESSAGES must hold one record per handler type; ASSERT stops the test here if the counts
  // differ.
  ASSERT_EQ(MESSAGES().size(), handlers.size());

  // Read-only, level-read, adds and barrier order is the table order, which is the order the link lists them in.
  EXPECT_EQ(std::vector<std::string>(READ_ONLY().begin(), READ_ONLY().end()),
            (std::vector<std::string>{"need_mesh", "need_terrain", "need_mat", "need_grass", "asking", "need_group",
                                      "brush_get", "brush_set"}));
  // The level reads are a subset of the read-only types in the same order; asking, brush_get and
  // brush_set are read-only but not level reads.
  EXPECT_EQ(std::vector<std::string>(LEVEL_READS().begin(), LEVEL_READS().end()),
            (std::vector<std::string>{"need_mesh", "need_terrain", "need_mat", "need_grass", "need_group"}));
  // Only three types count as adds; compared as a set.
  EXPECT_EQ(as_set(ADDS()), (std::set<std::string>{"spawn", "dup", "delete"}));
  EXPECT_EQ(as_set(MERGE_BARRIER()), (std::set<std::string>{"mat"}));
  // Each busy type maps to the text the link shows while that message runs; types not listed have
  // no busy text.
  EXPECT_EQ(as_map(BUSY()), (Pairs{{"mesh", "importing a mesh"},
                                   {"spawn", "adding an actor"},
                                   {"mat", "building material"},
                                   {"rig", "importing a rig"},
                                   {"terrain_heights", "applying your sculpt"},
                                   {"terrain_weights", "applying your paint"},
                                   {"open_level", "opening a level"},
                                   {"inst_src", "updating a scatter"},
                                   {"set_mesh", "updating a mesh"},
                                   {"dup", "duplicating actors"},
                                   {"coll", "fitting collision"},
                                   {"update", "downloading the update"}}));
  EXPECT_EQ(as_map(LATEST_ONLY()), (Pairs{{"cam", "<none>"},
                                          {"tex", "path"},
                                          {"mat_params", "path"},
                                          {"coll", "asset"},
                                          {"phys", "id"},
                                          {"exposure", "<none>"}}));
  // mat_params is the only merged type, and it merges on its params member.
  EXPECT_EQ(as_map(MERGED()), (Pairs{{"mat_params", "params"}}));
}

// Each lookup must agree with the tables above, and a type with no record must answer false,
// nullopt or null everywhere.
TEST(LinkTables, LookupsAnswerFromTheRecordsAndUnknownTypesHaveNothing) {
  // One row per type: the expected answer of every lookup for it.
  struct Case {
    const char* type;
    bool read_only, level_read, adds, latest, barrier;
    const char* busy;
    const char* merged;
  };
  const Case cases[] = {
      {"need_mesh", true, true, false, false, false, nullptr, nullptr},
      {"brush_get", true, false, false, false, false, nullptr, nullptr},
      {"dup", false, false, true, false, false, "duplicating actors", nullptr},
      {"coll", false, false, false, true, false, "fitting collision", nullptr},
      {"mat_params", false, false, false, true, false, nullptr, "params"},
      {"mat", false, false, false, false, true, "building material", nullptr},
      {"xf", false, false, false, false, false, nullptr, nullptr},
      {"no_such_type", false, false, false, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Tags any failure in this iteration with the type being checked.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(is_read_only(c.type), c.read_only);
    EXPECT_EQ(is_level_read(c.type), c.level_read);
    EXPECT_EQ(is_adds(c.type), c.adds);
    EXPECT_EQ(is_latest_only(c.type), c.latest);
    EXPECT_EQ(is_merge_barrier(c.type), c.barrier);
    // busy_text returns an optional string; a null busy in the case stands for nullopt.
    EXPECT_EQ(busy_text(c.type), c.busy ? std::optional<std::string>(c.busy) : std::nullopt);
    // EXPECT_STREQ treats two null pointers as equal, so nullptr in a case means the type has no
    // merged member.
    EXPECT_STREQ(merged_member(c.type), c.merged);
  }
  EXPECT_FALSE(HANDLERS().has_type("no_such_type"));
  EXPECT_EQ(HANDLERS().get("no_such_type"), nullptr);
  // set on a type with no record throws rather than adding an entry, so a handler can only replace
  // an existing type's.
  EXPECT_THROW(HANDLERS().set("no_such_type", nullptr), std::logic_error);
}

}  // namespace
