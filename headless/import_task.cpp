#include "headless/import_task.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/keyed_hash.hpp"
#include "common/utf8.hpp"
#include "headless/asset_query.hpp"
#include "headless/assets.hpp"
#include "headless/editor.hpp"
#include "headless/import_undo.hpp"
#include "headless/mesh_read.hpp"
#include "headless/textures.hpp"

namespace unreal {

UNREAL_DEFINE_CLASS(AssetImportTask, k.def("filename", &AssetImportTask::filename)
                                         .def("destination_path", &AssetImportTask::destination_path)
                                         .def("destination_name", &AssetImportTask::destination_name)
                                         .def("replace_existing", &AssetImportTask::replace_existing)
                                         .def("automated", &AssetImportTask::automated)
                                         .def("save", &AssetImportTask::save)
                                         .def("imported_object_paths", &AssetImportTask::imported_object_paths)
                                         .def("warnings", &AssetImportTask::warnings))

namespace {

// glibc's C.UTF-8 locale classifies the whole of Unicode, whatever locale the process runs in;
// without it (a system that lacks the locale) only ASCII letters and digits count.
locale_t unicode_ctype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return loc;
}

}  // namespace

std::string import_asset_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t at = i;
    const unsigned cp = corvane::utf8::next_cp(name, i);
    const std::size_t len = i - at;
    // A byte that starts no character decodes to U+DC80..U+DCFF, and a surrogate is no letter:
    // neither is kept.
    const bool keep = cp < 0x80 ? (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_'
                                : unicode_ctype() && iswalnum_l(static_cast<wint_t>(cp), unicode_ctype());
    if (keep) out.append(name.substr(at, len));
    else out.append(len, '_');
  }
  return out.empty() ? std::string("Asset") : out;
}

std::vector<std::string> import_asset_names(const std::vector<std::string>& names) {
  std::vector<std::string> plain, out;
  plain.reserve(names.size());
  out.reserve(names.size());
  // Every name an entry comes out as is kept for it: a numbered name never takes the one a later
  // entry comes out as.
  corvane::TextSet reserved, used;  // keyed: the names come from the file
  for (const auto& n : names) reserved.insert(plain.emplace_back(import_asset_name(n)));
  corvane::TextViewMap<std::size_t> first;  // an entry's name -> its first entry
  // The next number to try for each name that came out twice: many entries of one name cost a
  // step each, not one for every number before theirs.
  corvane::TextMap<long long> next;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto [it, added] = first.emplace(names[i], i); !added) {
      out.push_back(out[it->second]);
      continue;
    }
    std::string name = plain[i];
    if (!used.insert(name).second) {
      long long& n = next.try_emplace(plain[i], 2).first->second;
      do name = plain[i] + "_" + std::to_string(n++);
      while (reserved.count(name) || used.count(name));
      used.insert(name);
    }
    out.push_back(std::move(name));
  }
  return out;
}

void AssetImportTask::undo_import() {
  if (undo) undo->put_back();
}

void AssetImportTask::keep_for_undo(Object& o) {
  if (!undo) undo = std::make_shared<ImportUndo>();
  if (!undo->undone) undo->keep(o);
}

void AssetImportTask::drop_on_undo(Object& o) {
  if (!undo) undo = std::make_shared<ImportUndo>();
  if (undo->undone || !undo->seen.insert(&o).second) return;
  undo->made.push_back(o.get_path_name());
}

void AssetImportTask::gather(AssetImportTask& later) {
  for (const auto& p : later.imported_object_paths)
    if (std::find(imported_object_paths.begin(), imported_object_paths.end(), p) == imported_object_paths.end())
      imported_object_paths.push_back(p);
  if (!undo) undo = std::make_shared<ImportUndo>();
  if (later.undo && !later.undo->undone && !undo->undone) undo->gather(*later.undo);
}

