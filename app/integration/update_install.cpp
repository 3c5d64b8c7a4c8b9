// The download and install of the update on offer (the other half of UpdateChecker).
#include <algorithm>
#include <cctype>

#include "app/integration/update_checker.h"
#include "platform/crypto/signature.h"
#include "shared/core/logger.h"
#include "shared/core/serial_executor.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The error_code overload does not throw, so clean-up on a failure path cannot hide the failure
// being reported. A file that is already gone counts as done.
void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// Version 1.4.2 gives Avrine-1.4.2.tar.gz in the downloads folder. The version goes into the name
// as it stands, so it must not contain a slash.
std::filesystem::path UpdateChecker::downloadPath(const std::string& version) const {
  return services_.downloads / ("Avrine-" + version + ".tar.gz");
}

void UpdateChecker::downloadAndInstall(bool automatic) {
  if (!available.value()) {
    // The user asked to install what the server may offer: find out first.
    installAfterCheck_ = true;
    check(true);
    return;
  }
  // One run at a time: a second one for the same version would write to the same partial file.
  if (downloading.value()) return;
  // A copy, because the run goes on in callbacks and `available` may change meanwhile. Each
  // callback captures its own copy in turn.
  const UpdateInfo info = *available.value();
  if (!info.sha256) return;
  // Set before the first check that can fail, so every later exit has to go through endRun() or
  // the success branch of installed(), or no new run could start.
  downloading.set(true);
  progress.set(std::nullopt);
  message.set(L10n::tr("Downloading Avrine %@…", {info.version}));
  if (!services_.http || services_.downloads.empty()) return downloadFailed("no network access in this build");

  std::error_code ec;
  std::filesystem::create_directories(services_.downloads, ec);
  if (ec) return downloadFailed(services_.downloads.string() + ": " + ec.message());
  // Beside its final place, so that moving it there is a rename.
  const auto partial = services_.downloads / ("." + downloadPath(info.version).filename().string() + ".part");
  HttpRequest request;
  request.url = info.url;
  request.toFile = partial;
  // The installer's own limit on archives, so a file larger than it allows is not fetched in full
  // first.
  request.maxBytes = services_.installer.maxArchiveBytes;
  request.connectTimeout = kDownloadConnectTimeout;
  request.stallTimeout = services_.stallTimeout;
  request.totalTimeout = kDownloadTimeout;
  // The callbacks hold a bare `this`, which may be destroyed before they run. They lock this token
  // and check that it is still true before they touch a member.
  std::weak_ptr<bool> alive = alive_;
  RunLoop* main = services_.main;
  auto shown = std::make_shared<std::atomic<int>>(-1);
  request.onProgress = [alive, main, shown, this](std::uint64_t received, std::uint64_t total) {
    if (!main || total == 0) return;
    // 5,000,000 of 20,000,000 bytes give 25, shown as 0.25. The cap covers a server that sends
    // more than it announced. An unknown total of 0 has already returned, which also avoids
    // dividing by zero.
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / total));
    // Only whole percents reach the main thread.
    if (shown->exchange(percent) == percent) return;
    main->post([alive, percent, this] {
      // A percent still queued when the run ends would bring back the progress that endRun()
      // cleared, hence the check of `downloading`.
      if (auto a = alive.lock(); a && *a && downloading.value()) progress.set(percent / 100.0);
    });
  };
  services_.http->get(std::move(request), [this, alive, info, automatic, partial](HttpResponse response) {
    if (auto a = alive.lock(); a && *a) downloaded(info, automatic, partial, std::move(response));
  });
}

void UpdateChecker::downloaded(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial,
                               HttpResponse response) {
  if (response.error) {
    removeQuietly(partial);
    return downloadFailed(*response.error);
  }
  if (response.status != 200) {
    removeQuietly(partial);
    return downloadFailed(L10n::tr("the server answered %@", {std::to_string(response.status)}));
  }
  // A download of unknown size reported no percent at all, so the bar is filled here.
  progress.set(1.0);
  std::weak_ptr<bool> alive = alive_;
  // Hashing a large archive would block the main thread. The worker uses only captured copies;
  // `this` is touched again only in the posted step.
  worker_->submit([this, alive, info, automatic, partial, main = services_.main] {
    std::string error;
    auto digest = crypto::sha256Hex(partial, &error);
    main->post([this, alive, info, automatic, partial, digest = std::move(digest), error] {
      if (auto a = alive.lock(); a && *a) hashed(info, automatic, partial, digest, error);
    });
  });
}

