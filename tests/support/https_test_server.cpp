/*
 * Answers HTTPS requests on a background thread with responses set in advance. The constructor
 * makes a certificate, writes it out for clients to trust, binds a loopback port and only then
 * starts the thread. That thread waits in `run()` and passes one connection at a time to
 * `handle()`, which shares the answer and count maps with the caller's thread under `m_`. The
 * event descriptor `wake_` ends both the accept loop and a stalled answer, so the destructor can
 * join.
 */
#include "tests/support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace avrine::test {

namespace {

// A key and a self-signed certificate for "localhost" and 127.0.0.1, valid for a day.
void makeCertificate(EVP_PKEY*& key, X509*& cert) {
  key = EVP_EC_gen("P-256");
  cert = X509_new();
  if (!key || !cert) throw std::runtime_error("test server: no key");
  // The field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    // `X509_add_ext` stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("test server: cannot sign");
}

// Empty data counts as sent without reaching `SSL_write`, whose result for zero bytes is
// undefined.
bool sendAll(SSL* ssl, const std::string& data) {
  return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

}  // namespace

struct HttpsTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpsTestServer::HttpsTestServer() : caFile_(folder_ / "ca.pem"), tls_(std::make_unique<Tls>()) {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  makeCertificate(key, cert);
  if (FILE* f = std::fopen(caFile_.c_str(), "w")) {
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(tls_->ctx, cert);
  SSL_CTX_use_PrivateKey(tls_->ctx, key);
  // The context holds its own references to both, so ours are dropped here.
  X509_free(cert);
  EVP_PKEY_free(key);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero at `bind`, so the kernel picks a free one and `getsockname` reads it
  // back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server: cannot listen");
  port_ = ntohs(address.sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because `run()` uses the context and both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

HttpsTestServer::~HttpsTestServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  // The descriptors are closed only after the join, since the thread polls them until it returns.
  thread_.join();
  ::close(listener_);
  ::close(wake_);
}

void HttpsTestServer::serve(const std::string& path, Answer answer) {
  std::lock_guard l(m_);
  answers_[path] = std::move(answer);
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

int HttpsTestServer::requests(const std::string& path) const {
  std::lock_guard l(m_);
  const auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

void HttpsTestServer::run() {
  for (;;) {
    pollfd p[2] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // The event is never read, so it stays readable: after ending a stalled answer it also stops
    // this loop.
    if (p[0].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

void HttpsTestServer::handle(int client) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, client);
  std::string request;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // With no space found, `npos + 1` wraps to 0, which the next check rejects. "GET /a.tar.gz
  // HTTP/1.1" gives start 4 and end 13.
  const std::size_t start = request.find(' ') + 1, end = request.find(' ', start);
  if (start > 0 && end != std::string::npos) {
    const std::string path = request.substr(start, end - start);
    Answer answer{404, "not here", Mode::whole};
    {
      // The answer is copied under the lock and sent without it, so a stalled client doesn't block
      // `serve()` or `requests()`. Unknown paths are counted too.
      std::lock_guard l(m_);
      ++requests_[path];
      if (const auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    // The length is that of the full body in every mode, which lets the client notice a short one.
    const std::string head =
        "HTTP/1.1 " + std::to_string(answer.status) +
        " Answer\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(answer.body.size()) +
        "\r\nConnection: close\r\n\r\n";
    const std::size_t half = answer.body.size() / 2;
    if (sendAll(ssl, head)) {
      if (answer.mode == Mode::whole) {
        if (sendAll(ssl, answer.body)) SSL_shutdown(ssl);
      } else {
        sendAll(ssl, answer.body.substr(0, half));
        // Stalled: nothing more until the client hangs up or the test ends.
        if (answer.mode == Mode::stalled) {
          pollfd p[2] = {{wake_, POLLIN, 0}, {client, POLLIN, 0}};
          ::poll(p, 2, -1);
        }
      }
    }
  }
  // This leaves the socket open; `run()` closes it.
  SSL_free(ssl);
}

}  // namespace avrine::test
