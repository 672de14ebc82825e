#include "https_support.hpp"

#include <csignal>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace https_test {
namespace {

void add_ext(X509* issuer, X509* x, int nid, const char* value) {
  X509V3_CTX v3;
  // The context names both issuer and subject, so the subject key identifier comes from this
  // certificate's key and the authority key identifier from the issuer.
  X509V3_set_ctx(&v3, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (!e) throw std::runtime_error("bad extension");
  // X509_add_ext stores a copy, so the local extension is freed straight after.
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
}

X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* x = X509_new();
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour back to a day ahead, so small clock differences between processes do not
  // fail the handshake.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // With no issuer the certificate is self-signed: its own subject becomes the issuer name, and it
  // is marked as a CA that may sign certificates.
  X509* signer = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  add_ext(signer, x, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_ext(signer, x, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(signer, x, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(signer, x, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(signer, x, NID_authority_key_identifier, "keyid");
    // Both the address and the name are listed, so a client that checks the host passes whether it
    // connects by IP or by localhost.
    add_ext(signer, x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  X509_sign(x, issuer_key, EVP_sha256());
  return x;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

Server::Server(const std::string& ca_file, std::function<Reply(const Request&)> handler)
    : handler_(std::move(handler)) {
  // A client that gives up mid-answer (an oversized download, a time-out) closes its end while the
  // server still writes; that must fail the write, not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* ca_key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  // The CA is made first because the leaf is signed with ca_key and takes its issuer name and key
  // identifier from ca.
  X509* ca = make_cert(ca_key, "Corvane test authority", nullptr, ca_key, 1);
  X509* cert = make_cert(key, "127.0.0.1", ca, ca_key, 2);
  FILE* f = std::fopen(ca_file.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + ca_file);
  PEM_write_X509(f, ca);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  ctx_ = ctx;
  // The context keeps its own references to the certificate and key, so the local ones are
  // released. The CA was only needed for the PEM file.
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // a{} left the port at 0, so bind lets the kernel pick a free port, which getsockname then reads
  // back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 8) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, once ctx_, listen_fd_ and port_ are set, because run() reads them.
  thread_ = std::thread([this] { run(); });
}

Server::~Server() {
  // run() polls with a 50 ms timeout and a hanging reply rechecks stop_ every 20 ms, so join
  // returns soon after.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<Request> Server::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy under the lock, since the server thread may append while a test reads.
  return requests_;
}

void Server::run() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    timeval tv{5, 0};  // a client that stalls cannot hold the test server for long
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Connections are served one after another on this thread, so a new client waits until the
    // previous one is finished.
    serve(fd);
    ::close(fd);
  }
}

void Server::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string in;
  char buf[4096];
  std::size_t head_end;
  // Reads until the blank line that ends the headers. A client that closes or times out first gets
  // no answer, and nothing is recorded.
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) {
      SSL_free(ssl);
      return;
    }
    in.append(buf, n);
  }
  Request req;
  const std::string head = in.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  req.method = first.substr(0, first.find(' '));
  // The path is the text between the first and last space of the request line, e.g. "GET /v1/x
  // HTTP/1.1" gives "/v1/x".
  req.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Header names are lower-cased so lookups ignore case, and a repeated header keeps its last
      // value.
      req.headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  // Bytes already read past the headers start the body. More are read only up to Content-Length,
  // and a closed or timed-out stream leaves the body short.
  req.body = in.substr(head_end + 4);
  const std::size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
  while (req.body.size() < want) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    req.body.append(buf, n);
  }
  {
    // Recorded before the handler runs, so tests see the request even when the reply hangs.
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
  }
  const Reply reply = handler_(req);
  if (reply.hang) {
    while (!stop_) ::usleep(20000);
  } else {
    // The reason phrase is a fixed X; "Connection: close" matches serving one request per
    // connection.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body;
    std::size_t off = 0;
    while (off < out.size()) {
      // SSL_write may send only part of the buffer. Output goes in slices of at most 64 KiB and
      // stops at the first failure, such as a client that has closed.
      const int n = SSL_write(ssl, out.data() + off, static_cast<int>(std::min<std::size_t>(out.size() - off, 1 << 16)));
      if (n <= 0) break;
      off += n;
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

// The Ed25519 key is owned by the Signer and freed in its destructor.
Signer::Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
Signer::~Signer() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string Signer::pub() const {
  // A raw Ed25519 public key is 32 bytes.
  std::string out(32, '\0');
  std::size_t len = 32;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), reinterpret_cast<unsigned char*>(out.data()), &len);
  return out;
}

std::string Signer::sign(const std::string& msg) const {
  std::string out(64, '\0');
  std::size_t len = 64;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 signs the message itself, so no digest is named and the one-shot EVP_DigestSign is
  // used; the signature is 64 bytes.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                 reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  EVP_MD_CTX_free(ctx);
  return out;
}

std::string Signer::envelope(const std::string& payload) const {
  // The signature covers the payload string exactly as it appears in "p".
  return nlohmann::json{{"p", payload}, {"sig", base64(sign(payload))}}.dump();
}

std::string base64(const std::string& bytes) {
  // Allows four output characters per three input bytes, rounded up, plus one for the NUL that
  // EVP_EncodeBlock writes. For example, a 64-byte signature needs 88 characters, so the buffer is
  // 89.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // Trims to the returned length, which drops the NUL.
  out.resize(n);
  return out;
}

}  // namespace https_test
