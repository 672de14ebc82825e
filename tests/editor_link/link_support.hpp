#pragma once
// Shared fixture of the link core tests: a fresh headless editor, link state, wiring and exchange
// folder per test, a manual clock, and a scripted Blender-side client over loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <fstream>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/codec.hpp"
#include "editor_link/link/cache.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/link/server.hpp"
#include "editor_link/link/socket.hpp"
#include "editor_link/link/state.hpp"
#include "editor_link/link/tables.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/scene/exchange_file.hpp"
#include "headless/editor.hpp"

namespace link_test {

using corvane::Json;
namespace fs = std::filesystem;

// The bytes of the file `p` (empty when it cannot be read).
inline std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A free port for this test process: the kernel's pick for an ephemeral bind.
// Whether a listening socket could take `port` on loopback now.
inline bool port_free(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A free port whose five successors are free too, below the range the kernel hands to outgoing
// connections (32768 and up): the clients of tests running beside this one never take one of them
// meanwhile. Picked at random, so that test programs running at once seldom pick the same.
inline int free_port() {
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  for (int tries = 0; tries < 1000; ++tries) {
    const int p = 20000 + static_cast<int>(pick() % 12000);
    bool all = true;
    for (int i = 0; i < 6 && all; ++i) all = port_free(p + i);
    if (all) return p;
  }
  return 0;
}

// The Blender side: a blocking socket that writes lines and reads them with a time-out.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    int one = 1;  // small lines leave at once, as the add-on's do
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    local_port = ntohs(a.sin_port);
  }
  ~Client() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("client send failed");
      done += static_cast<std::size_t>(n);
    }
  }
  void send(const Json& m) { send_raw(m.dump() + "\n"); }
  // Next complete line, or nothing within the time-out.
  std::optional<std::string> line(double timeout = 1.0) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      if (!fill(timeout)) return std::nullopt;
    }
  }
  std::optional<Json> recv(double timeout = 1.0) {
    auto l = line(timeout);
    if (!l) return std::nullopt;
    return Json::parse(*l);
  }
  // Every message that arrives until the line is quiet for a moment.
  std::vector<Json> drain(double quiet = 0.05) {
    std::vector<Json> out;
    while (auto m = recv(quiet)) out.push_back(*m);
    return out;
  }
  // Whether the server closed its side (end of stream) within the time-out.
  bool peer_closed(double timeout = 1.0) {
    while (fill(timeout)) {
    }
    return eof_;
  }
  int local_port = 0;

 private:
  bool fill(double timeout) {
    if (eof_ || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

using namespace corvane_editor;

// A handler table entry put in place for one test and taken out again.
struct Route {
  Route(const char* t, Handler h) : t(t), old(HANDLERS().set(t, h)) {}
  ~Route() { HANDLERS().set(t, old); }
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;
  const char* t;
  Handler old;
};

// A socket whose every call answers from a script; it records what the connection asked of it.
struct FakeSocket : Socket {
  struct Step {
    Step(IoStatus st, std::size_t n = 0, std::string d = {}) : status(st), n(n), data(std::move(d)) {}
    IoStatus status = IoStatus::ok;
    std::size_t n = 0;        // send: bytes taken (SIZE_MAX: all of them)
    std::string data;         // recv: bytes given (empty with ok: the peer closed)
  };
  std::deque<Step> sends, recvs;
  std::vector<std::size_t> send_sizes;
  std::vector<const char*> send_from;  // where each send took its bytes from
  std::string written;
  int closes = 0;
  bool fail_nodelay = false;

  void set_nonblocking() override {}
  bool set_nodelay() override { return !fail_nodelay; }
  IoResult send(const char* d, std::size_t len) override {
    send_sizes.push_back(len);
    send_from.push_back(d);
    if (sends.empty()) return {IoStatus::would_block, 0, {}};
    Step s = sends.front();
    sends.pop_front();
    if (s.status != IoStatus::ok) return {s.status, 0, "Connection reset by peer"};
    std::size_t n = std::min(len, s.n);
    written.append(d, n);
    return {IoStatus::ok, n, {}};
  }
  IoResult recv(char* buf, std::size_t len) override {
    if (recvs.empty()) return {IoStatus::would_block, 0, {}};
    Step s = recvs.front();
    recvs.pop_front();
    if (s.status != IoStatus::ok) return {s.status, 0, "Connection reset by peer"};
    std::size_t n = std::min(len, s.data.size());
    std::copy(s.data.begin(), s.data.begin() + static_cast<long>(n), buf);
    return {IoStatus::ok, n, {}};
  }
  IoResult peek() override { return {IoStatus::would_block, 0, {}}; }
  void close() override { ++closes; }
};

constexpr std::size_t ALL = SIZE_MAX;

struct Fake {
  FakeSocket* sock;
  std::shared_ptr<Conn> conn;
};
inline Fake fake_conn() {
  auto s = std::make_unique<FakeSocket>();
  FakeSocket* raw = s.get();
  return {raw, std::make_shared<Conn>(std::move(s), PeerAddr{"127.0.0.1", 4242})};
}

// What a hostile writer puts in place of an exchange file between its check and its use, made at
// a scratch name and renamed over the file in one step: a link to `outside`, a pipe, and a sparse
// file of 2.5 GiB (past every size cap).
struct Swap {
  const char* what;
  std::function<void(const fs::path&)> make;
};
inline std::vector<Swap> swaps_to(const fs::path& outside) {
  return {
      {"a link to a file outside", [outside](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"a pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"a large file",
       [](const fs::path& p) {
         std::ofstream(p).close();
         fs::resize_file(p, (std::uintmax_t{5} << 30) / 2);
       }},
  };
}

// Whether one of swaps_to's things stands at `file` now, rather than a small regular file: the
// tests check that their swap took place.
inline bool swapped(const fs::path& file) {
  const fs::file_status st = fs::symlink_status(file);
  return !fs::is_regular_file(st) || fs::file_size(file) > (std::uintmax_t{2} << 30);
}

// Has `swap` put in place of the file whose shown name ends with `name` right after it is opened
// and checked, once.
inline void swap_after_open(const fs::path& file, const std::string& name, const Swap& swap) {
  corvane_editor::exchange_file_hook = [=, done = false](corvane_editor::ExchangeStep s, const std::string& shown) mutable {
    if (done || s != corvane_editor::ExchangeStep::opened || !shown.ends_with(name)) return;
    done = true;
    const fs::path scratch = file.parent_path() / ".swap";
    swap.make(scratch);
    fs::rename(scratch, file);
  };
}

// What a hostile writer does once an import copy is made and before anything reads it, in the
// exchange folder it may write to: the "import" folder swapped for a link to the folder `outside`,
// holding under each copy's name a planted file or a pipe; or, within the folder the copy lies in,
// the copy itself replaced by a link to a planted file outside or by a pipe.
struct CopySwap {
  const char* what;
  bool whole_folder;  // "import" swapped; else the copy replaced
  bool pipe;          // a pipe in place of the planted file
};
inline const CopySwap COPY_SWAPS[] = {
    {"import swapped for a link to a folder outside holding a planted file", true, false},
    {"import swapped for a link to a folder outside holding a pipe", true, true},
    {"the copy replaced by a link to a planted file outside", false, false},
    {"the copy replaced by a pipe", false, true},
};

// Has `swap` done right after each import copy whose relative name passes `which` is made (the
// folder swapped once); `plant(ext)` gives the planted file's bytes for a copy of extension `ext`.
// Returns how many copies it met, counted as they are made.
inline std::shared_ptr<int> swap_after_copy(const fs::path& outside, const CopySwap& swap,
                                            std::function<std::string(const std::string& ext)> plant,
                                            std::function<bool(const std::string& rel)> which = {}) {
  auto met = std::make_shared<int>(0);
  const fs::path import = fs::path(corvane_editor::cache_dir()) / "import";
  fs::remove_all(outside);
  fs::create_directories(outside);
  corvane_editor::exchange_file_hook = [=](corvane_editor::ExchangeStep s, const std::string& rel) {
    if (s != corvane_editor::ExchangeStep::copied || (which && !which(rel))) return;
    ++*met;
    const fs::path planted = outside / rel;
    fs::create_directories(planted.parent_path());
    fs::remove(planted);
    if (swap.pipe && swap.whole_folder) ::mkfifo(planted.c_str(), 0600);
    else std::ofstream(planted, std::ios::binary) << plant(planted.extension().string());
    if (swap.whole_folder) {
      if (fs::is_symlink(import)) return;
      fs::remove_all(import.parent_path() / "import_before");
      fs::rename(import, import.parent_path() / "import_before");
      fs::create_directory_symlink(outside, import);
      return;
    }
    // The copy's own name, wherever below the import folder it lies.
    fs::path copy;
    for (const auto& e : fs::recursive_directory_iterator(import))
      if (e.path().filename() == fs::path(rel).filename() && !fs::is_symlink(e.symlink_status())) copy = e.path();
    if (copy.empty()) return;
    const fs::path scratch = copy.parent_path() / ".swap";
    fs::remove(scratch);
    if (swap.pipe) ::mkfifo(scratch.c_str(), 0600);
    else fs::create_symlink(planted, scratch);
    fs::rename(scratch, copy);
  };
  return met;
}

// Puts the "import" folder back after swap_after_copy: the link gone, the folder as it was.
inline void unswap_import() {
  corvane_editor::exchange_file_hook = nullptr;
  const fs::path import = fs::path(corvane_editor::cache_dir()) / "import";
  if (!fs::is_symlink(import)) return;
  fs::remove(import);
  fs::rename(import.parent_path() / "import_before", import);
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane_editor::reset_state();
    corvane_editor::reset_neighbours();
    corvane_editor::reset_cache_dir();
    tmp = fs::temp_directory_path() /
          ("corvane_link_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    ed.platform.env["LOCALAPPDATA"] = tmp.string();
    ed.project.dir = tmp / "Proj";
  }
  void TearDown() override {
    corvane_editor::exchange_file_hook = nullptr;
    corvane_editor::stop(true);
    corvane_editor::reset_state();
    corvane_editor::reset_neighbours();
    corvane_editor::reset_cache_dir();
    fs::remove_all(tmp);
  }
  std::vector<std::string> lines(unreal::Verbosity v) const {
    std::vector<std::string> out;
    for (const auto& l : ed.output_log.lines())
      if (l.verbosity == v) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> infos() const { return lines(unreal::Verbosity::Log); }
  std::vector<std::string> warnings() const { return lines(unreal::Verbosity::Warning); }
  // The exchange folder in the test project's Saved folder.
  fs::path cache_root() const { return tmp / "Proj" / "Saved" / "Halbryn" / "cache"; }

  unreal::Editor ed;
  corvane::clock::Manual clk{1000.0, 1.7e9};
  fs::path tmp;
};

}  // namespace link_test
