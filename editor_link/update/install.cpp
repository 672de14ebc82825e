#include "editor_link/update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editor_link/log.hpp"
#include "editor_link/scene/folders.hpp"
#include "editor_link/update/release.hpp"
#include "headless/held_files.hpp"

namespace fs = std::filesystem;

namespace corvane_editor {
namespace {

constexpr const char* HELPER_NAME = "CorvaneFoliage";
constexpr const char* HELPER_DESCRIPTOR = "CorvaneFoliage.uplugin";
constexpr const char* PLUGIN_IS_LINK = "the plugin folder is a link; the update installs into a real folder only";

std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A path part that may not be written on some platform or that leaves its folder.
bool unsafe_part(const std::string& part) {
  if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return true;
  std::string base = upper(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && std::isdigit(static_cast<unsigned char>(base[3]));
}

bool ends_with_descriptor(const std::string& name) { return name.size() > 8 && name.ends_with(".uplugin"); }

bool is_link(zip_t* za, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// The two plugin folders, each held open once: [0] the main plugin's, [1] the helper's. A folder
// that cannot be held keeps its path text with no handle, and every walk from it fails. `above`
// holds the folder each lies in, where an installation makes the helper's folder and takes it
// away again; `name` is its own name there.
struct Plugins {
  Folder folder[2];
  Folder above[2];
  std::string name[2];
};

// A plugin folder's path as every path of its files begins: without trailing separators.
std::string plugin_text(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Holds the plugin folder `path` as `pl.folder[i]`: the folder above it by its path (where the
// project lies), the folder itself from there and never through a link. With `create` a missing
// one is made, and `made` says so.
void hold_plugin(Plugins& pl, int i, const std::string& path, bool create, std::error_code& ec, bool* made = nullptr) {
  const std::string text = plugin_text(path);
  const fs::path p(text);
  const std::string above = p.parent_path().string();
  pl.name[i] = p.filename().string();
  pl.folder[i] = Folder(-1, text);
  Folder a = open_path(above.empty() ? "." : above, ec);
  if (ec) return;
  pl.above[i] = Folder(a.release(), above);
  std::vector<std::size_t> mk;
  Folder f = walk(pl.above[i], std::span(&pl.name[i], 1), ec, create ? std::optional(MakeMissing{.made = &mk}) : std::nullopt);
  if (made) *made = !mk.empty();
  if (f) pl.folder[i] = Folder(f.release(), text);
}

// The name of the helper plugin's folder in `above`: the first real folder, in listing order,
// holding something named HELPER_DESCRIPTOR, else HELPER_NAME. A link is never taken for it, in
// the search (it could lead anywhere) or by the name; `held`, when given, receives the folder
// found opened, or nothing when the name is no real folder.
std::string find_helper(const Folder& above, Folder* held) {
  Listing list(above);
  while (const char* entry = list.next()) {
    const std::string name = entry;
    if (above.kind(name) != S_IFDIR) continue;
    std::error_code ec;
    Folder f = walk(above, std::span(&name, 1), ec);
    if (f && f.kind(HELPER_DESCRIPTOR)) {
      if (held) *held = std::move(f);
      return name;
    }
  }
  if (held) {
    const std::string name = HELPER_NAME;
    std::error_code ec;
    *held = walk(above, std::span(&name, 1), ec);
  }
  return HELPER_NAME;
}

// One file of the release, or of a journal: where it lies, and its state on the way in. The new
// content is staged beside the target under the work name, and the old content kept under the
// set-aside name until the whole release is in place.
struct Staged {
  int plugin = 0;                    // index into Plugins
  std::vector<std::string> folders;  // the target's folder, below its plugin folder
  std::string name, work, aside;     // the target's own name and its two companions' there
  std::string target;                // the target's whole path, as the journal names it
  FolderId where;                    // the folder the target was checked in (zero: none there)
  bool had_old = false;              // the target existed before the installation
  bool current = false;              // the new content has taken the target's name
  std::string work_path() const { return (fs::path(target).parent_path() / work).string(); }
  std::string aside_path() const { return (fs::path(target).parent_path() / aside).string(); }
};

Staged staged_file(const Plugins& pl, int plugin, std::vector<std::string> folders, std::string name,
                   const std::string& st) {
  fs::path target = pl.folder[plugin].path();
  for (const std::string& f : folders) target /= f;
  target /= name;
  return {plugin, std::move(folders), name, name + ".new-" + st, name + ".old-" + st, target.string(), FolderId{}};
}

bool is_main_descriptor(const Staged& s) { return s.plugin == 0 && s.folders.empty() && ends_with_descriptor(s.name); }

struct Planned {
  zip_uint64_t index;
  std::string entry;
  Staged file;
};

std::vector<Planned> plan(zip_t* za, const Plugins& pl, const std::string& st) {
  std::vector<Planned> out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = raw;
    if (name.empty() || name.back() == '/' || is_link(za, static_cast<zip_uint64_t>(i))) continue;
    std::string norm = name;
    std::replace(norm.begin(), norm.end(), '\\', '/');
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
      const std::size_t slash = norm.find('/', start);
      parts.push_back(norm.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (parts.size() < 2 || std::any_of(parts.begin(), parts.end(), unsafe_part)) continue;
    int plugin;
    if (parts[0] == "Corvane") plugin = 0;
    else if (parts[0] == HELPER_NAME) plugin = 1;
    else continue;
    if (plugin == 0 && parts.size() == 2 && parts[1] == UPDATE_JOURNAL) continue;
    std::vector<std::string> folders(parts.begin() + 1, parts.end() - 1);
    out.push_back({static_cast<zip_uint64_t>(i), name, staged_file(pl, plugin, std::move(folders), parts.back(), st)});
  }
  return out;
}

[[noreturn]] void fail(const std::string& op, const std::string& path, const std::error_code& ec) {
  const std::string what = "[Errno " + std::to_string(ec.value()) + "] " + ec.message() + ": '" + path + "'";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    throw PermissionError(what, path);
  }
  throw corvane::Error(op + ": " + what);
}

// Raises hold_plugin's failure `ec` to hold plugin folder `i`. One that is a link is named as such:
// an installation writes into the real folder only, never where a link leads, and the system's
// word for it ("Too many levels of symbolic links") says none of that. The folder above was held,
// so a link is what the walk found at the plugin folder's own name.
[[noreturn]] void cannot_hold(const Plugins& pl, int i, const std::error_code& ec) {
  if (pl.above[i] && ec == std::errc::too_many_symbolic_link_levels) throw corvane::Error(PLUGIN_IS_LINK);
  fail("cannot open the folder", pl.folder[i].path(), ec);
}

// A folder that was checked no longer holds its name (a link or another folder has taken it):
// nothing more is done through it.
struct FolderChanged : corvane::Error {
  using corvane::Error::Error;
};

// The folder holding `s`, reached again from its plugin folder, or empty with `ec` when it is not
// there. Raises FolderChanged when a part on the way is a link or no folder, or the folder reached
// is not the one `s` was checked in.
Folder reach(const Plugins& pl, const Staged& s, std::error_code& ec) {
  Folder f = walk(pl.folder[s.plugin], s.folders, ec);
  if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory ||
      (ec == std::errc::no_such_file_or_directory && s.where != FolderId{}) || (f && f.id() != s.where)) {
    throw FolderChanged("the folder of " + s.target + " has changed since it was checked");
  }
  return f;
}

// Writes the whole of `data` to `fd`; the error, if any.
std::error_code write_all(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// A new file `name` in `folder`, never through a link and never an existing file: a file of that
// name (a work file of an earlier try, or of an archive naming the target twice) is removed first.
int create_in(const Folder& folder, const std::string& name) {
  ::unlinkat(folder.fd(), name.c_str(), 0);
  return ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Flushes `fd` to the disk and closes it; the error, if any.
std::error_code sync_close(FdCloser& file) {
  std::error_code ec;
  if (::fsync(file.fd) != 0) ec = last_error();
  if (::close(std::exchange(file.fd, -1)) != 0 && !ec) ec = last_error();
  return ec;
}

// The work file, written with the system's own calls so that a failure is reported as what it is
// (a full disk as "No space left on device"), and flushed to the disk before any target changes.
void write_entry(zip_t* za, const Planned& p, const Folder& folder) {
  const std::string path = p.file.work_path();
  FdCloser file{create_in(folder, p.file.work)};
  if (file.fd < 0) fail("cannot write", path, last_error());
  zip_file_t* zf = zip_fopen_index(za, p.index, 0);
  if (!zf) throw corvane::Error("Bad zip entry " + p.entry + ": " + zip_strerror(za));
  struct ZipCloser {
    zip_file_t* zf;
    ~ZipCloser() { zip_fclose(zf); }
  } zip_closer{zf};
  char buf[1 << 16];
  zip_int64_t got;
  while ((got = zip_fread(zf, buf, sizeof buf)) > 0) {
    if (const std::error_code ec = unreal::file_fault("write", path)) fail("cannot write", path, ec);
    if (const std::error_code ec = write_all(file.fd, buf, static_cast<std::size_t>(got))) fail("cannot write", path, ec);
  }
  if (got < 0) throw corvane::Error("Bad zip entry " + p.entry + ": " + zip_file_strerror(zf));
  if (const std::error_code ec = sync_close(file)) fail("cannot write", path, ec);
}

// The folders an installation made, each by its plugin and its parts below that plugin's folder
// (none: the plugin folder itself), outermost first, so that a failed installation can take them
// away again.
struct Made {
  int plugin;
  std::vector<std::string> parts;
};

// Writes the entry beside its target, its folder made as needed; nothing the editor loads has
// changed yet.
Staged stage(zip_t* za, const Plugins& pl, const Planned& p, std::vector<Made>& made) {
  Staged s = p.file;
  std::error_code ec;
  std::vector<std::size_t> mk;
  const Folder folder = walk(pl.folder[s.plugin], s.folders, ec, MakeMissing{.made = &mk});
  for (const std::size_t k : mk)
    made.push_back({s.plugin, std::vector<std::string>(s.folders.begin(), s.folders.begin() + static_cast<std::ptrdiff_t>(k) + 1)});
  if (ec == std::errc::too_many_symbolic_link_levels)
    throw corvane::Error("the archive entry " + p.entry + " would be written outside its plugin folder");
  if (ec) fail("cannot create the folder", fs::path(s.target).parent_path().string(), ec);
  s.where = folder.id();
  const unsigned old = folder.kind(s.name);
  if (old == S_IFDIR) fail("cannot replace", s.target, std::make_error_code(std::errc::is_a_directory));
  s.had_old = old != 0;
  try {
    write_entry(za, p, folder);
  } catch (...) {
    ::unlinkat(folder.fd(), s.work.c_str(), 0);
    throw;
  }
  return s;
}

// A copy of the file `from` under the new name `to` in `folder`, for a file system without second
// names. Only a plain file is copied.
std::error_code copy_in(const Folder& folder, const std::string& from, const std::string& to) {
  FdCloser in{::openat(folder.fd(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) return last_error();
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::operation_not_supported);
  FdCloser out{create_in(folder, to)};
  if (out.fd < 0) return last_error();
  std::error_code ec;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = last_error();
    if (n <= 0) break;
    if ((ec = write_all(out.fd, buf, static_cast<std::size_t>(n)))) break;
  }
  if (!ec) ec = sync_close(out);
  if (ec) ::unlinkat(folder.fd(), to.c_str(), 0);
  return ec;
}

// Keeps the target's present content under the set-aside name without taking the target's own
// name away: a second name for the same file where the file system allows it, else a copy. A
// target already moved there (by an installation cut short) is left where it is.
void keep_old(const Folder& folder, const Staged& s) {
  if (!folder.kind(s.name)) return;
  std::error_code ec;
  unreal::remove_file(folder.at(s.aside), ec);
  if (::linkat(folder.fd(), s.name.c_str(), folder.fd(), s.aside.c_str(), 0) == 0) return;
  if ((ec = copy_in(folder, s.name, s.aside))) fail("cannot keep the old copy of", s.target, ec);
}

// Makes the staged file the target. A target the system refuses to replace (a loaded module) can
// still be moved: it goes to its set-aside name and the new file then takes its place.
void make_current(const Plugins& pl, Staged& s) {
  std::error_code ec;
  const Folder folder = reach(pl, s, ec);
  if (!folder) fail("cannot replace", s.work_path(), ec);
  if (s.had_old) keep_old(folder, s);
  unreal::replace_file(folder.at(s.work), folder.at(s.name), ec);
  if (!ec) {
    s.current = true;
    return;
  }
  // Only a target that is there can be moved; the set-aside name may hold the old copy.
  if ((ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) || !folder.kind(s.name))
    fail("cannot replace", s.work_path(), ec);
  ec.clear();
  unreal::remove_file(folder.at(s.aside), ec);  // the second name made above: the held file itself moves there
  ec.clear();
  unreal::replace_file(folder.at(s.name), folder.at(s.aside), ec);
  if (ec) fail("cannot move aside", s.target, ec);
  unreal::replace_file(folder.at(s.work), folder.at(s.name), ec);
  if (ec) {
    std::error_code back;
    unreal::replace_file(folder.at(s.aside), folder.at(s.name), back);
    fail("cannot replace", s.work_path(), ec);
  }
  s.current = true;
}

// Puts back what was there before the installation began, newest first, so that the descriptor
// names the old release again before anything else goes back. Each file's steps leave it, should
// the process end between them, where the journal reads it right: a file made current keeps its
// set-aside copy until that copy is back under the target's name, and a file still waiting loses
// its second name before its work file. False when something could not be put back (logged).
// A file whose folder has changed is left as it is: with `skip_changed` the others still go back,
// else FolderChanged is raised there and nothing more is done.
bool put_back(const Plugins& pl, const std::vector<Staged>& staged, bool skip_changed) {
  bool whole = true;
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    std::error_code ec;
    Folder folder;
    try {
      folder = reach(pl, *it, ec);
    } catch (const FolderChanged& e) {
      if (!skip_changed) throw;
      _warn("update: could not restore " + it->target + ": " + e.what());
      whole = false;
      continue;
    }
    if (!folder && !it->current) continue;  // its folder is gone, and with it all there was to undo
    if (folder && it->current) {
      if (it->had_old) unreal::replace_file(folder.at(it->aside), folder.at(it->name), ec);
      else unreal::remove_file(folder.at(it->name), ec);
    } else if (folder) {
      // Normally a second name or a copy, the target having kept its own; after a move cut short
      // the set-aside name holds the only copy, which goes back.
      if (it->had_old && folder.kind(it->name)) unreal::remove_file(folder.at(it->aside), ec);
      else if (it->had_old) unreal::replace_file(folder.at(it->aside), folder.at(it->name), ec);
      if (ec && !folder.kind(it->aside)) ec.clear();  // no second name was made yet
      if (!ec) unreal::remove_file(folder.at(it->work), ec);
      if (ec && !folder.kind(it->work)) ec.clear();
    }
    if (ec) {
      _warn("update: could not restore " + it->target + ": " + ec.message());
      whole = false;
    }
  }
  return whole;
}

// The record of an installation that is making its files current, written (and flushed) before the
// first target changes and removed once the plugin is whole again, new or old. A start that finds
// it finishes the installation, or puts the old files back, before anything is swept: the set-aside
// copies are the only way back.
//   "corvane-update 1\n", the stamp "\n", then per file in the order they are made current:
//   "<1 when the target existed, else 0> <length of the target path> <the path>\n".
constexpr const char* JOURNAL_HEAD = "corvane-update 1";

void write_journal(const Folder& root, const std::string& st, const std::vector<Staged>& staged) {
  std::string text = std::string(JOURNAL_HEAD) + "\n" + st + "\n";
  for (const Staged& s : staged)
    text += (s.had_old ? "1 " : "0 ") + std::to_string(s.target.size()) + " " + s.target + "\n";
  // The next start would set a larger journal aside unread, and with it the only way back.
  if (text.size() > MAX_JOURNAL_BYTES) throw corvane::Error("the download's file names are too long to record");
  const std::string work = std::string(UPDATE_JOURNAL) + ".new-" + st;  // a leftover like any other when cut short
  FdCloser file{create_in(root, work)};
  if (file.fd < 0) fail("cannot write", root.child(work), last_error());
  std::error_code ec = unreal::file_fault("write", root.child(work));
  if (!ec) ec = write_all(file.fd, text.data(), text.size());
  if (!ec) ec = sync_close(file);
  if (!ec && ::renameat(root.fd(), work.c_str(), root.fd(), UPDATE_JOURNAL) != 0) ec = last_error();
  if (ec) {
    ::unlinkat(root.fd(), work.c_str(), 0);
    fail("cannot write", root.child(work), ec);
  }
  ::fsync(root.fd());
}

void remove_journal(const Folder& root) {
  std::error_code ec;
  unreal::remove_file(root.at(UPDATE_JOURNAL), ec);
  if (ec && root.kind(UPDATE_JOURNAL)) {
    _warn("update: could not remove " + root.child(UPDATE_JOURNAL) + ": " + ec.message());
    return;
  }
  ::fsync(root.fd());
}

bool is_stamp(const std::string& st) {
  return st.size() == 14 && std::all_of(st.begin(), st.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The journal's bytes, or nothing with the reason. Only a plain file of at most MAX_JOURNAL_BYTES
// is read, opened once from the plugin folder: a link is not followed, and a pipe or a device
// (which may block, or never end) is not read at all.
std::optional<std::string> journal_bytes(const Folder& root, std::string& why) {
  FdCloser file{::openat(root.fd(), UPDATE_JOURNAL, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    why = "it cannot be opened: " + last_error().message();
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "it is not a plain file";
    return std::nullopt;
  }
  const std::string too_large = "it is larger than " + std::to_string(MAX_JOURNAL_BYTES) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > MAX_JOURNAL_BYTES) {
    why = too_large;
    return std::nullopt;
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "it cannot be read: " + last_error().message();
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > MAX_JOURNAL_BYTES) {  // grown since it was measured
      why = too_large;
      return std::nullopt;
    }
  }
}

// The file a journal names by `path`, placed below one of the plugin folders; nothing when the path
// lies below neither, or holds a part that no path written by an installation holds (empty, ".",
// "..", a NUL).
std::optional<Staged> locate(const Plugins& pl, const std::string& path, const std::string& st) {
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = pl.folder[i].child("");
    if (!path.starts_with(prefix)) continue;
    std::vector<std::string> parts;
    for (std::size_t start = prefix.size();;) {
      const std::size_t slash = path.find('/', start);
      std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
      parts.push_back(std::move(part));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    std::string name = std::move(parts.back());
    parts.pop_back();
    return staged_file(pl, i, std::move(parts), std::move(name), st);
  }
  return std::nullopt;
}

// The journal's files, each in the state the folders show: a work file still there is a file
// waiting to be made current; without it, a file whose set-aside copy (or, for a file the
// installation added, whose target) is still there is current, and one without has been put back.
// Nothing, with the reason, when the journal is not one an installation of this plugin wrote: it
// cannot be read, is over the caps, or names (in any of the three names of a file) anything but a
// file in the plugin folders, reached without a link. Nothing is touched before every file has
// passed.
std::optional<std::vector<Staged>> read_journal(const Plugins& pl, bool& any_back, std::string& why) {
  const std::optional<std::string> bytes = journal_bytes(pl.folder[0], why);
  if (!bytes) return std::nullopt;
  const std::string& text = *bytes;
  std::size_t at = 0;
  auto line = [&](std::string& out) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    out = text.substr(at, nl - at);
    at = nl + 1;
    return true;
  };
  why = "it is not an installation's journal";
  std::string head, st;
  if (!line(head) || head != JOURNAL_HEAD || !line(st) || !is_stamp(st)) return std::nullopt;
  std::vector<Staged> out;
  while (at < text.size()) {
    if (out.size() == MAX_JOURNAL_ENTRIES) {
      why = "it names more than " + std::to_string(MAX_JOURNAL_ENTRIES) + " files";
      return std::nullopt;
    }
    if (text.size() - at < 4 || (text[at] != '0' && text[at] != '1') || text[at + 1] != ' ') return std::nullopt;
    const bool had_old = text[at] == '1';
    at += 2;
    const std::size_t sp = text.find(' ', at);
    if (sp == std::string::npos || sp == at || sp - at > 9) return std::nullopt;
    const std::string digits = text.substr(at, sp - at);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    const std::size_t len = std::stoul(digits);
    at = sp + 1;
    if (len == 0 || text.size() - at < len + 1 || text[at + len] != '\n') return std::nullopt;
    std::optional<Staged> s = locate(pl, text.substr(at, len), st);
    at += len + 1;
    if (!s) {
      why = "it names a file outside the plugin folders";
      return std::nullopt;
    }
    s->had_old = had_old;
    out.push_back(std::move(*s));
  }
  any_back = false;
  for (Staged& s : out) {
    std::error_code ec;
    const Folder folder = walk(pl.folder[s.plugin], s.folders, ec);
    // A folder that is gone holds nothing to finish or undo; any other failure (a link on the way,
    // a file where a folder was) leaves the plugin folders.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      why = "it names a file outside the plugin folders";
      return std::nullopt;
    }
    s.where = folder.id();
    for (const std::string* name : {&s.name, &s.work, &s.aside}) {
      const unsigned kind = folder.kind(*name);
      if (kind == S_IFDIR || kind == S_IFLNK) {
        why = "it names a file outside the plugin folders";
        return std::nullopt;
      }
    }
    if (folder.kind(s.work)) continue;
    s.current = folder.kind(s.had_old ? s.aside : s.name) != 0;
    any_back = any_back || !s.current;
  }
  return out;
}

// A journal that is not to be applied is moved out of the way under a leftover's name, with a
// warning that names it and says what became of the files it names. It no longer holds up the
// sweep, which removes it at the next start: until then it is there to be looked at. Where it
// cannot be moved it stays, and so does everything the sweep would remove.
void set_aside(const Folder& root, const std::string& why, const std::string& files) {
  const std::string to = std::string(UPDATE_JOURNAL) + ".old-" + stamp();
  std::error_code ec;
  unreal::replace_file(root.at(UPDATE_JOURNAL), root.at(to), ec);
  if (ec) {
    _warn("update: " + root.child(UPDATE_JOURNAL) + " is not applied (" + why + ") and cannot be set aside: " +
          ec.message());
    return;
  }
  _warn("update: " + root.child(UPDATE_JOURNAL) + " is not applied (" + why + "); set aside as " + root.child(to) +
        ", " + files);
}

// Ends an installation that a previous run left part-way: forward when it was going forward (every
// file still waiting has its work file), back when it had begun to go back or cannot go on. False
// when a journal was set aside: this start then sweeps nothing.
bool finish_interrupted(const Plugins& pl) {
  const Folder& root = pl.folder[0];
  if (!root.kind(UPDATE_JOURNAL)) return true;
  bool back = false;
  std::string why;
  std::optional<std::vector<Staged>> staged = read_journal(pl, back, why);
  if (!staged) {
    set_aside(root, why, "the files it names are left as they are");
    return false;
  }
  try {
    if (!back) {
      try {
        for (Staged& s : *staged)
          if (!s.current) make_current(pl, s);
        remove_journal(root);
        _log("update: finished an installation that was cut short (" + std::to_string(staged->size()) + " files)");
        return true;
      } catch (const FolderChanged&) {
        throw;
      } catch (const corvane::Error& e) {
        _warn(std::string("update: cannot finish an installation that was cut short: ") + e.what());
      }
    }
    if (put_back(pl, *staged, false)) {
      remove_journal(root);
      _log("update: put back the files of an installation that was cut short (" + std::to_string(staged->size()) +
           " files)");
    }
    return true;
  } catch (const FolderChanged& e) {
    set_aside(root, e.what(), "the files it names that were not yet reached are left as they are");
    return false;
  }
}

void remove_made(const Plugins& pl, const std::vector<Made>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    // Only while empty: nothing else goes with it.
    if (it->parts.empty()) {
      ::unlinkat(pl.above[it->plugin].fd(), pl.name[it->plugin].c_str(), AT_REMOVEDIR);
      continue;
    }
    std::error_code ec;
    const Folder folder = walk(pl.folder[it->plugin], std::span(it->parts).first(it->parts.size() - 1), ec);
    if (folder) ::unlinkat(folder.fd(), it->parts.back().c_str(), AT_REMOVEDIR);
  }
}

bool holds_descriptor(const Folder& folder) {
  Listing list(folder);
  while (const char* name = list.next())
    if (ends_with_descriptor(name) && folder.kind(name) == S_IFREG) return true;
  return false;
}

// A name ending in ".old-" or ".new-" and exactly 14 digits: what an installation leaves.
bool leftover(const std::string& name) {
  if (name.size() < 19) return false;
  const std::string tag = name.substr(name.size() - 19, 5);
  if (tag != ".old-" && tag != ".new-") return false;
  return std::all_of(name.end() - 14, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Removes every leftover below `folder` that is not itself a folder: a plain file, or whatever a
// journal set aside was (a pipe, a link, which is removed and not followed).
void sweep(const Folder& folder) {
  each_below(folder, [](const Folder& in, const std::string& name, const struct stat&) {
    std::error_code ec;
    if (leftover(name)) unreal::remove_file(in.at(name), ec);  // still held: the next start tries again
  });
}

}  // namespace

std::string _helper_dir() {
  const std::string root = plugin_text(update_config().plugin_dir);
  if (root.empty()) return HELPER_NAME;  // no plugin folder: no folder beside it to look through
  const fs::path plugins = fs::path(root).parent_path();
  std::error_code ec;
  const Folder above = open_path(plugins.empty() ? "." : plugins.string(), ec);
  return (plugins / find_helper(above, nullptr)).string();
}

int _update_install(const std::string& data, const std::string& root, const std::string& helper) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &zerr);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr) : nullptr;
  if (!za) {
    const std::string why = zip_error_strerror(&zerr);
    if (src) zip_source_free(src);
    zip_error_fini(&zerr);
    throw corvane::Error("File is not a zip file (" + why + ")");
  }
  zip_error_fini(&zerr);
  struct Closer {
    zip_t* za;
    ~Closer() { zip_discard(za); }
  } closer{za};

