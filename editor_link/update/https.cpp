/*
 * Runs one HTTPS request with libcurl and streams the body to a caller's sink. https_fetch sets up
 * an easy handle: HTTPS only, certificate and host checks, timeouts, headers and an optional POST.
 * perform drives it through a multi handle, waiting at most HTTPS_CANCEL_POLL_MS at a time so the
 * cancel flag is read between waits. The outcome is then sorted into reached, cancelled, refused
 * or a failure class.
 */
#include "editor_link/update/https.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvane_editor {
namespace {

struct Sink {
  const std::function<bool(std::string_view)>* fn;
  bool refused = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  // Returning anything but size * n makes curl end the transfer with a write error; `refused`
  // tells https_fetch that the sink, not curl, stopped it.
  if (!(*s->fn)(std::string_view(data, size * n))) {
    s->refused = true;
    return 0;  // curl stops with a write error
  }
  return size * n;
}

void global_init() {
  static std::once_flag once;
  // Only the first caller runs curl_global_init; any others wait until it has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The transfer, driven here rather than inside the client so that the cancel flag is looked at
// between short network waits: a stalled server cannot keep a cancelled request alive.
CURLcode perform(CURL* h, const std::atomic<bool>* cancel, bool& cancelled) {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, h);
  CURLcode rc = CURLE_OK;
  for (int running = 1; running;) {
    if (cancel && cancel->load()) {
      cancelled = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    if (running) curl_multi_poll(multi, nullptr, 0, HTTPS_CANCEL_POLL_MS, nullptr);
  }
  // A cancelled transfer has no DONE message to read; otherwise rc becomes the transfer's own
  // result.
  if (!cancelled) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  }
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);
  return rc;
}

}  // namespace

HttpsOutcome https_fetch(const HttpsRequest& req, const std::function<bool(std::string_view)>& sink) {
  global_init();
  HttpsOutcome out;
  CURL* h = curl_easy_init();
  if (!h) {
    out.failure = "URLError";
    out.detail = "the HTTPS client could not start";
    return out;
  }
  Sink s{&sink};
  curl_slist* headers = nullptr;
  for (const auto& line : req.headers) headers = curl_slist_append(headers, line.c_str());

  // Converts seconds to milliseconds, at least 1: 8.0 gives 8000.
  const long wait_ms = std::max(1L, std::lround(req.timeout * 1000.0));
  char err[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals, as a multi-threaded program must.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, req.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
  // A read that brings nothing for the whole wait ends the transfer (whole seconds only).
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Milliseconds rounded up to whole seconds: 8000 gives 8, and 1500 gives (1500 + 999) / 1000 =
  // 2.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (wait_ms + 999) / 1000));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  if (req.post_body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.post_body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.post_body->size()));
  }

  const CURLcode rc = perform(h, req.cancel, out.cancelled);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  // CURLE_OK counts as reached whatever the status, so a 404 arrives here with its status set;
  // cancellation is tested before refusal.
  if (rc == CURLE_OK) {
    out.reached = true;
  } else if (out.cancelled) {
    out.failure = "Cancelled";
    out.detail = "the transfer was cancelled";
  } else if (s.refused) {
    out.refused = true;
  } else {
    out.failure = rc == CURLE_OPERATION_TIMEDOUT ? "TimeoutError" : "URLError";
    // Uses the error buffer's own text when curl filled it, else the generic text for rc.
    out.detail = err[0] ? err : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return out;
}

}  // namespace corvane_editor
