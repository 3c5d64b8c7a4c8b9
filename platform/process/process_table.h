#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace avrine {

// What the system says about running processes.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The process's command name; none when there is no such process.
  virtual std::optional<std::string> commandName(int pid) = 0;
};

// /proc/<pid>/comm.
std::unique_ptr<ProcessTable> makeLinuxProcessTable();

// This process's own executable; empty when the system does not say.
std::filesystem::path currentExecutable();

}  // namespace avrine