  const std::string st = stamp();
  Plugins pl;
  pl.folder[0] = Folder(-1, plugin_text(root));
  pl.folder[1] = Folder(-1, plugin_text(helper));
  const std::vector<Planned> todo = plan(za, pl, st);
  if (std::none_of(todo.begin(), todo.end(), [](const Planned& p) { return is_main_descriptor(p.file); }))
    throw corvane::Error("the download is not a Corvane plugin");
  if (todo.size() > MAX_JOURNAL_ENTRIES)
    throw corvane::Error("the download holds " + std::to_string(todo.size()) + " files, more than " +
                         std::to_string(MAX_JOURNAL_ENTRIES) + " - nothing was changed");

  // Both plugin folders are held from here on: every file below them is reached from these handles.
  std::error_code ec;
  hold_plugin(pl, 0, root, false, ec);
  if (ec) cannot_hold(pl, 0, ec);
  std::vector<Made> made;
  if (std::any_of(todo.begin(), todo.end(), [](const Planned& p) { return p.file.plugin == 1; })) {
    bool helper_made = false;
    hold_plugin(pl, 1, helper, true, ec, &helper_made);
    if (helper_made) made.push_back({1, {}});
    if (ec) {
      remove_made(pl, made);
      cannot_hold(pl, 1, ec);
    }
  }

