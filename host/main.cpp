// corvane-host: the headless editor's frame loop over the demo level, about 60 frames a second,
// with the Output Log on stderr. SIGINT or SIGTERM ends it cleanly.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneFoliageLibrary.h"
#include "editor_link/integration/menus.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"
#include "editor_link/update/command.hpp"
#include "editor_link/update/release.hpp"
#include "headless/demo_level.hpp"
#include "headless/materials.hpp"
#include "headless/editor.hpp"
#include "headless/frame_loop.hpp"
#include "headless/heap.hpp"
#include "headless/tool_menus.hpp"

namespace {

// project stays empty until parse fills in the default. port and frames stay unset when not given
// and are passed on as optionals.
struct Options {
  std::filesystem::path project;
  std::optional<int> port;
  bool plugin = true;
  std::optional<long long> frames;
};

void usage() {
  std::fprintf(stderr,
               "usage: corvane-host [--project DIR] [--port N] [--no-plugin] [--frames N]\n"
               "  --project DIR  the project folder (default: a per-user folder, created on first run)\n"
               "  --port N       the port the link listens on (default: the first free of 9920-9925)\n"
               "  --no-plugin    run without the foliage helper plugin\n"
               "  --frames N     run N frames, then exit\n");
}

std::filesystem::path default_project_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // XDG_DATA_HOME is used when set and non-empty, otherwise $HOME/.local/share, otherwise the temp
  // folder. Example: HOME=/home/u gives /home/u/.local/share/corvane/DemoProject.
  std::filesystem::path base = xdg && *xdg ? std::filesystem::path(xdg)
                               : home && *home ? std::filesystem::path(home) / ".local" / "share"
                                               : std::filesystem::temp_directory_path();
  return base / "corvane" / "DemoProject";
}

bool parse_int(std::string_view s, long long lo, long long hi, long long& out) {
  try {
    std::size_t used = 0;
    // stoll throws on text with no number or on overflow, and the catch turns that into false.
    // used != size rejects trailing text, so "80x" fails.
    long long v = std::stoll(std::string(s), &used);
    if (used != s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Taking the value advances i, so the loop does not read it as an option. A missing value at
    // the end gives nullptr.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long n = 0;
    if (a == "--project") {
      const char* v = value();
      // An empty --project value is rejected rather than falling back to the default.
      if (!v || !*v) return std::nullopt;
      o.project = v;
    } else if (a == "--port") {
      const char* v = value();
      if (!v || !parse_int(v, 1, 65535, n)) return std::nullopt;
      o.port = static_cast<int>(n);
    } else if (a == "--no-plugin") {
      o.plugin = false;
    } else if (a == "--frames") {
      const char* v = value();
      // Frames may be 0 up to 2^62.
      if (!v || !parse_int(v, 0, 1LL << 62, n)) return std::nullopt;
      o.frames = n;
    } else {
      // Any unknown argument makes the whole command line invalid.
      return std::nullopt;
    }
  }
  if (o.project.empty()) o.project = default_project_dir();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse(argc, argv);
  if (!opts) {
    usage();
    // Exit code 2 means a bad command line; 1 means the project folder could not be created.
    return 2;
  }
  std::error_code ec;
  // This creates the project folder and its Saved folder in one call. The error_code form reports
  // a failure instead of throwing.
  std::filesystem::create_directories(opts->project / "Saved", ec);
  if (ec) {
    std::fprintf(stderr, "corvane-host: cannot create the project folder %s: %s\n", opts->project.c_str(),
                 ec.message().c_str());
    return 1;
  }

  // Stop signals and freed-memory handling are installed before the editor object is built.
  unreal::install_stop_signals();
  unreal::keep_freed_memory();

  unreal::Editor ed;
  ed.output_log.echo = true;
  ed.project.dir = std::filesystem::absolute(opts->project);
  // The project is named after its folder, as a project file would be.
  auto folder = ed.project.dir.filename().empty() ? ed.project.dir.parent_path().filename() : ed.project.dir.filename();
  // A root path gives no folder name, so the default name is used.
  ed.project.name = folder.empty() ? std::string("DemoProject") : folder.string();
  unreal::open_demo_level(ed);
  unreal::add_interchange_gltf_content();  // the editor's glTF import plugin is enabled
  corvane_editor::_log("headless editor running: project " + ed.project.dir.string());

  // --- link start-up -------------------------------------------------------------------------
  unreal::register_level_editor_menus(ed.tool_menus);
  // The foliage module is loaded only with the plugin on, and is unloaded at exit under the same
  // condition.
  if (opts->plugin) corvane_foliage::load_module();
  // The plugin this host runs is the project's own: updates go there, and only there is swept.
  corvane_editor::update_config().plugin_dir = (ed.project.dir / "Plugins" / "Corvane").string();
  corvane_editor::register_menu();
  // asked is the port requested, or PORT when none was given; start may serve on another. With no
  // port served, no warning is printed.
  const int asked = opts->port.value_or(corvane_editor::PORT);
  const std::optional<int> served = corvane_editor::start(opts->port);
  if (served && *served != asked) {
    corvane_editor::_warn("port " + std::to_string(asked) + " is taken: serving on port " + std::to_string(*served));
  }

  // done is the number of frames actually run, whether --frames ran out or a signal stopped the
  // loop.
  const long long done = unreal::run_frames(ed.loop, opts->frames);
  // Cancelling comes before stop so that a pending download cannot delay shutdown.
  corvane_editor::update_cancel();  // a download in flight must not hold the exit
  corvane_editor::stop();
  if (opts->plugin) corvane_foliage::unload_module();
  corvane_editor::_log("headless editor stopped after " + std::to_string(done) + " frames");
  return 0;
}
