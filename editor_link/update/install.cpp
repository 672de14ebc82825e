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
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "editor_link/update/release.hpp"
#include "editor_link/log.hpp"
#include "headless/held_files.hpp"

namespace fs = std::filesystem;

namespace corvane_editor {
namespace {

struct Planned {
  zip_uint64_t index;
  std::string name;
  fs::path target;
  fs::path folder;  // the plugin folder the target must stay in
};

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

bool is_link(zip_t* za, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// Whether `p` lies below `folder`, by the paths' texts alone (the folder itself is not below it).
bool inside(const fs::path& p, const fs::path& folder) {
  const fs::path rel = p.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && rel != "." && *rel.begin() != ".." && !rel.is_absolute();
}

std::vector<Planned> plan(zip_t* za, const std::string& root, const std::string& helper) {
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
    fs::path folder;
    if (parts[0] == "Corvane") folder = root;
    else if (parts[0] == "CorvaneFoliage") folder = helper;
    else continue;
    fs::path target = folder;
    for (std::size_t k = 1; k < parts.size(); ++k) target /= parts[k];
    if (!inside(target, folder) || target == fs::path(root) / UPDATE_JOURNAL) continue;
    out.push_back({static_cast<zip_uint64_t>(i), name, target, folder});
  }
  return out;
}

[[noreturn]] void fail(const std::string& op, const fs::path& path, const std::error_code& ec) {
  const std::string what = "[Errno " + std::to_string(ec.value()) + "] " + ec.message() + ": '" + path.string() + "'";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    throw PermissionError(what, path.string());
  }
  throw corvane::Error(op + ": " + what);
}

// The target's folder is created, and must really lie inside its plugin folder: a link placed
// in the plugin folder could otherwise carry the write elsewhere. The folders this call made are
// appended to `made`, outermost first, so that a failed installation can take them away again.
void make_folder(const Planned& p, std::vector<fs::path>& made) {
  std::error_code ec;
  const fs::path parent = p.target.parent_path();
  std::vector<fs::path> missing;
  for (fs::path f = parent; !f.empty() && !fs::exists(fs::symlink_status(f, ec)); f = f.parent_path()) {
    missing.push_back(f);
    if (f == f.parent_path()) break;
  }
  fs::create_directories(parent, ec);
  if (ec) fail("cannot create the folder", parent, ec);
  made.insert(made.end(), missing.rbegin(), missing.rend());
  const fs::path real_parent = fs::weakly_canonical(parent, ec);
  const fs::path real_folder = fs::weakly_canonical(p.folder, ec);
  if (ec || (real_parent != real_folder && !inside(real_parent, real_folder))) {
    throw corvane::Error("the archive entry " + p.name + " would be written outside its plugin folder");
  }
}

// The work file, written with the system's own calls so that a failure is reported as what it is
// (a full disk as "No space left on device"), and flushed to the disk before any target changes.
void write_entry(zip_t* za, const Planned& p, const fs::path& work) {
  const std::string path = work.string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot write", work, std::error_code(errno, std::generic_category()));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  zip_file_t* zf = zip_fopen_index(za, p.index, 0);
  if (!zf) throw corvane::Error(std::string("Bad zip entry ") + p.name + ": " + zip_strerror(za));
  struct ZipCloser {
    zip_file_t* zf;
    ~ZipCloser() { zip_fclose(zf); }
  } zip_closer{zf};
  char buf[1 << 16];
  zip_int64_t got;
  while ((got = zip_fread(zf, buf, sizeof buf)) > 0) {
    if (const std::error_code ec = unreal::file_fault("write", path)) fail("cannot write", work, ec);
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot write", work, std::error_code(errno, std::generic_category()));
      done += n;
    }
  }
  if (got < 0) throw corvane::Error("Bad zip entry " + p.name + ": " + zip_file_strerror(zf));
  if (::fsync(fd) != 0 || ::close(std::exchange(closer.fd, -1)) != 0)
    fail("cannot write", work, std::error_code(errno, std::generic_category()));
}

// One file of the release on its way in: the new content staged beside the target, the old
// content kept under the set-aside name until the whole release is in place.
struct Staged {
  fs::path target, work, aside;
  bool had_old = false;  // the target existed before the installation
  bool current = false;  // the new content has taken the target's name
};

