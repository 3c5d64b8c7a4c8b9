#include "app/integration/update_checker.h"

#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"

namespace avrine {

UpdateChecker::UpdateChecker(std::function<bool()> enabled_, Defaults& defaults,
                             std::function<void(const UpdateInfo&)> onNewVersion_)
    : enabled(std::move(enabled_)), onNewVersion(std::move(onNewVersion_)), defaults_(defaults) {}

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

void UpdateChecker::start() { Logger::app().debug("update check: no update server in this build"); }

void UpdateChecker::check(bool) { message.set(L10n::tr("Update checks are not available in this build.")); }

void UpdateChecker::downloadAndInstall(bool) { check(true); }

}  // namespace avrine
