#pragma once
// One client connection: a non-blocking socket with a read buffer and a write buffer. Nothing here
// ever waits for the network.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "editor_link/link/limits.hpp"
#include "editor_link/link/socket.hpp"

namespace corvane_editor {

class Conn {
 public:
  // Takes the accepted socket; switching it to non-blocking may throw, Nagle off may not.
  Conn(std::unique_ptr<Socket> sock, PeerAddr addr);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void send(const corvane::Json& msg);
  void flush();
  std::vector<corvane::Json> read();
  void close();

  std::unique_ptr<Socket> sock;
  PeerAddr addr;
  std::string rbuf;
  std::string wbuf;
  bool closed = false;
  std::size_t max_line = MAX_LINE_BYTES;  // tests lower it
  const unsigned long long serial;  // tells one connection from the next

 private:
  std::size_t tail_ = 0;  // where the unfinished line starts in rbuf
};

// Queues a message to the linked Blender, if there is one; never flushes.
void _send(const corvane::Json& msg);

}  // namespace corvane_editor
