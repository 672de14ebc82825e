#include "editor_link/link/conn.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/codec.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/log.hpp"

namespace corvane_editor {
namespace {
unsigned long long g_serial = 0;

bool is_blank(std::string_view s) {
  for (char c : s)
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')) return false;
  return true;
}
}  // namespace

Conn::Conn(std::unique_ptr<Socket> s, PeerAddr a) : sock(std::move(s)), addr(std::move(a)), serial(++g_serial) {
  sock->set_nonblocking();
  sock->set_nodelay();  // a refusal only costs latency
}

Conn::~Conn() { close(); }

void Conn::send(const Json& msg) {
  std::string line = corvane::encode(msg);  // may throw before anything is queued
  line += '\n';
  wbuf += line;
}

void Conn::flush() {
  std::size_t done = 0;
  while (done < wbuf.size() && !closed) {
    std::size_t len = std::min(IO_CHUNK_BYTES, wbuf.size() - done);
    IoResult r = sock->send(wbuf.data() + done, len);
    if (r.status == IoStatus::would_block || r.status == IoStatus::interrupted) break;
    if (r.status == IoStatus::error) {
      close();
      break;
    }
    if (r.n == 0) break;
    done += r.n;
  }
  wbuf.erase(0, done);
}

std::vector<Json> Conn::read() {
  std::vector<Json> out;
  std::string chunk;
  bool too_long = false;
  while (!closed) {
    chunk.resize(IO_CHUNK_BYTES);
    IoResult r = sock->recv(chunk.data(), chunk.size());
    if (r.status == IoStatus::would_block || r.status == IoStatus::interrupted) break;
    if (r.status == IoStatus::error || r.n == 0) {
      close();
      break;
    }
    std::size_t nl = std::string_view(chunk.data(), r.n).rfind('\n');
    std::size_t old = rbuf.size();
    rbuf.append(chunk.data(), r.n);
    if (nl != std::string_view::npos) tail_ = old + nl + 1;
    if (rbuf.size() - tail_ > max_line) {
      too_long = true;
      break;
    }
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = rbuf.find('\n', start);
    if (nl == std::string::npos) break;
    std::string_view line(rbuf.data() + start, nl - start);
    start = nl + 1;
    if (line.size() > max_line) {
      too_long = true;
      break;
    }
    if (is_blank(line)) continue;
    try {
      Json v = corvane::decode(line);
      if (!v.is_object()) throw corvane::Error("a message must be a JSON object, not " + std::string(v.type_name()));
      out.push_back(std::move(v));
    } catch (const corvane::Error& e) {
      _warn(std::string("bad message: ") + e.what());
    }
  }
  if (too_long) {
    // Growing the buffer without end would let one peer take the editor's memory.
    _warn("bad message: a line longer than " + std::to_string(max_line) + " bytes");
    ++state().limit_hits.line_too_long;
    rbuf.clear();
    rbuf.shrink_to_fit();
    tail_ = 0;
    close();
    return out;
  }
  rbuf.erase(0, start);
  tail_ = tail_ > start ? tail_ - start : 0;
  return out;
}

void Conn::close() {
  if (closed) return;
  closed = true;
  if (sock) sock->close();
}

void _send(const Json& msg) {
  auto& c = state().conn;
  if (c && !c->closed) c->send(msg);
}

}  // namespace corvane_editor