namespace {

// The asset of class T at `package`, made when there is none (an asset of another class there is
// deleted first); the one there when `replace` allows, else nothing. What it makes or deletes is
// noted in `undo`.
template <class T>
Ref<T> make(const std::string& package, bool replace, ImportUndo& undo) {
  const std::string path = package + "." + package.substr(package.rfind('/') + 1);
  Ref<Object> existing = editor().find_asset(path);
  if (!existing.expired() && !replace) return Ref<T>();
  if (!existing.expired() && existing->is_a<T>()) return existing.cast<T>();
  if (!existing.expired()) {
    undo.replaced.push_back(existing.lock());
    editor().delete_asset(path);
  }
  Ref<T> made = editor().create_asset<T>(package);
  undo.made.push_back(path);
  undo.seen.insert(made.get());
  return made;
}

// The assets of the mesh file read into `read`, made or updated; what it changes is noted in `undo`.
void import_mesh_file(AssetImportTask& t, ReadFile& read, const std::string& ext, const std::string& stem,
                      ImportUndo& undo) {
  std::string mesh_dir, mat_dir, tex_dir, skel_dir, anim_dir, anim_prefix;
  std::string dest = t.destination_path;
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  if (ext == ".fbx") {
    mesh_dir = mat_dir = skel_dir = anim_dir = dest;
    anim_prefix = stem + "_Anim_";
    // The importer's default for static meshes: every object of the file combined into one mesh.
    // Normals are kept only when every object has them; UVs when any object has them, the
    // vertices of an object without a map at (0, 0), as the editor's own join leaves them.
    const bool rigged = std::any_of(read.meshes.begin(), read.meshes.end(), [](const ReadMesh& m) { return !m.bones.empty(); });
    if (read.meshes.size() > 1 && !rigged) {
      ReadMesh all{stem, {}, {}};
      for (auto& rm : read.meshes) {
        const auto base = static_cast<std::uint32_t>(all.lod.positions.size());
        const bool had_normals = all.lod.normals.size() == all.lod.positions.size();
        all.lod.positions.insert(all.lod.positions.end(), rm.lod.positions.begin(), rm.lod.positions.end());
        if (had_normals) all.lod.normals.insert(all.lod.normals.end(), rm.lod.normals.begin(), rm.lod.normals.end());
        if (!rm.lod.uvs.empty() && rm.lod.uvs.size() == rm.lod.positions.size()) {
          all.lod.uvs.resize(base);
          all.lod.uvs.insert(all.lod.uvs.end(), rm.lod.uvs.begin(), rm.lod.uvs.end());
        }
        for (auto& sec : rm.lod.sections) {
          for (auto& i : sec.indices) i += base;
          all.lod.sections.push_back(std::move(sec));
        }
      }
      if (all.lod.normals.size() != all.lod.positions.size()) all.lod.normals.clear();
      if (!all.lod.uvs.empty()) all.lod.uvs.resize(all.lod.positions.size());
      read.meshes.assign(1, std::move(all));
    }
  } else {
    mesh_dir = dest + "/" + stem + "/StaticMeshes";
    mat_dir = dest + "/" + stem + "/Materials";
    tex_dir = dest + "/" + stem + "/Textures";
    skel_dir = dest + "/" + stem + "/SkeletalMeshes";
    anim_dir = dest + "/" + stem + "/Animations";
  }
  t.imported_object_paths.clear();
  t.warnings.clear();
  // glTF images become textures; one that could not be decoded is left out. Image entries that
  // name one picture under one name are one texture, reported once.
  std::vector<Ref<Texture2D>> textures;
  // Entries of the file that make one asset (materials, images or meshes of one name) report it,
  // and so save its package, once.
  std::set<std::string> reported;
  auto report = [&](const Object& o) {
    if (std::string p = o.get_path_name(); reported.insert(p).second) t.imported_object_paths.push_back(std::move(p));
  };
  std::set<std::string> given;  // textures given pixels by this import
  std::vector<std::string> image_names;
  for (const auto& img : read.images) image_names.push_back(img.name);
  image_names = import_asset_names(image_names);
  for (std::size_t k = 0; k < read.images.size(); ++k) {
    ReadImage& img = read.images[k];
    if (!img.rgba && !img.why.empty()) {
      std::string w = "image " + img.name + " not imported: " + img.why;
      if (std::find(t.warnings.begin(), t.warnings.end(), w) == t.warnings.end()) t.warnings.push_back(std::move(w));
    }
    Ref<Texture2D> tex;
    if (img.rgba) {
      const std::string& name = image_names[k];
      tex = make<Texture2D>(tex_dir + "/" + name, t.replace_existing, undo);
      if (tex.expired()) tex = editor().find_asset(tex_dir + "/" + name + "." + name).cast<Texture2D>();
    }
    // The first entry of this import that names the texture gives it the file's pixels, whatever an
    // earlier import of the same file left in it: the picture may have changed since.
    if (!tex.expired() && given.insert(tex->get_path_name()).second) {
      undo.keep(*tex, &Texture2D::rgba);
      tex->width = img.width;
      tex->height = img.height;
      // The last entry that shares the pixels takes them; the others copy.
      tex->rgba = img.rgba.use_count() == 1 ? std::move(*img.rgba) : *img.rgba;
      tex->source_file = read.source + "#" + img.name;
      ++tex->imports;
      tex->mark_package_dirty();
    }
    img.rgba.reset();
    if (!tex.expired()) report(*tex);
    textures.push_back(tex);
  }
  const std::vector<std::string> mat_names = import_asset_names(read.materials);
  std::vector<Ref<MaterialInterface>> mats;
  for (std::size_t i = 0; i < read.materials.size(); ++i) {
    const std::string& name = mat_names[i];
    const std::string package = mat_dir + "/" + name;
    // With the glTF plugin's parents present, glTF materials become instances of the classic parent
    // for their alpha mode and sidedness, their textures bound; otherwise plain materials.
    Ref<MaterialInterface> parent;
    if (i < read.material_info.size()) {
      const ReadMaterialInfo& info = read.material_info[i];
      const std::string alpha = info.alpha_mode == "MASK" ? "Mask" : info.alpha_mode == "BLEND" ? "Blend" : "Opaque";
      const std::string mi_name = "MI_Default_" + alpha + (info.double_sided ? "_DS" : "");
      parent = editor().find_asset("/InterchangeAssets/gltf/MaterialInstances/" + mi_name + "." + mi_name)
                   .cast<MaterialInterface>();
    }
    Ref<MaterialInterface> m;
    if (!parent.expired()) {
      auto mi = make<MaterialInstanceConstant>(package, t.replace_existing, undo);
      if (!mi.expired()) {
        undo.keep(*mi);
        mi->parent = parent;
        mi->texture_parameter_values.clear();
        for (const auto& [param, img] : read.material_info[i].textures)
          if (static_cast<std::size_t>(img) < textures.size() && !textures[static_cast<std::size_t>(img)].expired())
            mi->texture_parameter_values.push_back({{param}, Ref<Object>(textures[static_cast<std::size_t>(img)])});
        mi->mark_package_dirty();
      }
      m = mi;
    } else {
      m = make<Material>(package, t.replace_existing, undo);
    }
    if (m.expired()) m = editor().find_asset(package + "." + name).cast<MaterialInterface>();
    mats.push_back(m);
    if (!m.expired()) report(*m);
  }
  // The geometry moves from what was read into the assets: a large mesh is never copied.
  std::vector<ReadMesh*> rigid, skinned;
  for (auto& rm : read.meshes) (rm.bones.empty() ? rigid : skinned).push_back(&rm);
  auto names_of = [](const std::vector<ReadMesh*>& meshes) {
    std::vector<std::string> names;
    for (const ReadMesh* rm : meshes) names.push_back(rm->name);
    return import_asset_names(names);
  };
  const std::vector<std::string> skinned_names = names_of(skinned), rigid_names = names_of(rigid);
  // Skinned meshes become skeletal meshes, each with its skeleton; the file's clips are animations
  // of the first skeleton (there are none without one).
  Ref<Skeleton> first_skeleton;
  for (std::size_t k = 0; k < skinned.size(); ++k) {
    ReadMesh* rm = skinned[k];
    const std::string name = skinned.size() == 1 ? stem : skinned_names[k];
    auto skel = make<Skeleton>(skel_dir + "/" + name + "_Skeleton", t.replace_existing, undo);
    auto mesh = make<SkeletalMesh>(skel_dir + "/" + name, t.replace_existing, undo);
    if (skel.expired() || mesh.expired()) continue;
    undo.keep(*skel);
    undo.keep(*mesh, &SkeletalMesh::lods);
    skel->bones = rm->bones;
    skel->mark_package_dirty();
    const Box b = rm->lod.bounds();
    mesh->lods.clear();
    mesh->lods.push_back(std::move(rm->lod));
    mesh->bounds = b.is_valid() ? b : Box{{0, 0, 0}, {0, 0, 0}};
    mesh->skeleton = skel;
    mesh->mark_package_dirty();
    if (first_skeleton.is_none()) first_skeleton = skel;
    report(*mesh);
    report(*skel);
  }
  if (!first_skeleton.is_none()) {
    std::vector<std::string> anim_names;
    for (const auto& ra : read.animations) anim_names.push_back(ra.name);
    anim_names = import_asset_names(anim_names);
    for (std::size_t k = 0; k < read.animations.size(); ++k) {
      const ReadAnim& ra = read.animations[k];
      auto anim = make<AnimSequence>(anim_dir + "/" + anim_prefix + anim_names[k], t.replace_existing, undo);
      if (anim.expired()) continue;
      undo.keep(*anim);
      anim->skeleton = first_skeleton;
      anim->play_length = ra.length;
      anim->num_tracks = ra.tracks;
      anim->mark_package_dirty();
      report(*anim);
    }
  }
  for (std::size_t k = 0; k < rigid.size(); ++k) {
    ReadMesh& rm = *rigid[k];
    const std::string name = rigid.size() == 1 ? stem : rigid_names[k];
    auto sm = make<StaticMesh>(mesh_dir + "/" + name, t.replace_existing, undo);
    if (sm.expired()) continue;
    undo.keep(*sm, &StaticMesh::lods);
    int slots = 1;
    for (const auto& s : rm.lod.sections) slots = std::max(slots, s.material_index + 1);
    sm->set_lod0(std::move(rm.lod));
    sm->source_file = read.source;
    sm->static_materials.clear();
    for (int i = 0; i < slots; ++i) {
      StaticMaterial slot;
      if (static_cast<std::size_t>(i) < mats.size()) {
        slot.material_slot_name = mat_names[static_cast<std::size_t>(i)];
        slot.material_interface = mats[static_cast<std::size_t>(i)];
      } else {
        slot.material_slot_name = "Material";
      }
      sm->static_materials.push_back(slot);
    }
    sm->mark_package_dirty();
    report(*sm);
  }
  if (t.save)
    for (const auto& p : t.imported_object_paths) EditorAssetLibrary::save_asset(p, false);
}

void run(AssetImportTask& t) {
  const std::filesystem::path file(t.filename);
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (is_image_extension(ext)) {
    t.undo = std::make_shared<ImportUndo>();
    return import_image_task(t, *t.undo);
  }
  const std::string stem = import_asset_name(t.destination_name.empty() ? file.stem().string() : t.destination_name);
  if (ext != ".fbx" && ext != ".glb" && ext != ".gltf") throw EditorError("no importer for " + file.filename().string());
  ReadFile read = read_mesh_file(t.filename);
  t.undo = std::make_shared<ImportUndo>();
  try {
    import_mesh_file(t, read, ext, stem, *t.undo);
  } catch (...) {
    t.undo_import();
    throw;
  }
}

}  // namespace

void AssetTools::import_asset_tasks(const std::vector<std::shared_ptr<AssetImportTask>>& tasks) const {
  editor().faults.check("AssetTools.import_asset_tasks");
  for (const auto& t : tasks) run(*t);
}

}  // namespace unreal
