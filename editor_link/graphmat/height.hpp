#pragma once
// Grey PNG images and height textures: the default height texture of the displacement parent
// material and the height maps Blender sends for displaced materials.
#include <cstdint>
#include <string>
#include <vector>

#include "editor_link/link/state.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/object.hpp"

namespace unreal {
class AssetImportTask;
}

namespace corvane_editor {

// Content folder of the link's own master assets.
inline const std::string MASTER_DIR = std::string(LINK_ROOT) + "/_Master";
// Object path of the default height texture.
inline const std::string DISP_HEIGHT_DEFAULT = MASTER_DIR + "/T_Tremsel_HeightDefault";

// Caps on a height map file from Blender: its size on disk and either side of the image.
inline constexpr std::uintmax_t MAX_HEIGHT_FILE_BYTES = 256ull << 20;
inline constexpr std::uint32_t MAX_HEIGHT_SIDE_PX = 8192;

// Writes a w x h 8-bit greyscale PNG of uniform `value` to `fn` in one write: signature, IHDR, one
// IDAT (zlib at its default level, filter byte 0 on every row) and IEND. Raises corvane::Error for
// a value outside 0..255, a side outside 1..MAX_HEIGHT_SIDE_PX or a file that cannot be written.
void _png_gray8(const std::string& fn, long long w, long long h, long long value);

// Brings a texture to linear greyscale (srgb off, TC_GRAYSCALE), writing only what differs, in one
// set_editor_properties call, so that a texture that is already right is not modified.
void _height_settings(const unreal::Ref<unreal::Object>& t);

// Where the steps after an import that is kept only with its packages saved (keep_import) put what
// they do: their imports and the assets they make join `task`'s put-back, and the packages they
// would save are named in `saves`, each once, for the caller to save with the import's, all or none.
struct SaveLater {
  unreal::AssetImportTask& task;
  std::vector<std::string> saves;
  // Assets imported for the request but left unsaved: each gets a new revision only once the
  // request is kept, so a refused one leaves their export keys as they were.
  std::vector<std::string> renewed;
  // Saves `o` now when there is no `later`, else names it in `later->saves`.
  static void save(SaveLater* later, const unreal::Ref<unreal::Object>& o);
};

// Imports the image file `fn` as `name` in `folder`, replacing an asset of that name; the asset
// at folder/name afterwards, or an empty handle when the importer did not take the file. `said`,
// when given, receives what the importer said of the file (why it did not take it). With `later`
// the import joins its put-back, and a texture to save is named there instead.
unreal::Ref<unreal::Object> _import_texture(const std::string& fn, const std::string& folder, const std::string& name,
                                            bool save = true, std::vector<std::string>* said = nullptr,
                                            SaveLater* later = nullptr);

// The default height texture (4 x 4, grey 128, linear), created and saved (or, with `later`, named
// to save) when missing.
unreal::Ref<unreal::Object> _height_default(SaveLater* later = nullptr);

// The height map file `fn` from Blender, opened under the exchange-file rule and its PNG size
// checked: what can refuse it before anything is imported.
ExchangeFile _open_height(const std::string& fn);

// The height texture at folder/_safe(name or the file's stem, 64), imported again only when the
// file changed (path, modification time in ms, size) or the asset is gone. Raises "height map %s
// did not import", followed by what the importer said. With `later` its import joins that put-back.
unreal::Ref<unreal::Object> _import_height(const std::string& folder, const ExchangeFile& file, const std::string& name,
                                           SaveLater* later = nullptr);
// The same for the file `fn`, opened by _open_height first.
unreal::Ref<unreal::Object> _import_height(const std::string& folder, const std::string& fn, const std::string& name);

}  // namespace corvane_editor
