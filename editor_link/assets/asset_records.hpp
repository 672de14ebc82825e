#pragma once
// Asset records: what Blender is told about each mesh asset (path, bounds, content key, package
// stamp, the link's collision setting), cached while the package file stays the same.
#include <optional>
#include <string>

#include "common/json.hpp"
#include "editor_link/assets/collision.hpp"
#include "headless/object.hpp"

namespace corvane_editor {

// The package file of an asset under "/Game/" (whether or not it exists), or nothing.
std::optional<std::string> _package_file(const std::string& asset_path);
// "<mtime seconds>_<size>" of the asset's package file, or "engine" when it has none on disk.
std::string _file_stamp(const std::string& path);
// When the asset's package file was last written, in nanoseconds since the epoch, or nothing when
// it has none on disk: finer than the stamp's whole seconds, for ordering saves made in a row.
std::optional<long long> package_written_ns(const std::string& path);
// Marks the asset at `path` as changed by the link: a new revision, which its record's key and every
// export key that holds the asset follow, and its cached record dropped. Every road that changes or
// keeps an asset calls it, so that two changes saved within the package stamp's second, or into
// packages of one size, still get export files of their own.
void new_revision(const std::string& path);
// The identity of this editor run, the same for the whole run and never again. Revisions start at
// 0 with every run, so a key that holds a revision holds the run that counted it too: a version
// sent after a restart must not get the key, and so the file, of the one sent before it.
const std::string& editor_run();
// A revision as keys hold it: "0" for none, else the count and the run that counted it.
std::string revision_text(long long rev);
// The cached record of a mesh asset (the stored record itself, not a copy); built afresh when its
// stamp changed or its entry was dropped.
corvane::Json& _asset_entry(const std::string& path);

}  // namespace corvane_editor
