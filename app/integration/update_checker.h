#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/integration/app_installer.h"
#include "app/integration/update_info.h"
#include "platform/defaults/defaults.h"
#include "platform/net/http_client.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"

namespace avrine {

class Clock;
class SerialExecutor;

// Set by the installer just before it ends the app to start the new version; the quit decision then
// asks nothing.
inline std::atomic<bool> installerQuitting{false};

// Finds out whether the update server offers a newer version: once a day (the first time 20 s after
// start) and when the user asks. A manifest that does not look right is rejected; a failed fetch is
// retried hourly, at most three times in a row. A new version is announced once per version, or, when
// the user has chosen automatic installation, installed by a background check. Main thread only.
//
// Threads: fetches answer on the main run loop (the HTTP client's rule), download progress is posted
// there from the transfer's thread, and the hash and the install run on the checker's worker, which
// posts each outcome there; every observable changes on the main thread, never after the checker is gone.
class UpdateChecker {
 public:
  static constexpr const char* kNotifiedVersionKey = "update.notifiedVersion";
  static constexpr double kCheckInterval = 86400;
  static constexpr double kCheckTolerance = 3600;
  static constexpr double kFirstCheckDelay = 20;
  static constexpr double kRetryDelay = 3600;
  static constexpr int kMaxRetries = 3;
  static constexpr double kManifestTimeout = 20;
  // The download: a release is large, a slow line may take long, a server that stops sending is left.
  static constexpr double kDownloadConnectTimeout = 15;
  static constexpr double kDownloadStallTimeout = 30;
  static constexpr double kDownloadTimeout = 3600;
  static constexpr std::uint64_t kMaxSignatureBytes = 4096;

  struct Services {
    RunLoop* main = nullptr;
    const Clock* clock = nullptr;
    // None: every fetch fails (a build without network access).
    HttpClient* http = nullptr;
    // The running kernel's version, for the manifest's minimum system version.
    std::function<std::string()> systemVersion;

    // The download and install.
    std::filesystem::path downloads;      // the user's Downloads folder; none: nothing is downloaded
    std::filesystem::path installPrefix;  // the installed tree the app runs from
    AppInstaller::Settings installer;
    std::function<void(const std::filesystem::path& folder)> reveal;  // shows a folder to the user
    // Starts the installed app once this process has gone, and quits.
    std::function<void(const std::filesystem::path& prefix)> relaunch;
    double stallTimeout = kDownloadStallTimeout;
  };

  UpdateChecker(std::function<bool()> enabled, Defaults& defaults, std::function<void(const UpdateInfo&)> onNewVersion,
                Services services);
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  std::function<bool()> enabled;
  std::function<bool()> autoInstall = [] { return false; };
  std::function<void(const UpdateInfo&)> onNewVersion;

  Observable<std::optional<UpdateInfo>> available;
  Observable<bool> downloading{false};
  // The share of the download received, 0 to 1, while one runs and its size is known.
  Observable<std::optional<double>> progress;
  Observable<std::optional<Date>> lastChecked;
  Observable<std::optional<std::string>> message;
  Observable<bool> checking{false};  // while a check runs

  // The running version, from the build; "0" when the build names none.
  static std::string currentVersion();
  // The host of the update server, from the build; empty when the build has none.
  static std::string updateHost();

  // The manifest's address on the update server.
  static std::string manifestURL();
  // The maker's Ed25519 public key (base64) that releases must be signed with, from the build; empty
  // when the build names none, and then nothing is installed.
  static std::string publicKey();

  // Whether `a` is newer than `b`: dotted numbers compared from the left, a missing or unreadable piece
  // counting as 0 (1.10 is newer than 1.9; 1.2 equals 1.2.0; 2.0b1 reads as 2.0).
  static bool isNewer(const std::string& a, const std::string& b);
  // Whether a piece of a version reads as a number there (digits only, within the 64-bit signed range).
  static bool readsAsNumber(std::string_view piece);

  // Whether this build can install an update: it names the key releases are signed with. A build that
  // does not says so when a check finds a newer version, and offers no download.
  bool canInstall() const { return !services_.installer.publicKey.empty(); }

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
  void finishCheck();

  std::filesystem::path downloadPath(const std::string& version) const;
  void downloaded(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial, HttpResponse response);
  void hashed(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial,
              const std::optional<std::string>& digest, const std::string& error);
  void signatureFetched(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial,
                        const std::string& signature);
  void installed(const UpdateInfo& info, bool automatic, const std::filesystem::path& archive,
                 std::optional<AppInstaller::Failure> failure, const std::string& error);
  void downloadFailed(const std::string& why);
  void endRun();

  Defaults& defaults_;
  Services services_;
  Timer timer_;
  Timer firstCheck_;
  Timer retry_;
  int retries_ = 0;
  bool installAfterCheck_ = false;
  // Hashing and installing, off the main thread; finishes what it holds before the checker goes.
  std::unique_ptr<SerialExecutor> worker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
