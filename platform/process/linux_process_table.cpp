#include <fstream>

#include "platform/process/process_table.h"

namespace avrine {

namespace {

class LinuxProcessTable final : public ProcessTable {
 public:
  std::optional<std::string> commandName(int pid) override {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) return name;
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<ProcessTable> makeLinuxProcessTable() { return std::make_unique<LinuxProcessTable>(); }

std::filesystem::path currentExecutable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace avrine
