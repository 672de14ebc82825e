#pragma once
// The link's socket layer: the only place that knows the platform's socket calls. Everything above
// it sees would-block and interrupted calls as plain outcomes and every other failure as "error".
#include <cstddef>
#include <memory>
#include <string>

#include "common/error.hpp"

namespace corvane_editor {

// A socket call that failed in a way the caller must hear about (create, bind, listen...).
struct SocketError : corvane::Error {
  SocketError(const std::string& what, int code) : corvane::Error(what), code(code) {}
  int code;
};

enum class IoStatus { ok, would_block, interrupted, error };

struct IoResult {
  IoStatus status = IoStatus::ok;
  std::size_t n = 0;  // bytes moved when ok; 0 on a receive means the peer closed its side
  std::string what;   // description when status is error
};

// One connected stream socket. Virtual so that tests can stand in a scripted one.
class Socket {
 public:
  virtual ~Socket() = default;
  virtual void set_nonblocking() = 0;  // throws SocketError
  virtual bool set_nodelay() = 0;      // false when the option could not be set
  virtual IoResult send(const char* data, std::size_t len) = 0;
  virtual IoResult recv(char* buf, std::size_t len) = 0;
  // Looks at one byte without taking it.
  virtual IoResult peek() = 0;
  virtual void close() = 0;  // never throws; a second call does nothing
  // The handle a poll waits on; -1 when there is none (a closed socket, a test's stand-in), which
  // counts as always ready.
  virtual long long poll_handle() const { return -1; }
};

struct PeerAddr {
  std::string host;
  int port = 0;
};

class TcpSocket final : public Socket {
 public:
  explicit TcpSocket(long long handle) : h_(handle) {}
  ~TcpSocket() override { close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  void set_nonblocking() override;
  bool set_nodelay() override;
  IoResult send(const char* data, std::size_t len) override;
  IoResult recv(char* buf, std::size_t len) override;
  IoResult peek() override;
  void close() override;
  long long handle() const { return h_; }
  long long poll_handle() const override { return h_; }

  // A client connection to host:port (blocking connect); for tests and tools.
  static std::unique_ptr<TcpSocket> connect_to(const std::string& host, int port);

 private:
  long long h_;
};

struct Accepted {
  std::unique_ptr<TcpSocket> sock;  // null when nothing was accepted
  PeerAddr addr;
  IoStatus status = IoStatus::ok;
};

// The listening socket of the link server.
class Listener {
 public:
  Listener();  // an IPv4 TCP stream socket; throws SocketError
  ~Listener() { close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The port for this listener alone, and at once: a second listener on it is refused, but
  // connections of an earlier listener that linger after their close do not hold it. Throws
  // SocketError.
  void set_exclusive();
  // False when the operating system refuses the address (in use, not available).
  bool bind(const std::string& host, int port);
  // False when another listener took the port since this one's bind (two sockets with address
  // reuse both bind a port that neither listens on yet); any other failure throws SocketError.
  bool listen(int backlog);
  void set_nonblocking();
  Accepted accept();
  int local_port() const;
  void close();
  bool is_open() const { return h_ >= 0; }
  long long handle() const { return h_; }

 private:
  long long h_ = -1;
};

// What one poll, without waiting, found: a client to accept on the listening socket, input (or
// the peer's close, or an error) on the connection. Either may be missing; a socket that cannot be
// polled, or a poll that fails, counts as ready, so the caller tries as it would without a poll.
struct Ready {
  bool listener = false;
  bool conn = false;
};
Ready poll_ready(const Listener* listener, const Socket* conn);

}  // namespace corvane_editor
