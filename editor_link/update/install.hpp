#pragma once
// Writing a release archive into the plugin folders, whole or not at all, through work files
// beside the targets, and removing what such a writing leaves behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.hpp"

namespace corvane_editor {

// A file operation of the installation was refused by the system; `path` is the path that the
// operation names first (for a rename, its source).
struct PermissionError : corvane::Error {
  PermissionError(const std::string& what, std::string p) : corvane::Error(what), path(std::move(p)) {}
  std::string path;
};

// In the plugin folder while an installation makes its files current: what the next start needs to
// finish it, or to put the old files back, should the process end part-way.
inline constexpr const char* UPDATE_JOURNAL = ".update-journal";

// A journal lists each file of one installation once; the two plugins hold a few hundred files
// (Python sources, two modules' binaries, descriptors), so an installation of more than this many
// is refused before anything is written, and a journal naming more is not one this link wrote.
inline constexpr std::size_t MAX_JOURNAL_ENTRIES = 4096;
// Every file at about 1 KiB of path: a journal over this is set aside at the next start without
// being read.
inline constexpr std::uintmax_t MAX_JOURNAL_BYTES = std::uintmax_t{4} << 20;

// The foliage helper plugin's folder: the first sibling of the plugin folder that is a real folder
// (not a link) holding "CorvaneFoliage.uplugin", else the sibling named "CorvaneFoliage".
std::string _helper_dir();

// Installs the archive's "Corvane/..." entries under `root` and its "CorvaneFoliage/..." entries
// under `helper`; returns the number of files written. Entries whose path could leave their
// folder (empty, ".", ".." or drive parts, ":", device names) and links are skipped. Refuses an
// archive with no descriptor directly in `root`, or of more than MAX_JOURNAL_ENTRIES files, before
// anything is written. Each plugin folder is held open once, and must not be a link; every file is
// reached from it one folder at a time, never through a link, and written, renamed or removed
// relative to the folder reached (a folder that has changed since it was checked raises). Every file is written beside its target before any target changes, the
// main descriptor is made current last, and a failure on the way puts back what was there before
// raising. A process that ends while the files are made current leaves a journal (UPDATE_JOURNAL)
// from which the next `_update_cleanup` finishes the installation or puts the old files back.
int _update_install(const std::string& data, const std::string& root, const std::string& helper);

// Finishes (or undoes) an installation that was cut short, then deletes the set-aside and work
// files of earlier installations below both plugin folders; sweeps only when the plugin folder
// holds a descriptor and no installation is left unfinished, so that neither a wrong folder nor
// the only way back is ever swept. The journal is acted on as the installation acts: from the held
// plugin folders, never through a link. A journal that is not a plain file within the caps, cannot
// be read, names anything that is not a file inside the two plugin folders (reached without a
// link, by a path of plain parts), or whose folders change while it is applied, is not applied
// further: it is set aside under a leftover's name, with a warning, and the next start sweeps it
// with the other leftovers, whatever kind of file it is.
void _update_cleanup();

}  // namespace corvane_editor
