#include "editor_link/link/conn.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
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

Conn::Conn(std::unique_ptr<Socket> s, PeerAddr a, ConnLimits l)
    : sock(std::move(s)), addr(std::move(a)), limits(l), serial(++g_serial) {
  sock->set_nonblocking();
  sock->set_nodelay();  // a refusal only costs latency
}

Conn::~Conn() { close(); }

std::string Conn::where() const { return addr.host + ":" + std::to_string(addr.port); }

void Conn::refuse_output(const std::string& why) {
  _warn("closed the connection from " + where() + ": " + why);
  std::deque<std::string>().swap(wbuf_);
  wsent_ = 0;
  wsize_ = 0;
  over_soft_since_.reset();
  // A peer that does not read is not served either: what it sent last is dropped with it.
  std::string().swap(rbuf);
  tail_ = 0;
  decoding_.reset();
  long_.reset();
  close();
}

std::size_t Conn::output_cap() const { return std::max(limits.max_wbuf_bytes, OUTPUT_CAP_LINES * big_line_); }
std::size_t Conn::soft_output_cap() const { return limits.soft_wbuf_bytes + big_line_; }

std::string Conn::pending() const {
  std::string out;
  out.reserve(wsize_);
  for (std::size_t i = 0; i < wbuf_.size(); ++i) out.append(std::string_view(wbuf_[i]).substr(i == 0 ? wsent_ : 0));
  return out;
}

void Conn::send(const Json& msg) {
  if (closed) return;
  send_line(corvane::encode(msg));  // may throw before anything is queued
}

void Conn::send_line(std::string&& text) {
  if (closed) return;
  // The largest line still going out sets the room: a reading peer always gets a level's snapshot,
  // one that does not read is cut off at a few of them.
  const std::size_t n = text.size() + 1;
  big_line_ = std::max(big_line_, n);
  if (wsize_ + n > output_cap()) {
    ++state().limit_hits.output_hard_cap;
    refuse_output("more than " + std::to_string(output_cap()) + " bytes of output unsent (it is not reading)");
    return;
  }
  wsize_ += n;
  std::string_view joined = text;  // what goes into a shared block, before its line feed
  if (n > OUT_JOIN_BYTES) {
    // A block of its own, never copied. Its line feed goes where there is room for it: a line
    // without spare room would be copied whole to add one byte.
    const bool room = text.capacity() > text.size();
    if (room) text += '\n';
    wbuf_.push_back(std::move(text));
    if (room) return;
    joined = {};
  }
  // Short lines only ever go into room a block already has: a block never grows, so nothing queued
  // is moved again.
  if (wbuf_.empty() || wbuf_.back().capacity() - wbuf_.back().size() <= joined.size())
    wbuf_.emplace_back().reserve(OUT_BLOCK_BYTES);
  std::string& block = wbuf_.back();
  block += joined;
  block += '\n';
  copied_ += joined.size() + 1;
}

void Conn::drop_written_block() {
  std::string& front = wbuf_.front();
  wsent_ = 0;
  if (wbuf_.size() == 1 && front.capacity() <= OUT_BLOCK_BYTES) {
    front.clear();  // kept for the next frame's small messages
    return;
  }
  // A snapshot's worth of room is not kept here once it has gone out: it goes back for the next
  // large message.
  if (front.capacity() > (1u << 20)) corvane::give_back(std::move(front));
  wbuf_.pop_front();
}

void Conn::flush() {
  while (!wbuf_.empty() && !closed) {
    const std::string& front = wbuf_.front();
    if (wsent_ == front.size()) {
      if (wsize_ == 0 && wbuf_.size() == 1 && front.empty()) break;  // the kept block, empty
      drop_written_block();
      continue;
    }
    const std::size_t len = std::min(IO_CHUNK_BYTES, front.size() - wsent_);
    IoResult r = sock->send(front.data() + wsent_, len);
    if (r.status == IoStatus::would_block || r.status == IoStatus::interrupted) break;
    if (r.status == IoStatus::error) {
      close();
      break;
    }
    if (r.n == 0) break;
    wsent_ += r.n;
    wsize_ -= r.n;
  }
  if (wsize_ == 0) big_line_ = 0;  // nothing in flight: the next large line brings its own room
  if (closed || wsize_ <= soft_output_cap()) {
    over_soft_since_.reset();
    return;
  }
  double now = corvane::clock::now();
  if (!over_soft_since_) over_soft_since_ = now;
  if (elapsed(*over_soft_since_, now, limits.soft_wbuf_s)) {
    ++state().limit_hits.output_soft_cap;
    refuse_output("more than " + std::to_string(soft_output_cap()) + " bytes of output unsent for " +
                  std::to_string(static_cast<long long>(limits.soft_wbuf_s)) + " s (it is not reading)");
  }
}

