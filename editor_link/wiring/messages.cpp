// The message table: every type Blender sends, joined to the subsystem that serves it. It lives above
// the link core so that the core knows only the shape of a row, never the subsystems themselves.
#include "editor_link/link/tables.hpp"

#include "editor_link/assets/collision.hpp"
#include "editor_link/assets/export_queue.hpp"
#include "editor_link/assets/mesh_msgs.hpp"
#include "editor_link/assets/physics.hpp"
#include "editor_link/assets/rig.hpp"
#include "editor_link/edits/delete_rename.hpp"
#include "editor_link/edits/dup.hpp"
#include "editor_link/edits/select.hpp"
#include "editor_link/edits/spawn.hpp"
#include "editor_link/edits/tags_props.hpp"
#include "editor_link/edits/xf.hpp"
#include "editor_link/integration/cam_sync.hpp"
#include "editor_link/integration/levels.hpp"
#include "editor_link/landscape/brush.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/landscape/terrain_import.hpp"
#include "editor_link/link/hello.hpp"
#include "editor_link/materials/assign.hpp"
#include "editor_link/materials/mat_request.hpp"
#include "editor_link/materials/params.hpp"
#include "editor_link/materials/tex.hpp"
#include "editor_link/materials/trash.hpp"
#include "editor_link/scan/options.hpp"
#include "editor_link/scan/scope.hpp"
#include "editor_link/scan/snapshot.hpp"
#include "editor_link/scatter/grass.hpp"
#include "editor_link/scatter/inst_edit.hpp"
#include "editor_link/scatter/inst_sets.hpp"
#include "editor_link/scatter/inst_src.hpp"
#include "editor_link/scatter/spline_edit.hpp"
#include "editor_link/scene/exposure.hpp"
#include "editor_link/update/command.hpp"

namespace corvane_editor {
namespace {
// One row per message type. A type's handler stays null until its subsystem is built; dispatch then
// ignores the type, the same as a type the link does not know. A read-only request is a level read
// when what it brings back describes the level: asset records and groups, the files of its meshes
// and materials, its landscapes and their grass. Asking and the landscape brush are not.
//   type               handler              flags                       busy notice                latest key  merged
constexpr MsgSpec kMessages[] = {
    {"hello",           &_h_hello},
    {"xf",              &_h_xf},
    {"drag_end",        &_h_drag_end},
    {"spawn",           &_h_spawn,           kAdds,                      "adding an actor"},
    {"mesh",            &_h_mesh,            0,                          "importing a mesh"},
    {"set_mesh",        &_h_set_mesh,        0,                          "updating a mesh"},
    {"delete",          &_h_delete,          kAdds},
    {"rename",          &_h_rename},
    {"need_mesh",       &_h_need_mesh,       kReadOnly | kLevelRead},
    {"select",          &_h_select},
    {"resync",          &_h_resync},
    {"need_levels",     &_h_need_levels},
    {"open_level",      &_h_open_level,      0,                          "opening a level"},
    {"cam",             &_h_cam,             kLatestOnly},
    {"cam_mode",        &_h_cam_mode},
    {"cam_get",         &_h_cam_get},
    {"dup",             &_h_dup,             kAdds,                      "duplicating actors"},
    {"props",           &_h_props},
    {"sel_mode",        &_h_sel_mode},
    {"scope",           &_h_scope},
    {"mat",             &_h_mat,             kMergeBarrier,              "building material"},
    {"tex",             &_h_tex,             kLatestOnly,                nullptr,                   "path"},
    {"assign",          &_h_assign},
    {"opts",            &_h_opts},
    {"mat_params",      &_h_mat_params,      kLatestOnly,                nullptr,                   "path",     "params"},
    {"mat_known",       &_h_mat_known},
    {"synced",          &_h_synced},
    {"mat_drop",        &_h_mat_drop},
    {"inst",            &_h_inst},
    {"inst_src",        &_h_inst_src,        0,                          "updating a scatter"},
    {"tags",            &_h_tags},
    {"rig",             &_h_rig,             0,                          "importing a rig"},
    {"need_terrain",    &_h_need_terrain,    kReadOnly | kLevelRead},
    {"terrain_heights", &_h_terrain_heights, 0,                          "applying your sculpt"},
    {"need_mat",        &_h_need_mat,        kReadOnly | kLevelRead},
    {"inst_edit",       &_h_inst_edit},
    {"terrain_weights", &_h_terrain_weights, 0,                          "applying your paint"},
    {"need_grass",      &_h_need_grass,      kReadOnly | kLevelRead},
    {"spline_edit",     &_h_spline_edit},
    {"asking",          &_h_asking,          kReadOnly},
    {"need_group",      &_h_need_group,      kReadOnly | kLevelRead},
    {"coll",            &_h_coll,            kLatestOnly,                "fitting collision",       "asset"},
    {"phys",            &_h_phys,            kLatestOnly,                nullptr,                   "id"},
    {"update",          &_h_update,          0,                          "downloading the update"},
    {"exposure",        &_h_exposure,        kLatestOnly},
    {"brush_get",       &_h_brush_get,       kReadOnly},
    {"brush_set",       &_h_brush_set,       kReadOnly},
};
}  // namespace

std::span<const MsgSpec> MESSAGES() { return kMessages; }

}  // namespace corvane_editor
