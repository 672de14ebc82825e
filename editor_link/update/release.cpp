/*
 * Asks the update server for the latest release and accepts only an answer signed with the
 * built-in public key and bound to a fresh nonce, and reads the installed plugin's version and
 * whether this install may be updated at all. One process-wide UpdateConfig, built lazily from the
 * build's URL and key plus the program's own folder, feeds every step; `_release_info` posts the
 * nonce, caps the answer's size, checks the envelope's signature, then the nonce and operation,
 * and finally the payload's `ok` flag.
 */
#include "editor_link/update/release.hpp"

#include <openssl/rand.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "common/digests.hpp"
#include "common/error.hpp"
#include "common/pyvalue.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/update/https.hpp"
#include "editor_link/update/verify.hpp"

#ifndef CORVANE_UPDATE_URL
#define CORVANE_UPDATE_URL ""
#endif
#ifndef CORVANE_UPDATE_PUB
#define CORVANE_UPDATE_PUB "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace fs = std::filesystem;

namespace corvane_editor {
namespace {

constexpr const char* UNVERIFIED = "the update server's answer could not be verified";

// Turns each pair of hex digits into one byte; `std::stoi` throws on a pair that is not hex.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

UpdateConfig initial_config() {
  UpdateConfig c;
  c.url = CORVANE_UPDATE_URL;
  c.pub = from_hex(CORVANE_UPDATE_PUB);
  // The program stands where the module file would. The plugin folder is never guessed from
  // where the program lies: the program that hosts the link names it (the project's own), and
  // until it does, nothing is installed or swept.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) c.module_dir = self.parent_path().string();
  // Set after `module_dir` is read, so the folder is known even when `usable_public_key` rejects
  // the key and it is replaced by an empty string.
  c.pub = usable_public_key(c.pub) ? c.pub : std::string();
  return c;
}

// Sixteen random bytes become 32 hex characters; when OpenSSL cannot supply secure bytes this
// throws, and no request is sent.
std::string new_nonce() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) throw corvane::Error("no secure random bytes for the nonce");
  return corvane::to_hex(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

// The signed payload of the envelope, bound to `nonce`; throws the one verification text.
corvane::Json verified_payload(const UpdateConfig& cfg, const std::string& body, const std::string& nonce) {
  // Every failure below, including a member that `at` cannot find or base64 that does not decode,
  // becomes the single UNVERIFIED text, so callers never learn which check failed.
  try {
    const corvane::Json env = corvane::decode(body);
    if (!env.is_object()) throw corvane::Error("not an object");
    const auto& p = env.at("p");
    const auto& sig = env.at("sig");
    if (!p.is_string() || !sig.is_string()) throw corvane::Error("wrong member types");
    const std::string& text = p.get_ref<const std::string&>();
    // The signature covers the exact text of "p", and only that text is parsed afterwards, so the
    // payload used is the payload that was signed.
    if (!ed_verify(cfg.pub, text, base64_decode(sig.get<std::string>()))) throw corvane::Error("bad signature");
    corvane::Json payload = corvane::decode(text);
    if (!payload.is_object()) throw corvane::Error("payload not an object");
    // Missing members compare as null and fail. A correctly signed answer to an earlier request,
    // or to another operation, is refused here.
    if (payload.value("nonce", corvane::Json()) != corvane::Json(nonce) ||
        payload.value("op", corvane::Json()) != corvane::Json("latest")) {
      throw corvane::Error("answer to another request");
    }
    return payload;
  } catch (const std::exception&) {
    throw corvane::Error(UNVERIFIED);
  }
}

}  // namespace

// Built on first use; `reset_update_config` assigns into this same object, so references taken
// earlier stay valid and see the new values.
UpdateConfig& update_config() {
  static UpdateConfig c = initial_config();
  return c;
}

void reset_update_config() { update_config() = initial_config(); }

// Reads the first ".uplugin" the directory listing yields. A missing folder, a failed read, bad
// JSON or no "VersionName" all give "".
std::string _plugin_release() {
  try {
    for (const auto& entry : fs::directory_iterator(update_config().plugin_dir)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 8 || name.compare(name.size() - 8, 8, ".uplugin") != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      if (!in) return "";
      std::string text = ss.str();
      // A UTF-8 byte-order mark is removed so that `decode` sees plain JSON.
      if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      const corvane::Json d = corvane::decode(text);
      if (!d.is_object() || !d.contains("VersionName")) return "";
      return corvane::py_str(d["VersionName"]);
    }
  } catch (const std::exception&) {
  }
  return "";
}

// Splits on dots and converts each part, so "1.2.10" gives {1, 2, 10}; if any part is rejected,
// such as the "x" in "1.x", the whole result is {0}.
std::vector<long long> _rel_tuple(const std::string& v) {
  std::vector<long long> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = v.find('.', start);
    const std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    try {
      out.push_back(corvane::to_int(corvane::Json(part)));
    } catch (const corvane::Error&) {
      return {0};
    }
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// Returns why this install must not be updated, or "" when nothing stands in the way.
std::string _dev_install() {
  const UpdateConfig& c = update_config();
  std::error_code ec;
  // `symlink_status` makes even a dangling link named "corvane_editor.py" mark a source install.
  if (!c.module_dir.empty() && fs::exists(fs::symlink_status(fs::path(c.module_dir) / "corvane_editor.py", ec))) {
    return "this is a development install (Python source) - update it from its repository";
  }
  if (c.plugin_dir.empty()) return "";
  auto plain = [](fs::path p) {
    p = p.lexically_normal();
    // "Plugins/Corvane/" keeps an empty file name after normalizing; dropping it makes the link
    // test below look at "Corvane" itself.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
  };
  // Only the plugin folder's own name counts: a project reached through a link above it (a linked
  // home or drive) is installed into as the same project reached by its real path would be. The
  // folder is named as the project knows it, never by where the machine keeps it.
  const fs::path abs = plain(fs::absolute(c.plugin_dir, ec));
  // Any error while resolving or checking the folder counts as "not a link", so no refusal is
  // given.
  if (ec || !fs::is_symlink(fs::symlink_status(abs, ec))) return "";
  // Only the last two parts are shown, for example "Plugins/Corvane".
  const fs::path shown = abs.parent_path().has_filename() ? abs.parent_path().filename() / abs.filename() : abs;
  return "the plugin folder " + shown.generic_string() + " is a link - update the plugin where it points";
}

// Characters outside the alphabet are skipped. `quad` counts the symbols of the current group of
// four, and '=' is accepted only after two symbols. For "QQ==", the second '=' brings symbols plus
// pads to 4 and "A" is returned; "QQ" with no padding ends with `quad` at 2 and throws.
std::string base64_decode(const std::string& text) {
  std::string out;
  int quad = 0, pads = 0;
  unsigned left = 0;
  for (const char ch : text) {
    if (ch == '=') {
      if (quad >= 2 && quad + ++pads >= 4) return out;
      continue;
    }
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else continue;
    switch (quad) {
      case 0: left = v; break;
      // `left` keeps the low bits of the last symbol that no output byte has used yet.
      case 1: out.push_back(static_cast<char>((left << 2) | (v >> 4))); left = v & 0xf; break;
      case 2: out.push_back(static_cast<char>((left << 4) | (v >> 2))); left = v & 0x3; break;
      case 3: out.push_back(static_cast<char>((left << 6) | v)); break;
    }
    quad = (quad + 1) % 4;
  }
  if (quad != 0) throw corvane::Error("Incorrect padding");
  return out;
}

// The cancel flag goes to the fetch. Cancellation, refusal and failure to connect are each
// reported before the body is read.
corvane::Json _release_info(const UpdateConfig& cfg, const std::atomic<bool>* cancel) {
  if (cfg.url.empty()) throw corvane::Error("this build of the plugin has no update server");
  const std::string nonce = new_nonce();

  HttpsRequest req;
  req.url = cfg.url + "latest";
  req.post_body = "{\"nonce\": \"" + nonce + "\"}";  // the JSON writer's default separators
  req.headers = {"Content-Type: application/json", "Accept: application/json",
                 "User-Agent: Corvane/" + std::to_string(VERSION)};
  req.timeout = cfg.timeout;
  req.ca_file = cfg.ca_file;
  req.cancel = cancel;

  std::string body;
  const HttpsOutcome got = https_fetch(req, [&](std::string_view chunk) {
    // Returning false asks `https_fetch` to stop once the body would pass RELEASE_ANSWER_CAP.
    if (body.size() + chunk.size() > RELEASE_ANSWER_CAP) return false;
    body.append(chunk);
    return true;
  });
  if (got.cancelled) throw corvane::Error(UPDATE_CANCELLED);
  // A refused connection is reported with the same text as a bad signature.
  if (got.refused) throw corvane::Error(UNVERIFIED);
  if (!got.reached) throw corvane::Error("could not reach the update server (" + got.failure + ")");

  corvane::Json payload = verified_payload(cfg, body, nonce);
  // A payload whose "ok" is not truthy raises its own "error" text if that text is truthy,
  // otherwise "no release published yet".
  if (!corvane::truthy(payload.value("ok", corvane::Json()))) {
    const corvane::Json err = payload.value("error", corvane::Json());
    throw corvane::Error(corvane::truthy(err) ? corvane::py_str(err) : "no release published yet");
  }
  return payload;
}

corvane::Json _release_info() { return _release_info(update_config()); }

}  // namespace corvane_editor
