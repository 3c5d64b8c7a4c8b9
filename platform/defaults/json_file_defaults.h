#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "platform/defaults/defaults.h"

namespace avrine {

// One defaults domain kept in one JSON file, shared with every other process of the user that opens
// the same domain (the app and the widget host share the app-group domain).
//
// The file is a JSON object: Booleans, integers, doubles (written with a fraction so they read back as
// doubles), texts and arrays of texts as themselves; data as {"$data": "<base64>"}; a double that JSON
// cannot hold (NaN, infinities) as {"$double": "nan" | "inf" | "-inf"}. Entries of any other shape are
// kept in the file but read as absent.
//
// Reads come from memory; the file is read again only when another process has replaced it (a stat per
// read tells). Changes take effect in memory at once and reach the file on a writer thread of the
// store's own: the changes made meanwhile are written together, each time under an exclusive lock on
// "<file>.lock" by reading the file again (unless the stat says it is still the one this process last
// read or wrote), writing the whole object to a temporary file and renaming it into place, so
// concurrent writers lose nothing and a crash mid-write leaves the previous file. Only a
// domain that holds the user's choices syncs the file and its folder to the disk. flush() and the
// destructor wait until every change made before them is written.
//
// Only a regular file is read, opened without blocking; anything else at the path (a FIFO, a device)
// reads as unreadable and is left where it is. A file that is not a JSON object, or is larger than
// kMaxFileSize, is moved aside as "<file>.corrupt-<UTC time>" and the domain starts empty.
class JsonFileDefaults final : public Defaults {
 public:
  struct Options {
    // Sync every write to the disk: for a domain whose loss of the last seconds would lose a choice of
    // the user's. Not for what the app writes anew at every sample.
    bool syncToDisk = true;
    // How long the writer waits after a change for more changes to write with it.
    std::chrono::milliseconds coalesce{50};
  };

  static constexpr std::size_t kMaxFileSize = 4 << 20;

  explicit JsonFileDefaults(std::filesystem::path file) : JsonFileDefaults(std::move(file), Options{}) {}
  JsonFileDefaults(std::filesystem::path file, Options options);
  ~JsonFileDefaults() override;  // flushes
  JsonFileDefaults(const JsonFileDefaults&) = delete;
  JsonFileDefaults& operator=(const JsonFileDefaults&) = delete;

  std::optional<DefaultsValue> value(const std::string& key) const override;
  void set(const std::string& key, DefaultsValue value) override;
  void remove(const std::string& key) override;

  // Blocks until every change made before the call has been written to the file (or its write failed,
  // which is logged).
  void flush();

  const std::filesystem::path& path() const { return file_; }

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const Stamp& o) const;
  };
  static Stamp stampOf(const struct stat& st);
  // Changes by key: the encoded value, or none for a removal.
  using Changes = std::map<std::string, std::optional<nlohmann::json>>;

  // Brings the cached object up to date with the file. Called with m_ held.
  void refreshLocked() const;
  // Reads the file while its lock is held, moving an invalid one aside.
  nlohmann::json readForUpdateLocked(const nlohmann::json& fallback) const;
  // The changes not yet in the file, laid over `object`. Called with m_ held.
  void overlayLocked(nlohmann::json& object) const;
  void change(const std::string& key, std::optional<nlohmann::json> value);
  void writeLoop();
  // Writes `changes` into the file; the object written and the file's stamp, or none when it failed.
  std::optional<std::pair<nlohmann::json, std::optional<Stamp>>> write(const Changes& changes);

  const std::filesystem::path file_;
  const Options options_;
  mutable std::mutex m_;
  mutable nlohmann::json cache_ = nlohmann::json::object();
  mutable std::optional<Stamp> stamp_;  // of the file the cache was read from; none when it was missing
  // What the file stamped `stamp_` holds (the cache without the changes made since), when this process
  // read or wrote it whole: a write that finds the file so stamped takes this instead of reading it.
  mutable std::optional<nlohmann::json> fileObject_;
  mutable bool loaded_ = false;
  Changes pending_;            // made, not yet taken by the writer
  Changes writing_;            // taken by the writer, not yet in the file
  std::uint64_t made_ = 0;     // changes made so far
  std::uint64_t written_ = 0;  // changes whose write has ended
  int flushing_ = 0;           // callers waiting in flush(): the writer does not wait for more
  bool stopping_ = false;
  std::condition_variable wake_;
  std::condition_variable writtenCv_;
  std::thread writer_;  // started by the first change
};

// The folder of the user's defaults files: $XDG_CONFIG_HOME/avrine, else ~/.config/avrine.
std::filesystem::path userDefaultsFolder();

// The file of a domain in `folder`.
std::filesystem::path defaultsFile(const std::string& domain,
                                   const std::filesystem::path& folder = userDefaultsFolder());

// The app's standard defaults (its settings and state) and the app-group defaults shared with the widget
// plug-in, each in its own file in `folder`. The app-group domain holds only what the app writes anew
// (the widget snapshot, mirrors of settings), so it is not synced to the disk at every write.
std::unique_ptr<JsonFileDefaults> makeStandardDefaults(const std::filesystem::path& folder = userDefaultsFolder());
std::unique_ptr<JsonFileDefaults> makeAppGroupDefaults(const std::filesystem::path& folder = userDefaultsFolder());

}  // namespace avrine
