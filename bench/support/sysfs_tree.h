#pragma once

// A copy of a real sysfs tree of the fixtures (tests/fixtures/sysfs/...) in a folder of its own under the
// benchmark files' folder: the battery a benchmark reads as the app reads a laptop's, with nothing written
// back at each read (a simulated battery writes its state file at every sample).

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace avrine::bench {

// With `uevent`, each supply also gets the list of its attributes that the kernel keeps in its uevent file.
class SysfsTreeCopy {
 public:
  SysfsTreeCopy(const std::filesystem::path& fixtures, const char* tree, bool uevent) {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() /
            ("avrine-bench-sysfs-" + std::to_string(::getpid()) + "-" + tree + (uevent ? "-uevent" : ""));
    fs::remove_all(path_);
    fs::copy(fixtures / "sysfs" / tree, path_, fs::copy_options::recursive);
    if (!uevent) return;
    for (const auto& supply : fs::directory_iterator(path_ / "class/power_supply")) {
      if (!supply.is_directory()) continue;
      std::string list = "POWER_SUPPLY_NAME=" + supply.path().filename().string() + "\n";
      for (const auto& attribute : fs::directory_iterator(supply.path())) {
        std::string name = attribute.path().filename().string();
        std::ifstream in(attribute.path());
        std::stringstream content;
        content << in.rdbuf();
        std::string text = content.str();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        list += "POWER_SUPPLY_" + name + "=" + text + "\n";
      }
      std::ofstream(supply.path() / "uevent") << list;
    }
  }
  ~SysfsTreeCopy() { std::filesystem::remove_all(path_); }
  SysfsTreeCopy(const SysfsTreeCopy&) = delete;
  SysfsTreeCopy& operator=(const SysfsTreeCopy&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace avrine::bench
