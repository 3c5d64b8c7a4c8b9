#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace avrine {

// The simulated machine's state, shared between processes: the simulated SMC's writable keys (written by
// the helper daemon) and the simulated battery's own state (written by the app), so that a helper's
// write reaches the app's battery and a restarted app continues where it was.
//
// One JSON object in one file:
//   "smc":     { "<key>": "<lowercase hex bytes>", ... }   e.g. "CHTE": "01000000", "CHIE": "08"
//   "battery": { ... }                                      owned by the simulated battery
// Every change is a read-modify-write under an exclusive lock on "<file>.lock", written to "<file>.tmp"
// and renamed into place, so readers never see half a file and concurrent writers lose nothing.
//
// The folder belongs to a user, and the root helper works in it too, so nothing in it is trusted: every
// file is opened relative to the folder without following links and without blocking, only regular files
// of the folder's user are read (at most maxFileSize bytes, nested at most maxDepth levels), the temporary
// file is created anew, and the lock is waited for at most lockPatience. What the helper creates there it
// gives to that user. A file that fails these checks reads as missing and is replaced by the next change.
//
// The parsed object is kept (shared by copies) and read again only when the file's identity (inode,
// size, change times) differs from the one it was parsed from or written as; while it is the same, a
// read costs one stat of the path.
class SimStateFile {
 public:
  static constexpr std::size_t maxFileSize = 1 << 20;
  // The state nests three levels; room for more, far from what would cost anything.
  static constexpr std::size_t maxDepth = 16;
  static constexpr double lockPatience = 2;

  // `owner`: the user whose folder this is; none: the user this process runs as.
  explicit SimStateFile(std::filesystem::path path, std::optional<uid_t> owner = std::nullopt);

  // $AVRINE_SIM_STATE when set, else $XDG_RUNTIME_DIR/avrine-sim/state.json, else /tmp/avrine-sim-<uid>/state.json.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return path_; }
  uid_t owner() const { return owner_; }

  // The whole object; an empty object when the file is missing, refused or not valid JSON.
  nlohmann::json read() const;
  // Changes the object in place under the lock. Returns false when the file could not be written (the
  // folder refused or not creatable, the lock not had in time, a write failing). An edit that leaves the
  // object as the file holds it writes nothing.
  bool update(const std::function<void(nlohmann::json&)>& edit);
  // Closes the version of the file the last change replaced. A change keeps it open until this call (or
  // the next change), so that whoever waits for the change need not wait for its release: the last
  // close of a replaced file frees it, which can wait on the file system's journal.
  void releaseReplaced();

  // One entry of the "smc" section; empty when absent or not a text.
  std::string smcValue(const std::string& key) const;

  // Convenience views of the "smc" section.
  bool chargeInhibited() const;  // CHTE holds 01000000, or CH0B or CH0C holds 02
  bool adapterOff() const;       // CHIE holds 08

  static bool chargeInhibited(const nlohmann::json& state);
  static bool adapterOff(const nlohmann::json& state);

 private:
  // Calls `at` with the object as the file holds it now.
  void look(const std::function<void(const nlohmann::json&)>& at) const;
  struct Cache;
  std::filesystem::path path_;
  uid_t owner_;
  std::shared_ptr<Cache> cache_;
};

}  // namespace avrine
