#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "app/integration/update_info.h"
#include "platform/defaults/defaults.h"
#include "shared/core/observable.h"

namespace avrine {

// Set by the installer just before it ends the app to start the new version; the quit decision then
// asks nothing.
inline std::atomic<bool> installerQuitting{false};

// Checks the update server for a newer version. This build has no update server: checking only says
// so in `message`. Main thread only.
class UpdateChecker {
 public:
  UpdateChecker(std::function<bool()> enabled, Defaults& defaults, std::function<void(const UpdateInfo&)> onNewVersion);
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  std::function<bool()> enabled;
  std::function<bool()> autoInstall = [] { return false; };
  std::function<void(const UpdateInfo&)> onNewVersion;

  Observable<std::optional<UpdateInfo>> available;
  Observable<std::optional<std::string>> message;
  Observable<bool> checking{false};  // while a check runs

  // The running version, from the build; "0" when the build names none.
  static std::string currentVersion();
  // The host of the update server, from the build; empty when the build has none.
  static std::string updateHost();

  void start();
  void check(bool userInitiated);
  void downloadAndInstall(bool automatic);

 private:
  Defaults& defaults_;
};

}  // namespace avrine
