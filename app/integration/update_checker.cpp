/*
 * Fetches the update manifest, compares its version with the running one and decides whether to
 * offer, announce or install it. The timers and the user both come in through check(); its answer
 * goes to fetched(), or to failed() when the fetch or the decoding fails, and both end in
 * finishCheck(), which clears the checking flag. Until then another check() returns at once, so a
 * path that skipped finishCheck() would block later checks. Results leave through the observables
 * and onNewVersion.
 */
#include "app/integration/update_checker.h"

#include <charconv>

#include "shared/core/clock.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/core/serial_executor.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

// A piece that does not read as a whole number ("0b1", "4-beta", one beyond the 64-bit range) counts as 0.
std::optional<std::int64_t> pieceValue(std::string_view piece) {
  std::int64_t value = 0;
  const char* last = piece.data() + piece.size();
  const auto [ptr, ec] = std::from_chars(piece.data(), last, value);
  // from_chars stops at the first character it can't use: "4-beta" yields 4 with ptr short of the
  // end, so it is refused. It does accept a minus sign, hence the test for negatives.
  if (ec != std::errc() || ptr != last || value < 0) return std::nullopt;
  return value;
}

// Empty pieces are skipped, not counted as 0, so "1..4-beta" gives {1, 0}: the gap adds nothing
// and the unreadable piece becomes 0.
std::vector<std::int64_t> pieces(const std::string& version) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  while (start <= version.size()) {
    std::size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    if (end > start) out.push_back(pieceValue(std::string_view(version).substr(start, end - start)).value_or(0));
    start = end + 1;
  }
  return out;
}

}  // namespace

UpdateChecker::UpdateChecker(std::function<bool()> enabled_, Defaults& defaults,
                             std::function<void(const UpdateInfo&)> onNewVersion_, Services services)
    : enabled(std::move(enabled_)),
      onNewVersion(std::move(onNewVersion_)),
      defaults_(defaults),
      services_(std::move(services)),
      worker_(std::make_unique<SerialExecutor>()) {}

// Cleared before the members go, so a reply that has already locked the flag still reads false and
// leaves the checker alone.
UpdateChecker::~UpdateChecker() { *alive_ = false; }

std::string UpdateChecker::currentVersion() {
#ifdef AVRINE_VERSION
  const std::string v = AVRINE_VERSION;
  return v.empty() ? "0" : v;
#else
  return "0";
#endif
}

std::string UpdateChecker::updateHost() {
#ifdef AVRINE_UPDATE_HOST
  return AVRINE_UPDATE_HOST;
#else
  return {};
#endif
}

std::string UpdateChecker::publicKey() {
#ifdef AVRINE_UPDATE_PUBLIC_KEY
  return AVRINE_UPDATE_PUBLIC_KEY;
#else
  return {};
#endif
}

std::string UpdateChecker::manifestURL() { return "https://" + updateHost() + "/downloads/avrine.json"; }

bool UpdateChecker::readsAsNumber(std::string_view piece) { return pieceValue(piece).has_value(); }

