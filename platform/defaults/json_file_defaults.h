#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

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
// Every change re-reads the file under an exclusive lock on "<file>.lock", writes the whole object to a
// temporary file, syncs it and renames it into place, so concurrent writers lose nothing and a crash
// mid-write leaves the previous file. Reads see other processes' changes. A file that is not a JSON
// object is moved aside as "<file>.corrupt-<UTC time>" and the domain starts empty.
class JsonFileDefaults final : public Defaults {
 public:
  explicit JsonFileDefaults(std::filesystem::path file);

  std::optional<DefaultsValue> value(const std::string& key) const override;
  void set(const std::string& key, DefaultsValue value) override;
  void remove(const std::string& key) override;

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

  // Brings the cached object up to date with the file. Called with m_ held.
  void refreshLocked() const;
  // Reads the file while its lock is held, moving an invalid one aside.
  nlohmann::json readForUpdateLocked() const;
  void update(const std::string& key, const std::optional<DefaultsValue>& value);

  std::filesystem::path file_;
  mutable std::mutex m_;
  mutable nlohmann::json cache_ = nlohmann::json::object();
  mutable std::optional<Stamp> stamp_;  // of the file the cache was read from; none when it was missing
  mutable bool loaded_ = false;
};

// The folder of the user's defaults files: $XDG_CONFIG_HOME/avrine, else ~/.config/avrine.
std::filesystem::path userDefaultsFolder();

// The file of a domain in `folder`.
std::filesystem::path defaultsFile(const std::string& domain,
                                   const std::filesystem::path& folder = userDefaultsFolder());

// The app's standard defaults (its settings and state) and the app-group defaults shared with the widget
// plug-in, each in its own file in `folder`.
std::unique_ptr<JsonFileDefaults> makeStandardDefaults(const std::filesystem::path& folder = userDefaultsFolder());
std::unique_ptr<JsonFileDefaults> makeAppGroupDefaults(const std::filesystem::path& folder = userDefaultsFolder());

}  // namespace avrine
