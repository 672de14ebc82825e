#pragma once
// The link server over a headless editor and a real loopback socket, for the link benchmarks.
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor_link/link/server.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "headless/editor.hpp"

namespace corvane_bench {

inline long long g_handled = 0;
inline void count(const corvane::Json&) { ++g_handled; }

inline int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline bool send_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Reads what has arrived; true once `what` is in it.
inline bool arrived(int fd, std::string& got, const char* what) {
  pollfd p{fd, POLLIN, 0};
  char buf[65536];
  while (::poll(&p, 1, 0) > 0) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, std::size_t(r));
  }
  return got.find(what) != std::string::npos;
}

// An editor with the link started on a free port; "xf" counted.
struct Host {
  unreal::Editor ed;
  std::filesystem::path tmp =
      std::filesystem::temp_directory_path() / ("corvane_bench_link_" + std::to_string(::getpid()));
  int port = 0;
  corvane_editor::Handler old_xf;
  Host() {
    std::filesystem::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
    ed.open_level("/Game/Maps/Bench");
    old_xf = corvane_editor::HANDLERS().set("xf", &count);
    for (int p = 39100; p < 39900 && !port; p += 6)
      if (auto got = corvane_editor::start(p)) port = *got;
    if (!port) std::abort();
  }
  ~Host() {
    corvane_editor::stop(true);
    corvane_editor::HANDLERS().set("xf", old_xf);
    corvane_editor::reset_state();
    std::filesystem::remove_all(tmp);
  }
  // One frame; returns its link time in seconds.
  double frame() {
    auto t0 = std::chrono::steady_clock::now();
    ed.loop.tick(0.016);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

}  // namespace corvane_bench
