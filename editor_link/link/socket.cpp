// BSD socket calls of the link, and nothing else.
#include "editor_link/link/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane_editor {
namespace {

// Formats an errno value as "[Errno n] " followed by strerror's message.
std::string err_text(int e) { return std::string("[Errno ") + std::to_string(e) + "] " + std::strerror(e); }

// No data or room yet and an interrupted call become statuses the caller retries, with no text;
// any other errno is an error carrying its text.
IoResult io_error(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK) return {IoStatus::would_block, 0, {}};
  if (e == EINTR) return {IoStatus::interrupted, 0, {}};
  return {IoStatus::error, 0, err_text(e)};
}

// Adds O_NONBLOCK to the existing flags instead of replacing them; a failure of either fcntl
// throws with errno.
void make_nonblocking(long long h) {
  int fd = static_cast<int>(h);
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) throw SocketError(err_text(errno), errno);
}

// Host must be a dotted numeric IPv4 address, since inet_pton does no name lookup; anything else
// throws EINVAL.
sockaddr_in make_addr(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw SocketError("bad address " + host, EINVAL);
  return a;
}

}  // namespace

void TcpSocket::set_nonblocking() { make_nonblocking(h_); }

bool TcpSocket::set_nodelay() {
  int one = 1;
  return ::setsockopt(static_cast<int>(h_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

IoResult TcpSocket::send(const char* data, std::size_t len) {
  if (h_ < 0) return {IoStatus::error, 0, err_text(EBADF)};
  // MSG_NOSIGNAL makes a write to a closed peer an EPIPE error instead of a SIGPIPE that would end
  // the process.
  ssize_t n = ::send(static_cast<int>(h_), data, len, MSG_NOSIGNAL);
  if (n < 0) return io_error(errno);
  return {IoStatus::ok, static_cast<std::size_t>(n), {}};
}

IoResult TcpSocket::recv(char* buf, std::size_t len) {
  if (h_ < 0) return {IoStatus::error, 0, err_text(EBADF)};
  ssize_t n = ::recv(static_cast<int>(h_), buf, len, 0);
  if (n < 0) return io_error(errno);
  // A count of 0 with ok status means the peer closed the connection.
  return {IoStatus::ok, static_cast<std::size_t>(n), {}};
}

IoResult TcpSocket::peek() {
  if (h_ < 0) return {IoStatus::error, 0, err_text(EBADF)};
  char c;
  // Looks at one byte without taking it or blocking: 0 means the peer closed, would_block means
  // open with nothing to read.
  ssize_t n = ::recv(static_cast<int>(h_), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) return io_error(errno);
  return {IoStatus::ok, static_cast<std::size_t>(n), {}};
}

void TcpSocket::close() {
  // Setting -1 makes a second close a no-op and later sends or receives fail with EBADF.
  if (h_ >= 0) ::close(static_cast<int>(h_));
  h_ = -1;
}

std::unique_ptr<TcpSocket> TcpSocket::connect_to(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw SocketError(err_text(errno), errno);
  auto s = std::make_unique<TcpSocket>(fd);
  sockaddr_in a = make_addr(host, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw SocketError(err_text(errno), errno);
  return s;
}

Listener::Listener() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw SocketError(err_text(errno), errno);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  h_ = fd;
}

void Listener::set_exclusive() {
  // Windows lets another program bind a port in use unless SO_EXCLUSIVEADDRUSE is set. Elsewhere a
  // port held by a listener is refused anyway, and SO_REUSEADDR only lets a restart bind its port
  // while connections of the last run linger in TIME_WAIT (about a minute after the link closed
  // Blender's); without it each quick restart would serve on the next port.
#ifdef SO_EXCLUSIVEADDRUSE
  const int option = SO_EXCLUSIVEADDRUSE;
#else
  const int option = SO_REUSEADDR;
#endif
  int one = 1;
  if (::setsockopt(static_cast<int>(h_), SOL_SOCKET, option, &one, sizeof one) != 0)
    throw SocketError(err_text(errno), errno);
}

bool Listener::bind(const std::string& host, int port) {
  // Out-of-range ports throw, while a refused bind, such as a port in use, only returns false so
  // callers try the next port.
  if (port < 1 || port > 65535) throw SocketError("port must be 1-65535, not " + std::to_string(port), EINVAL);
  sockaddr_in a = make_addr(host, port);
  return ::bind(static_cast<int>(h_), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool Listener::listen(int backlog) {
  if (::listen(static_cast<int>(h_), backlog) == 0) return true;
  // Another socket already listening on the port counts as a refused bind; other failures throw.
  if (errno == EADDRINUSE) return false;
  throw SocketError(err_text(errno), errno);
}

void Listener::set_nonblocking() { make_nonblocking(h_); }

Accepted Listener::accept() {
  Accepted r;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int fd = ::accept(static_cast<int>(h_), reinterpret_cast<sockaddr*>(&a), &len);
  if (fd < 0) {
    // Only the status is set and sock stays empty, so would_block means no client is waiting.
    r.status = io_error(errno).status;
    return r;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  r.sock = std::make_unique<TcpSocket>(fd);
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  r.addr = {host, ntohs(a.sin_port)};
  return r;
}

int Listener::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(h_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

void Listener::close() {
  if (h_ >= 0) ::close(static_cast<int>(h_));
  h_ = -1;
}

// Asks, without waiting, whether the listener has a client to accept and the connection has
// something to read.
Ready poll_ready(const Listener* listener, const Socket* conn) {
  Ready r;
  pollfd fds[2];
  nfds_t n = 0;
  int li = -1, ci = -1;
  if (listener && listener->is_open()) li = int(n), fds[n++] = {static_cast<int>(listener->handle()), POLLIN, 0};
  if (conn) {
    // A connection with no handle to poll is reported ready, so the caller goes on to serve it.
    if (long long h = conn->poll_handle(); h >= 0)
      ci = int(n), fds[n++] = {static_cast<int>(h), POLLIN, 0};
    else
      r.conn = true;
  }
  if (n == 0) return r;
  // Timeout 0 makes this a check, not a wait; if poll fails, each given side is reported ready so
  // the next call surfaces the error.
  if (::poll(fds, n, 0) < 0) {
    r.listener = li >= 0;
    r.conn = conn != nullptr;
    return r;
  }
  // Any event counts: POLLHUP and POLLERR are the peer's close or a failure, which a receive reports.
  if (li >= 0) r.listener = fds[li].revents != 0;
  if (ci >= 0) r.conn = fds[ci].revents != 0;
  return r;
}

}  // namespace corvane_editor