bool is_main_descriptor(const fs::path& target, const std::string& root) {
  const std::string t = target.string();
  return t.size() > 8 && t.compare(t.size() - 8, 8, ".uplugin") == 0 && target.parent_path() == fs::path(root);
}

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Writes the entry beside its target; nothing the editor loads has changed yet.
Staged stage(zip_t* za, const Planned& p, const std::string& st, std::vector<fs::path>& made) {
  make_folder(p, made);
  Staged s{p.target, p.target.string() + ".new-" + st, p.target.string() + ".old-" + st};
  std::error_code ec;
  const fs::file_status old = fs::symlink_status(p.target, ec);
  if (fs::is_directory(old)) fail("cannot replace", p.target, std::make_error_code(std::errc::is_a_directory));
  s.had_old = fs::exists(old);
  try {
    write_entry(za, p, s.work);
  } catch (...) {
    std::error_code gone;
    fs::remove(s.work, gone);
    throw;
  }
  return s;
}

// Keeps the target's present content under the set-aside name without taking the target's own
// name away: a second name for the same file where the file system allows it, else a copy. A
// target already moved there (by an installation cut short) is left where it is.
void keep_old(const Staged& s) {
  if (!exists_here(s.target)) return;
  std::error_code ec;
  unreal::remove_file(s.aside.string(), ec);
  ec.clear();
  fs::create_hard_link(s.target, s.aside, ec);
  if (!ec) return;
  ec.clear();
  fs::copy_file(s.target, s.aside, fs::copy_options::overwrite_existing, ec);
  if (ec) fail("cannot keep the old copy of", s.target, ec);
}

// Makes the staged file the target. A target the system refuses to replace (a loaded module) can
// still be moved: it goes to its set-aside name and the new file then takes its place.
void make_current(Staged& s) {
  const std::string target = s.target.string();
  if (s.had_old) keep_old(s);
  std::error_code ec;
  unreal::replace_file(s.work.string(), target, ec);
  if (!ec) {
    s.current = true;
    return;
  }
  // Only a target that is there can be moved aside; the set-aside name may hold the old copy.
  if ((ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) || !exists_here(s.target))
    fail("cannot replace", s.work, ec);
  ec.clear();
  unreal::remove_file(s.aside.string(), ec);  // the second name made above: the held file itself moves there
  ec.clear();
  unreal::replace_file(target, s.aside.string(), ec);
  if (ec) fail("cannot move aside", s.target, ec);
  unreal::replace_file(s.work.string(), target, ec);
  if (ec) {
    std::error_code back;
    unreal::replace_file(s.aside.string(), target, back);
    fail("cannot replace", s.work, ec);
  }
  s.current = true;
}

