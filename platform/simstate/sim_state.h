#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

namespace avrine {

// The simulated machine's state, shared between processes: the simulated SMC's writable keys (written by
// the helper daemon) and the simulated battery's own state (written by the app), so that a helper's
// write reaches the app's battery and a restarted app continues where it was.
//
// One JSON object in one file:
//   "smc":     { "<key>": "<lowercase hex bytes>", ... }   e.g. "CHTE": "01000000", "CHIE": "08"
//   "battery": { ... }                                      owned by the simulated battery
// Every change is a read-modify-write under an exclusive lock, written to a temporary file and renamed
// into place, so readers never see half a file and concurrent writers lose nothing.
class SimStateFile {
 public:
  explicit SimStateFile(std::filesystem::path path);

  // $AVRINE_SIM_STATE when set, else $XDG_RUNTIME_DIR/avrine-sim/state.json, else /tmp/avrine-sim-<uid>/state.json.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return path_; }

  // The whole object; an empty object when the file is missing or not valid JSON.
  nlohmann::json read() const;
  // Changes the object in place under the lock. Returns false when the file could not be written.
  bool update(const std::function<void(nlohmann::json&)>& edit);

  // Convenience views of the "smc" section.
  bool chargeInhibited() const;  // CHTE holds 01000000, or CH0B or CH0C holds 02
  bool adapterOff() const;       // CHIE holds 08

  static bool chargeInhibited(const nlohmann::json& state);
  static bool adapterOff(const nlohmann::json& state);

 private:
  std::filesystem::path path_;
};

}  // namespace avrine
