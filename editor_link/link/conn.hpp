#pragma once
// One client connection: a non-blocking socket with a read buffer and a write buffer. Nothing here
// ever waits for the network, and every call does a bounded amount of work: what is not read or
// decoded in one frame stays buffered (or in the kernel, so TCP slows the peer) for the next.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/codec.hpp"
#include "common/json.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/socket.hpp"

namespace corvane_editor {

class Conn {
 public:
  // Takes the accepted socket; switching it to non-blocking may throw, Nagle off may not.
  Conn(std::unique_ptr<Socket> sock, PeerAddr addr, ConnLimits limits = LINK_LIMITS);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Queues one line. Output past output_cap() closes the connection (it is not reading).
  void send(const corvane::Json& msg);
  // Queues one message already encoded (without its line feed). A line of OUT_JOIN_BYTES or more is
  // taken over as a block of its own, so a large snapshot is not copied again; shorter lines are
  // joined into blocks of OUT_BLOCK_BYTES, so that many small messages go out in few socket calls.
  void send_line(std::string&& text);
  // Writes what the socket takes now; closes a peer whose output stayed past the soft cap too long.
  void flush();
  // The messages of one frame: at most limits.read_bytes_per_step taken from the socket and lines
  // decoded until limits.decode_budget_s is spent; the rest waits, in order, for the next call.
  // `input_ready` false (a poll found nothing to receive) skips the socket and only decodes.
  std::vector<corvane::Json> read(bool input_ready = true);
  void close();
  // Whether complete lines wait to be decoded (also after the peer closed).
  bool input_waiting() const { return tail_ > 0 || decoding_.has_value() || (long_ && long_done_); }
  // Unsent output past this closes the connection: limits.max_wbuf_bytes, or a few times the
  // largest line in flight when that is more.
  std::size_t output_cap() const;
  // Unsent output that stays past this for limits.soft_wbuf_s closes the connection.
  std::size_t soft_output_cap() const;
  // Human-readable peer address, host:port.
  std::string where() const;
  // The queued bytes not written yet, copied out in order (for checks of small queues).
  std::string pending() const;
  // How many queued bytes are not written yet.
  std::size_t pending_size() const { return wsize_; }
  // What queuing has cost so far, for tests that bound it: bytes copied into or inside the write
  // buffer. Short lines are copied once into their block; long ones are not copied, and written
  // bytes are never moved, so a flush costs only what it sends.
  std::size_t copied_bytes() const { return copied_; }

  std::unique_ptr<Socket> sock;
  PeerAddr addr;
  std::string rbuf;  // bytes taken from the socket and not decoded yet
  bool closed = false;
  ConnLimits limits;                // tests lower them; a candidate that is taken gets LINK_LIMITS
  const unsigned long long serial;  // tells one connection from the next

 private:
  void refuse_output(const std::string& why);
  void park_long_line();
  std::size_t unfinished_bytes() const;
  // Lets the written front block go; the last small one is kept, emptied, for the next lines.
  void drop_written_block();
  std::size_t tail_ = 0;                 // where the unfinished line starts in rbuf
  // Bytes queued, in blocks, oldest first; written from the front. A block is dropped whole once it
  // is written, so nothing behind it is ever moved.
  std::deque<std::string> wbuf_;
  std::size_t wsent_ = 0;                // how much of the front block is written
  std::size_t wsize_ = 0;                // queued bytes not written yet
  std::size_t copied_ = 0;               // see copied_bytes
  std::size_t big_line_ = 0;             // largest line queued since the output last drained
  std::optional<corvane::Decoding> decoding_;  // a long line decoded over several frames
  // A long line that arrives over many reads, taken out of rbuf (where it would be copied whenever
  // the buffer grows); complete once its line feed has come. Everything in rbuf came after it.
  std::optional<corvane::Blocks> long_;
  bool long_done_ = false;
  std::unique_ptr<char[]> chunk_;        // the socket reads into this, kept for the connection's life
  std::optional<double> over_soft_since_;  // when unsent output last went past the soft cap
};

// Queues a message to the linked Blender, if there is one; never flushes.
void _send(const corvane::Json& msg);
void _send_line(std::string&& text);

}  // namespace corvane_editor
