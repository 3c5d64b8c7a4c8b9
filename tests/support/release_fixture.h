#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace avrine::test {

// One entry of a tarball made by a test, hostile ones included.
struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo, device };
  TarEntry(std::string n, Kind k = Kind::file, std::string c = {}, std::string t = {}, int m = 0644)
      : name(std::move(n)), kind(k), content(std::move(c)), target(std::move(t)), mode(m) {}
  std::string name;
  Kind kind = Kind::file;
  std::string content;  // a file's bytes
  std::string target;   // a link's target
  int mode = 0644;
};

// The entries as a gzip-compressed tarball, exactly as given (no name is cleaned up).
std::string makeTarball(const std::vector<TarEntry>& entries);

// The installed tree of a release: bin/avrine and share/avrine/release.json with `identifier` and `version`.
std::vector<TarEntry> releaseTree(const std::string& identifier, const std::string& version);

// A fresh Ed25519 key pair made for one test.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string publicKeyBase64() const;
  std::string sign(std::string_view data) const;  // the 64-byte signature

 private:
  void* key_;
};

}  // namespace avrine::test