bool UpdateChecker::isNewer(const std::string& a, const std::string& b) {
  const auto x = pieces(a), y = pieces(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

// Both timers ask enabled() when they fire, so a changed setting counts without arming them again.
void UpdateChecker::start() {
  if (!services_.main) return;
  timer_ = services_.main->repeating(kCheckInterval, kCheckTolerance, [this] {
    if (enabled && enabled()) check(false);
  });
  firstCheck_ = services_.main->delay(kFirstCheckDelay, [this] {
    if (enabled && enabled()) check(false);
  });
}

void UpdateChecker::check(bool userInitiated) {
  if (checking.value()) return;
  checking.set(true);
  if (!services_.http) {
    failed(userInitiated, "no network access in this build");
    return;
  }
  HttpRequest request;
  request.url = manifestURL();
  request.headers = {"User-Agent: Avrine", "Cache-Control: no-cache"};
  request.totalTimeout = kManifestTimeout;
  request.maxBytes = 64 * 1024;
  std::weak_ptr<bool> alive = alive_;
  services_.http->get(std::move(request), [this, alive, userInitiated](HttpResponse response) {
    if (auto a = alive.lock(); a && *a) fetched(userInitiated, std::move(response));
  });
}

void UpdateChecker::fetched(bool userInitiated, HttpResponse response) {
  if (response.error) return failed(userInitiated, *response.error);
  if (response.status != 200) return failed(userInitiated, "the server answered " + std::to_string(response.status));
  std::string why;
  const auto info = json::decode<UpdateInfo>(response.body, &why);
  if (!info) return failed(userInitiated, "the manifest does not read: " + why);

  // A manifest that decodes ends the run of failures, even if validate() then rejects it: a
  // rejection schedules no retry and leaves `available` as it was.
  if (services_.clock) lastChecked.set(services_.clock->now());
  retry_.cancel();
  retries_ = 0;

  if (std::string wrong; !info->validate(updateHost(), &wrong)) {
    if (userInitiated)
      message.set(L10n::tr("The update information on %@ doesn’t look right. Try again later.", {updateHost()}));
    Logger::app().error("update check: manifest rejected: " + wrong);
    finishCheck();
    return;
  }
  // With "0" as the system version, a manifest that asks for a minimum such as 6.1 counts as
  // unsupported.
  const std::string system = services_.systemVersion ? services_.systemVersion() : "0";
  if (isNewer(info->version, currentVersion()) && info->isSupportedSystem(system) && !canInstall()) {
    // Nothing could pass the signature check: no download is offered that could only end in failure.
    available.set(std::nullopt);
    message.set(L10n::tr("Avrine %@ is available, but this build can’t install updates.", {info->version}));
    Logger::app().notice("update check: " + info->version + " is available; this build names no key to check it with");
  } else if (isNewer(info->version, currentVersion()) && info->isSupportedSystem(system)) {
    available.set(*info);
    if (message.value()) message.set(std::nullopt);
    // A check the user asked for announces the version even when automatic installation is on;
    // only a background check goes straight to the install.
    if (!(autoInstall && autoInstall()) || userInitiated) {
      announce(*info);
    } else if (services_.main) {
      std::weak_ptr<bool> alive = alive_;
      services_.main->post([this, alive] {
        if (auto a = alive.lock(); a && *a) downloadAndInstall(true);
      });
    }
  } else {
    available.set(std::nullopt);
    if (userInitiated) message.set(L10n::tr("Avrine %@ is the latest version.", {currentVersion()}));
  }
  finishCheck();
}

void UpdateChecker::failed(bool userInitiated, const std::string& why) {
  if (userInitiated)
    message.set(L10n::tr("Couldn’t reach %@ to check for updates. Avrine tries again later.", {updateHost()}));
  // Cancels only the pending retry: the one running now (if this is it) has already fired.
  retry_.cancel();
  // After three failed retries the count stays at 3 and no more are scheduled until a manifest
  // decodes; a failure of the daily check in between adds none.
  if (retries_ < kMaxRetries && services_.main) {
    ++retries_;
    retry_ = services_.main->delay(kRetryDelay, [this] {
      if (enabled && enabled()) check(false);
    });
  }
  // Offline, or the server is away: the next check tries again, nothing for the user to do.
  Logger::app().notice("update check: " + why);
  finishCheck();
}

void UpdateChecker::announce(const UpdateInfo& info) {
  // Compares the exact text and remembers only the last version announced, so "1.2" and "1.2.0"
  // are announced separately.
  if (defaults_.string(kNotifiedVersionKey) == info.version) return;
  defaults_.setString(kNotifiedVersionKey, info.version);
  if (onNewVersion) onNewVersion(info);
}

void UpdateChecker::finishCheck() {
  checking.set(false);
  if (!installAfterCheck_) return;
  // Cleared first, so one request starts at most one install. After a failed check `available` may
  // still hold an earlier offer, and that one is then installed.
  installAfterCheck_ = false;
  if (available.value()) downloadAndInstall(false);
}

}  // namespace avrine
