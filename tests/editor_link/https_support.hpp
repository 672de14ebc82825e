#pragma once
// A small HTTPS server on 127.0.0.1 for the self-update tests, with a certificate authority made
// for the test (its certificate is written to a file that the client is told to trust), and an
// Ed25519 key pair that stands in for the release server's.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"

namespace https_test {

// The text of the corvane::Error that `fn` raises, or "(no error)".
inline std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const corvane::Error& e) {
    return e.what();
  }
  return "(no error)";
}

struct Request {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct Reply {
  int status = 200;
  std::string body;
  bool hang = false;  // accept the request and never answer
};

class Server {
 public:
  // Writes the authority's certificate to `ca_file`.
  Server(const std::string& ca_file, std::function<Reply(const Request&)> handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v1/"; }
  std::vector<Request> requests();

 private:
  void run();
  void serve(int fd);

  std::function<Reply(const Request&)> handler_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Request> requests_;
  std::thread thread_;
};

class Signer {
 public:
  Signer();
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
  std::string pub() const;                       // 32 raw bytes
  std::string sign(const std::string& msg) const;  // 64 raw bytes
  // The release server's envelope around `payload`: {"p": payload, "sig": Base64 signature}.
  std::string envelope(const std::string& payload) const;

 private:
  void* key_;  // EVP_PKEY
};

std::string base64(const std::string& bytes);

}  // namespace https_test
