#pragma once
// The one HTTPS client of the self-update (release request and archive download). HTTPS only,
// certificates always checked; redirects followed only to HTTPS.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_editor {

struct HttpsRequest {
  std::string url;
  std::optional<std::string> post_body;   // absent: GET
  std::vector<std::string> headers;       // "Name: value"
  double timeout = 8.0;                   // bounds each network wait (connecting, each read)
  std::string ca_file;                    // extra trust anchors; empty: the system's
  const std::atomic<bool>* cancel = nullptr;  // set from any thread: the transfer stops at once
};

// How long a transfer waits on the network before it looks at its cancel flag again.
inline constexpr int HTTPS_CANCEL_POLL_MS = 20;

struct HttpsOutcome {
  bool reached = false;    // a response arrived and its body was read (any status)
  bool refused = false;    // the sink refused more bytes; the transfer was stopped
  bool cancelled = false;  // the request's cancel flag stopped the transfer
  long status = 0;
  std::string failure;     // when not reached: the failure's class ("TimeoutError", "URLError")
  std::string detail;      // the client's own explanation, for logs
};

// Runs one request, handing the body to `sink` piece by piece; the sink returns false to stop
// the transfer (a cap exceeded). Never throws for network failures. Safe on any thread.
HttpsOutcome https_fetch(const HttpsRequest& req, const std::function<bool(std::string_view)>& sink);

}  // namespace corvane_editor