std::vector<Json> Conn::read(bool input_ready) {
  std::vector<Json> out;
  bool too_long = false;
  // Complete lines already waiting are a frame's worth or more, or a long line is still being
  // decoded: leave the rest in the kernel, so the peer's sending slows down instead of this buffer
  // growing.
  std::size_t budget =
      !input_ready || decoding_ || tail_ >= limits.read_bytes_per_step ? 0 : limits.read_bytes_per_step;
  std::size_t taken = 0;
  while (!closed && taken < budget) {
    if (!chunk_) chunk_.reset(new char[IO_CHUNK_BYTES]);  // once per connection, never zero-filled
    IoResult r = sock->recv(chunk_.get(), std::min(IO_CHUNK_BYTES, budget - taken));
    if (r.status == IoStatus::would_block || r.status == IoStatus::interrupted) break;
    if (r.status == IoStatus::error || r.n == 0) {
      close();
      break;
    }
    taken += r.n;
    std::string_view got(chunk_.get(), r.n);
    if (long_ && !long_done_) {
      // A long unfinished line takes its bytes into its blocks; what follows its end goes on below.
      const std::size_t end = got.find('\n');
      long_->append(got.substr(0, end));
      got.remove_prefix(end == std::string_view::npos ? got.size() : end + 1);
      long_done_ = end != std::string_view::npos;
    }
    std::size_t nl = got.rfind('\n');
    std::size_t old = rbuf.size();
    rbuf.append(got);
    if (nl != std::string_view::npos) tail_ = old + nl + 1;
    park_long_line();
    if (unfinished_bytes() > limits.max_line_bytes) {
      too_long = true;
      break;
    }
  }
  if (budget && taken >= budget) ++state().limit_hits.read_budget;

  // Decode in order until the time budget is spent; a closed peer's last lines too, over as many
  // frames as they take (the step keeps the connection until they are worked off). A long line is
  // decoded in slices and carried over to the next frame when the budget runs out on it.
  const double deadline = corvane::clock::now() + limits.decode_budget_s;
  auto accept = [&](auto&& decode_it) {
    try {
      Json v = decode_it();
      if (!v.is_object()) {
        std::string what = v.type_name();
        corvane::dispose(std::move(v));  // a huge array is freed over frames like any message
        throw corvane::Error("a message must be a JSON object, not " + what);
      }
      out.push_back(std::move(v));
    } catch (const corvane::Error& e) {
      _warn(std::string("bad message: ") + e.what());
    }
  };
  // True once the long line is done with; false when the budget ran out first.
  auto go_on_long = [&] {
    while (!decoding_->advance(DECODE_SLICE_BYTES))
      if (corvane::clock::now() >= deadline) return false;
    if (!decoding_->blank()) accept([&] { return decoding_->take(); });  // a blank line is skipped
    decoding_.reset();
    return true;
  };
  std::size_t start = 0;
  bool any = false, spent = false;
  if (decoding_) {
    any = true;
    spent = !go_on_long();
  }
  if (!spent && long_ && long_done_) {  // it came before everything in rbuf
    any = true;
    const std::size_t n = long_->size();
    decoding_.emplace(std::move(*long_), 0, n);
    long_.reset();
    long_done_ = false;
    spent = !go_on_long();
  }
  while (!spent && start < tail_) {
    if (any && corvane::clock::now() >= deadline) {
      spent = true;
      break;
    }
    std::size_t nl = rbuf.find('\n', start);
    std::string_view line(rbuf.data() + start, nl - start);
    start = nl + 1;
    any = true;
    if (line.size() > limits.max_line_bytes) {
      too_long = true;
      break;
    }
    if (is_blank(line)) continue;
    if (line.size() > DECODE_SLICE_BYTES) {
      corvane::Blocks text;
      text.append(line);
      decoding_.emplace(std::move(text), 0, line.size());
      spent = !go_on_long();
      continue;
    }
    accept([&] { return corvane::decode(line); });
  }
  if (spent) ++state().limit_hits.decode_budget;
  if (too_long) {
    // Growing the buffer without end would let one peer take the editor's memory.
    _warn("bad message: a line longer than " + std::to_string(limits.max_line_bytes) + " bytes");
    ++state().limit_hits.line_too_long;
    rbuf.clear();
    rbuf.shrink_to_fit();
    tail_ = 0;
    decoding_.reset();
    long_.reset();
    close();
    return out;
  }
  rbuf.erase(0, start);
  tail_ -= start;
  park_long_line();
  return out;
}

void Conn::park_long_line() {
  if (long_ || tail_ != 0 || rbuf.size() <= DECODE_SLICE_BYTES) return;
  // Nothing complete is before it: the line goes on in blocks, so that growing it never copies it.
  long_.emplace();
  long_->append(rbuf);
  long_done_ = false;
  rbuf.clear();
  if (rbuf.capacity() > 2 * IO_CHUNK_BYTES) std::string().swap(rbuf);
}

std::size_t Conn::unfinished_bytes() const { return long_ && !long_done_ ? long_->size() : rbuf.size() - tail_; }

void Conn::close() {
  if (closed) return;
  closed = true;
  if (sock) sock->close();
}

void _send(const Json& msg) {
  auto& c = state().conn;
  if (c && !c->closed) c->send(msg);
}

void _send_line(std::string&& text) {
  auto& c = state().conn;
  if (c && !c->closed) c->send_line(std::move(text));
}

}  // namespace corvane_editor