  // Every file is staged before any is made current, and the main descriptor, which names the
  // installed release, goes last: a failure part-way puts back what was there, so the release
  // named is never one whose files are not all in place. The journal carries that promise over a
  // process that ends part-way.
  std::vector<Staged> staged;
  try {
    for (const Planned& p : todo) {
      // An archive naming one file twice installs the later entry, as writing them in turn would.
      std::erase_if(staged, [&](const Staged& s) { return s.target == p.file.target; });
      staged.push_back(stage(za, pl, p, made));
    }
    std::stable_partition(staged.begin(), staged.end(), [](const Staged& s) { return !is_main_descriptor(s); });
    write_journal(pl.folder[0], st, staged);
  } catch (...) {
    put_back(pl, staged, true);
    remove_made(pl, made);
    throw;
  }
  try {
    for (Staged& s : staged) make_current(pl, s);
  } catch (...) {
    // Until every file is back the journal stays, and the next start goes on putting them back.
    if (put_back(pl, staged, true)) {
      remove_journal(pl.folder[0]);
      remove_made(pl, made);
    }
    throw;
  }
  remove_journal(pl.folder[0]);
  // The old copies are no longer needed; one the editor still holds, or whose folder has changed,
  // stays for the next start's sweep.
  for (const Staged& s : staged) {
    if (!s.had_old) continue;
    try {
      const Folder folder = reach(pl, s, ec);
      if (folder) unreal::remove_file(folder.at(s.aside), ec);
    } catch (const FolderChanged&) {
    }
  }
  return static_cast<int>(todo.size());
}

void _update_cleanup() {
  const std::string root = update_config().plugin_dir;
  if (root.empty()) return;
  // A plugin folder that is not a real folder (a link, as a development checkout is) holds
  // nothing an installation of this link wrote: none writes through a link.
  Plugins pl;
  std::error_code ec;
  hold_plugin(pl, 0, root, false, ec);
  if (!pl.folder[0]) return;
  Folder helper;
  const std::string name = find_helper(pl.above[0], &helper);
  pl.folder[1] = Folder(helper.release(), (fs::path(pl.above[0].path()) / name).string());
  // Before anything is swept: an installation cut short keeps the only old copies under the
  // set-aside names, and its descriptor may be away under one of them.
  if (!finish_interrupted(pl) || pl.folder[0].kind(UPDATE_JOURNAL) || !holds_descriptor(pl.folder[0])) return;
  sweep(pl.folder[0]);
  if (pl.folder[1]) sweep(pl.folder[1]);
}

}  // namespace corvane_editor
