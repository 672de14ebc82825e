#pragma once
// What the self-update must know before it touches the plugin folders: the installed release, how
// versions order, whether this installation may update itself, and the release server's signed
// offer of its latest release.
#include <atomic>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace corvane_editor {

struct UpdateConfig {
  std::string url;                 // UPDATE_URL: HTTPS base address ending in "/"; empty: no server
  std::string pub;                 // UPDATE_PUB: the server's Ed25519 key, 32 raw bytes; empty
                                   // when the built-in key is unusable (no answer then verifies)
  std::string ca_file;             // extra trust anchors for the server; empty: the system's
  double timeout = 8.0;            // each network wait of the release request
  double download_timeout = 60.0;  // UPDATE_TIMEOUT: each network wait of the download
  std::string plugin_dir;          // PLUGIN_DIR: the plugin's root folder, set by the host
                                   // program; empty: nothing is installed or swept
  std::string module_dir;          // the folder of the module's own file
};

// The process's settings: built from the build settings and the program's location on first use.
UpdateConfig& update_config();
void reset_update_config();

// The text of an update stopped on the editor's request (its shutdown) before anything changed.
inline constexpr const char* UPDATE_CANCELLED = "the update was cancelled - nothing was changed";

// The answer body is never parsed beyond this many bytes.
inline constexpr std::size_t RELEASE_ANSWER_CAP = 1u << 20;

std::string _plugin_release();
std::vector<long long> _rel_tuple(const std::string& v);
std::string _dev_install();
// The verified payload, or corvane::Error with one of the user-facing texts. Blocks for the
// network: callers on the editor frame run it on a worker.
// `cancel`, when given and set from another thread, stops the request with UPDATE_CANCELLED.
corvane::Json _release_info(const UpdateConfig& cfg, const std::atomic<bool>* cancel = nullptr);
corvane::Json _release_info();

// Standard Base64 as the peer decodes it: characters outside the alphabet are skipped; wrong
// padding throws corvane::Error.
std::string base64_decode(const std::string& text);

}  // namespace corvane_editor