void UpdateChecker::hashed(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial,
                           const std::optional<std::string>& digest, const std::string& error) {
  if (!digest) {
    removeQuietly(partial);
    return downloadFailed(error);
  }
  // The computed digest is compared with a lowercased copy, since the manifest may spell its
  // hexadecimal digits in capitals.
  if (*digest != lowerCase(info.sha256.value_or(""))) {
    removeQuietly(partial);
    Logger::app().error("update: the download of " + info.version + " does not match its checksum");
    message.set(L10n::tr("The download didn’t match its checksum, so Avrine deleted it. Try again later."));
    // Not downloadFailed(), which would replace the checksum message with its own.
    return endRun();
  }
  // The detached signature; a server without one gives none, which the installer refuses.
  HttpRequest request;
  request.url = info.url + ".sig";
  request.maxBytes = kMaxSignatureBytes;
  request.totalTimeout = kManifestTimeout;
  std::weak_ptr<bool> alive = alive_;
  services_.http->get(std::move(request), [this, alive, info, automatic, partial](HttpResponse response) {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (response.error) {
      removeQuietly(partial);
      return downloadFailed(*response.error);
    }
    // A transport error ends the run above, but an answer such as 404 goes on to the install step
    // with an empty signature.
    signatureFetched(info, automatic, partial, response.status == 200 ? response.body : std::string());
  });
}

void UpdateChecker::signatureFetched(const UpdateInfo& info, bool automatic, const std::filesystem::path& partial,
                                     const std::string& signature) {
  const auto archive = downloadPath(info.version);
  // An earlier run that ended in notWritable leaves its archive under this same name.
  removeQuietly(archive);
  std::error_code ec;
  std::filesystem::rename(partial, archive, ec);
  if (ec) {
    removeQuietly(partial);
    return downloadFailed(ec.message());
  }
  message.set(L10n::tr("Installing Avrine %@…", {info.version}));
  std::weak_ptr<bool> alive = alive_;
  worker_->submit([this, alive, info, automatic, archive, signature, main = services_.main,
                   prefix = services_.installPrefix, settings = services_.installer] {
    std::optional<AppInstaller::Failure> failure;
    std::string error;
    // No exception may leave the worker's task. Both handlers fill `error`, which installed()
    // reads as success when empty; only AppInstaller::Error also tells the kind of failure.
    try {
      AppInstaller::install(archive, signature, info.version, prefix, settings);
    } catch (const AppInstaller::Error& e) {
      failure = e.failure;
      error = e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    main->post([this, alive, info, automatic, archive, failure, error] {
      if (auto a = alive.lock(); a && *a) installed(info, automatic, archive, failure, error);
    });
  });
}

void UpdateChecker::installed(const UpdateInfo& info, bool automatic, const std::filesystem::path& archive,
                              std::optional<AppInstaller::Failure> failure, const std::string& error) {
  if (error.empty()) {
    removeQuietly(archive);
    Logger::app().info("update: installed " + info.version + ", relaunching");
    downloading.set(false);
    progress.set(std::nullopt);
    if (services_.relaunch) services_.relaunch(services_.installPrefix);
    return;
  }
  Logger::app().error("update: install failed: " + error);
  // An empty `failure` compares unequal, so an exception of another type counts as not notWritable
  // and its archive is deleted.
  const bool notWritable = failure == AppInstaller::Failure::notWritable;
  // Only a release that could not be put in place stays for the user to install by hand.
  if (!notWritable) removeQuietly(archive);
  // A run the user did not start shows no install error: the message is cleared and the update is
  // announced instead. The log has the reason.
  if (automatic) {
    message.set(std::nullopt);
    announce(info);
  } else if (notWritable) {
    if (services_.reveal) services_.reveal(services_.downloads);
    message.set(
        L10n::tr("Avrine can’t replace itself in %@. Unpack %@ from your Downloads folder where you keep "
                 "Avrine, then open it again.",
                 {services_.installPrefix.string(), archive.filename().string()}));
  } else if (failure) {
    message.set(L10n::tr("The update didn’t pass Avrine’s checks, so Avrine deleted it. Try again later."));
  } else {
    message.set(L10n::tr("Couldn’t install the update: %@", {error}));
  }
  endRun();
}

// Does not delete the partial file: callers that may have one remove it first.
void UpdateChecker::downloadFailed(const std::string& why) {
  Logger::app().error("update: download failed: " + why);
  message.set(L10n::tr("Couldn’t download the update: %@", {why}));
  endRun();
}

// Leaves `message` alone, so the reason for a failure stays visible after the progress is gone.
void UpdateChecker::endRun() {
  downloading.set(false);
  progress.set(std::nullopt);
}

}  // namespace avrine