// Puts back what was there before the installation began, newest first, so that the descriptor
// names the old release again before anything else goes back. Each file's steps leave it, should
// the process end between them, where the journal reads it right: a file made current keeps its
// set-aside copy until that copy is back under the target's name, and a file still waiting loses
// its second name before its work file. False when something could not be put back (logged).
bool put_back(const std::vector<Staged>& staged) {
  bool whole = true;
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    const std::string target = it->target.string();
    std::error_code ec;
    if (it->current) {
      if (it->had_old) unreal::replace_file(it->aside.string(), target, ec);
      else unreal::remove_file(target, ec);
    } else {
      // Normally a second name or a copy, the target having kept its own; after a move cut short
      // the set-aside name holds the only copy, which goes back.
      if (it->had_old && exists_here(it->target)) unreal::remove_file(it->aside.string(), ec);
      else if (it->had_old) unreal::replace_file(it->aside.string(), target, ec);
      if (ec && !exists_here(it->aside)) ec.clear();  // no second name was made yet
      if (!ec) unreal::remove_file(it->work.string(), ec);
      if (ec && !exists_here(it->work)) ec.clear();
    }
    if (ec) {
      _warn("update: could not restore " + target + ": " + ec.message());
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

fs::path journal_path(const std::string& root) { return fs::path(root) / UPDATE_JOURNAL; }

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void write_journal(const std::string& root, const std::string& st, const std::vector<Staged>& staged) {
  std::string text = std::string(JOURNAL_HEAD) + "\n" + st + "\n";
  for (const Staged& s : staged) {
    const std::string t = s.target.string();
    text += (s.had_old ? "1 " : "0 ") + std::to_string(t.size()) + " " + t + "\n";
  }
  // The next start would set a larger journal aside unread, and with it the only way back.
  if (text.size() > MAX_JOURNAL_BYTES) throw corvane::Error("the download's file names are too long to record");
  const fs::path path = journal_path(root);
  const fs::path work = path.string() + ".new-" + st;  // a leftover like any other when cut short
  const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail("cannot write", work, std::error_code(errno, std::generic_category()));
  std::error_code ec = unreal::file_fault("write", work.string());
  for (std::size_t done = 0; !ec && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = std::error_code(errno, std::generic_category());
    else done += static_cast<std::size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec = std::error_code(errno, std::generic_category());
  if (::close(fd) != 0 && !ec) ec = std::error_code(errno, std::generic_category());
  if (!ec) fs::rename(work, path, ec);
  if (ec) {
    std::error_code gone;
    fs::remove(work, gone);
    fail("cannot write", work, ec);
  }
  sync_folder(path.parent_path());
}

void remove_journal(const std::string& root) {
  std::error_code ec;
  unreal::remove_file(journal_path(root).string(), ec);
  if (ec && exists_here(journal_path(root))) {
    _warn("update: could not remove " + journal_path(root).string() + ": " + ec.message());
    return;
  }
  sync_folder(root);
}

bool is_stamp(const std::string& st) {
  return st.size() == 14 && std::all_of(st.begin(), st.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The journal's bytes, or nothing with the reason. Only a plain file of at most MAX_JOURNAL_BYTES
// is read: a link is not followed, and a pipe or a device (which may block, or never end) is not
// read at all.
std::optional<std::string> journal_bytes(const fs::path& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "it cannot be opened: " + std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "it cannot be read: " + std::error_code(errno, std::generic_category()).message();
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

// The folders a journal may act in, resolved: the two plugin folders, where installations write.
std::vector<fs::path> plugin_trees(const std::string& root) {
  std::vector<fs::path> out;
  for (const fs::path& folder : {fs::path(root), fs::path(_helper_dir())}) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (!ec) out.push_back(std::move(real));
  }
  return out;
}

// Whether a journal may remove or rename `p`: no folder, and below one of `trees` both where it
// lies (every folder on the way resolved, links followed) and, should it be a link, where that
// leads. A link inside the plugin folder could otherwise carry the change to other files.
bool plugin_file(const fs::path& p, const std::vector<fs::path>& trees) {
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  const fs::path whole = fs::absolute(p, ec);
  if (ec || fs::is_directory(fs::symlink_status(whole, ec))) return false;
  const fs::path where = fs::weakly_canonical(whole.parent_path(), ec) / name;
  if (ec) return false;
  const fs::path leads = fs::weakly_canonical(whole, ec);
  if (ec) return false;
  auto below = [&](const fs::path& q) {
    return std::any_of(trees.begin(), trees.end(), [&](const fs::path& t) { return inside(q, t); });
  };
  return below(where) && below(leads);
}

// The journal's files, each in the state the folders show: a work file still there is a file
// waiting to be made current; without it, a file whose set-aside copy (or, for a file the
// installation added, whose target) is still there is current, and one without has been put back.
// Nothing, with the reason, when the journal is not one an installation of this plugin wrote: it
// cannot be read, is over the caps, or names (in any of the three names of a file) anything but a
// file in the plugin folders. Nothing is touched before every file has passed.
std::optional<std::vector<Staged>> read_journal(const std::string& root, bool& any_back, std::string& why) {
  const std::optional<std::string> bytes = journal_bytes(journal_path(root), why);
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
    const fs::path target = text.substr(at, len);
    at += len + 1;
    out.push_back({target, target.string() + ".new-" + st, target.string() + ".old-" + st, had_old});
  }
  const std::vector<fs::path> trees = plugin_trees(root);
  for (const Staged& s : out) {
    if (!plugin_file(s.target, trees) || !plugin_file(s.work, trees) || !plugin_file(s.aside, trees)) {
      why = "it names a file outside the plugin folders";
      return std::nullopt;
    }
  }
  any_back = false;
  for (Staged& s : out) {
    if (exists_here(s.work)) continue;
    s.current = s.had_old ? exists_here(s.aside) : exists_here(s.target);
    any_back = any_back || !s.current;
  }
  return out;
}

// A journal that is not to be applied is moved out of the way under a leftover's name, with a
// warning that names it; the files it names stay as they are. It no longer holds up the sweep,
// which removes it at the next start: until then it is there to be looked at. Where it cannot be
// moved it stays, and so does everything the sweep would remove.
void set_aside(const std::string& root, const std::string& why) {
  const std::string from = journal_path(root).string();
  const std::string to = from + ".old-" + stamp();
  std::error_code ec;
  unreal::replace_file(from, to, ec);
  if (ec) {
    _warn("update: " + from + " is not applied (" + why + ") and cannot be set aside: " + ec.message());
    return;
  }
  _warn("update: " + from + " is not applied (" + why + "); set aside as " + to +
        ", the files it names are left as they are");
}

// Ends an installation that a previous run left part-way: forward when it was going forward (every
// file still waiting has its work file), back when it had begun to go back or cannot go on. False
// when a journal was set aside: this start then sweeps nothing.
bool finish_interrupted(const std::string& root) {
  if (!exists_here(journal_path(root))) return true;
  bool back = false;
  std::string why;
  std::optional<std::vector<Staged>> staged = read_journal(root, back, why);
  if (!staged) {
    set_aside(root, why);
    return false;
  }
  if (!back) {
    try {
      for (Staged& s : *staged)
        if (!s.current) make_current(s);
      remove_journal(root);
      _log("update: finished an installation that was cut short (" + std::to_string(staged->size()) + " files)");
      return true;
    } catch (const corvane::Error& e) {
      _warn(std::string("update: cannot finish an installation that was cut short: ") + e.what());
    }
  }
  if (put_back(*staged)) {
    remove_journal(root);
    _log("update: put back the files of an installation that was cut short (" + std::to_string(staged->size()) +
         " files)");
  }
  return true;
}

void remove_made(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);  // only while empty: nothing else goes with it
  }
}

bool holds_descriptor(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".uplugin") == 0 && it->is_regular_file(ec)) return true;
  }
  return false;
}

