#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace avrine::test {

// An HTTPS server on the loopback interface for one test, with a certificate for "localhost" made on
// the spot: a client trusts it only by being given `caFile()`. It serves fixed answers, one connection
// at a time, and can cut a body short or stall in the middle of one.
class HttpsTestServer {
 public:
  enum class Mode {
    whole,
    truncated,  // promises the whole body, sends half of it and hangs up
    stalled,    // sends the headers and half of the body, then nothing until the client gives up
  };
  struct Answer {
    long status = 200;
    std::string body;
    Mode mode = Mode::whole;
  };

  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // What `path` ("/a.tar.gz") answers; anything else answers 404.
  void serve(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;
  const std::filesystem::path& caFile() const { return caFile_; }
  // How many requests for `path` came.
  int requests(const std::string& path) const;

 private:
  struct Tls;
  void run();
  void handle(int client);

  TempDir folder_;
  std::filesystem::path caFile_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int wake_ = -1;
  int port_ = 0;
  mutable std::mutex m_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace avrine::test
