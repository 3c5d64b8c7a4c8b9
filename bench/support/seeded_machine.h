#pragma once

// The simulated machine with a seeded month of history that the window and panel benchmarks open their
// views on, in a folder of the benchmark's own that `removeSeededFolder` takes away at the end.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/shots/simulated_machine.h"
#include "bench/support/offscreen_app.h"

namespace avrine::bench {

inline const Date kSeededNow = Date::fromUnix(1773152400.0);  // Tue 10 Mar 2026, 15:20 in Berlin
inline constexpr int kSeededDays = 30;

inline const std::filesystem::path& seededFolder(const char* name) {
  static const auto path =
      std::filesystem::temp_directory_path() / ("avrine-" + std::string(name) + "-" + std::to_string(::getpid()));
  return path;
}

// The machines made so far: seededMachineOfDays's by their number of days, seededMachine's under -1. Ended
// by removeSeededFolder only, never among the program's statics at exit.
inline std::map<int, std::unique_ptr<SimulatedMachine>>& seededMachines() {
  static auto* machines = new std::map<int, std::unique_ptr<SimulatedMachine>>;
  return *machines;
}

// One machine per process, made on the first call (with `live` as that call asks).
inline SimulatedMachine& seededMachine(const char* name, SimulatedMachine::Live live = {}) {
  offscreenApp(name);
  auto& m = seededMachines()[-1];
  if (!m) m = std::make_unique<SimulatedMachine>(kSeededNow, kSeededDays, seededFolder(name), live);
  return *m;
}

// One machine per process and number of days, each in a folder of its own under the benchmark's: a
// benchmark that compares a shorter history with the month opens both.
inline SimulatedMachine& seededMachineOfDays(const char* name, int days) {
  offscreenApp(name);
  auto& m = seededMachines()[days];
  if (!m)
    m = std::make_unique<SimulatedMachine>(kSeededNow, days, seededFolder(name) / ("days-" + std::to_string(days)));
  return *m;
}

// Ends the machines (each finishes what its stores were asked, a view's last reload included, then stops
// their threads) and removes their folder. Before `main` returns: a store's thread still at work while the
// program's statics go would use what is gone.
inline void removeSeededFolder(const char* name) {
  for (auto& made : seededMachines()) {
    made.second->settle();
    made.second.reset();
  }
  seededMachines().clear();
  std::filesystem::remove_all(seededFolder(name));
}

}  // namespace avrine::bench
