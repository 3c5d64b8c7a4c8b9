#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/integration/update_info.h"
#include "platform/defaults/defaults.h"
#include "platform/net/http_client.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"

namespace avrine {

class Clock;

// Set by the installer just before it ends the app to start the new version; the quit decision then
// asks nothing.
inline std::atomic<bool> installerQuitting{false};

// Finds out whether the update server offers a newer version: once a day (the first time 20 s after
// start) and when the user asks. A manifest that does not look right is rejected; a failed fetch is
// retried hourly, at most three times in a row. A new version is announced once per version, or, when
// the user has chosen automatic installation, installed by a background check. Main thread only.
class UpdateChecker {
 public:
  static constexpr const char* kNotifiedVersionKey = "update.notifiedVersion";
  static constexpr double kCheckInterval = 86400;
  static constexpr double kCheckTolerance = 3600;
  static constexpr double kFirstCheckDelay = 20;
  static constexpr double kRetryDelay = 3600;
  static constexpr int kMaxRetries = 3;
  static constexpr double kManifestTimeout = 20;

  struct Services {
    RunLoop* main = nullptr;
    const Clock* clock = nullptr;
    // None: every fetch fails (a build without network access).
    HttpClient* http = nullptr;
    // The running kernel's version, for the manifest's minimum system version.
    std::function<std::string()> systemVersion;
  };

  UpdateChecker(std::function<bool()> enabled, Defaults& defaults, std::function<void(const UpdateInfo&)> onNewVersion,
                Services services);
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  std::function<bool()> enabled;
  std::function<bool()> autoInstall = [] { return false; };
  std::function<void(const UpdateInfo&)> onNewVersion;
  // Runs the download and install (set by the composition root once it exists).
  std::function<void(bool automatic)> install;

  Observable<std::optional<UpdateInfo>> available;
  Observable<bool> downloading{false};
  Observable<std::optional<Date>> lastChecked;
  Observable<std::optional<std::string>> message;
  Observable<bool> checking{false};  // while a check runs

  // The running version, from the build; "0" when the build names none.
  static std::string currentVersion();
  // The host of the update server, from the build; empty when the build has none.
  static std::string updateHost();

  // The manifest's address on the update server.
  static std::string manifestURL();

  // Whether `a` is newer than `b`: dotted numbers compared from the left, a missing or unreadable piece
  // counting as 0 (1.10 is newer than 1.9; 1.2 equals 1.2.0; 2.0b1 reads as 2.0).
  static bool isNewer(const std::string& a, const std::string& b);

  // Arms the daily check and the first one.
  void start();
  void check(bool userInitiated);
  void downloadAndInstall(bool automatic);

  int retries() const { return retries_; }
  bool retryPending() const { return retry_.isActive(); }

 private:
  void fetched(bool userInitiated, HttpResponse response);
  void failed(bool userInitiated, const std::string& why);
  void announce(const UpdateInfo& info);

  Defaults& defaults_;
  Services services_;
  Timer timer_;
  Timer firstCheck_;
  Timer retry_;
  int retries_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
