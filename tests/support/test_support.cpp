/*
 * Helpers that give a test its files and environment: temporary folders, paths to fixtures and
 * executables, whole-file reading and writing, and scoped environment variables. The two scoped
 * classes undo their work in their destructors, so a test that fails or throws still cleans up.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "avrine_source_dir.h"

namespace avrine::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, and that string then holds
  // the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture(const std::string& relative) {
  const char* env = std::getenv("AVRINE_TEST_FIXTURES");
  std::filesystem::path base = env ? env : AVRINE_SOURCE_DIR "/tests/fixtures";
  return base / relative;
}

std::filesystem::path binaryDir() {
  // ctest sets it; a test binary run by hand falls back to the build folder it was built in.
  const char* env = std::getenv("AVRINE_BINARY_DIR");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : AVRINE_DEFAULT_BINARY_DIR;
}

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

namespace {

void putVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const Values& values) {
  for (const auto& [name, value] : values) {
    const char* was = std::getenv(name.c_str());
    // The old value is copied before the change, as setenv may invalidate the pointer getenv
    // returned.
    saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    putVariable(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  // Undone in reverse, so a name listed twice ends with its original value, not with the first one
  // set here.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) putVariable(it->first, it->second);
}

}  // namespace avrine::test