// A name ending in ".old-" or ".new-" and exactly 14 digits: what an installation leaves.
bool leftover(const std::string& name) {
  if (name.size() < 19) return false;
  const std::string tag = name.substr(name.size() - 19, 5);
  if (tag != ".old-" && tag != ".new-") return false;
  return std::all_of(name.end() - 14, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

void sweep(const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_symlink(fec) || !it->is_regular_file(fec)) continue;
    if (!leftover(it->path().filename().string())) continue;
    std::error_code rec;
    unreal::remove_file(it->path().string(), rec);  // still held: the next start tries again
  }
}

}  // namespace

std::string _helper_dir() {
  const fs::path plugins = fs::path(update_config().plugin_dir).parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(plugins, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (fs::exists(fs::symlink_status(it->path() / "CorvaneFoliage.uplugin", e2))) return it->path().string();
  }
  return (plugins / "CorvaneFoliage").string();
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
  const std::vector<Planned> todo = plan(za, root, helper);
  if (std::none_of(todo.begin(), todo.end(), [&](const Planned& p) { return is_main_descriptor(p.target, root); }))
    throw corvane::Error("the download is not a Corvane plugin");
  if (todo.size() > MAX_JOURNAL_ENTRIES)
    throw corvane::Error("the download holds " + std::to_string(todo.size()) + " files, more than " +
                         std::to_string(MAX_JOURNAL_ENTRIES) + " - nothing was changed");

  // Every file is staged before any is made current, and the main descriptor, which names the
  // installed release, goes last: a failure part-way puts back what was there, so the release
  // named is never one whose files are not all in place. The journal carries that promise over a
  // process that ends part-way.
  std::vector<Staged> staged;
  std::vector<fs::path> made;
  try {
    for (const Planned& p : todo) {
      // An archive naming one file twice installs the later entry, as writing them in turn would.
      std::erase_if(staged, [&](const Staged& s) { return s.target == p.target; });
      staged.push_back(stage(za, p, st, made));
    }
    std::stable_partition(staged.begin(), staged.end(),
                          [&](const Staged& s) { return !is_main_descriptor(s.target, root); });
    write_journal(root, st, staged);
  } catch (...) {
    put_back(staged);
    remove_made(made);
    throw;
  }
  try {
    for (Staged& s : staged) make_current(s);
  } catch (...) {
    // Until every file is back the journal stays, and the next start goes on putting them back.
    if (put_back(staged)) {
      remove_journal(root);
      remove_made(made);
    }
    throw;
  }
  remove_journal(root);
  // The old copies are no longer needed; one the editor still holds stays for the next start.
  for (const Staged& s : staged) {
    std::error_code ec;
    if (s.had_old) unreal::remove_file(s.aside.string(), ec);
  }
  return static_cast<int>(todo.size());
}

void _update_cleanup() {
  const std::string root = update_config().plugin_dir;
  if (root.empty()) return;
  // Before anything is swept: an installation cut short keeps the only old copies under the
  // set-aside names, and its descriptor may be away under one of them.
  if (!finish_interrupted(root) || exists_here(journal_path(root)) || !holds_descriptor(root)) return;
  sweep(root);
  sweep(_helper_dir());
}

}  // namespace corvane_editor
