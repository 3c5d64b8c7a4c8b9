#pragma once

#include <filesystem>
#include <string>

namespace avrine::test {

// A fresh folder under the system's temporary folder, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// tests/fixtures/<relative>.
std::filesystem::path fixture(const std::string& relative);
// The build folder (where the project's executables are).
std::filesystem::path binaryDir();

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace avrine::test
