#include "app/integration/update_checker.h"

#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"

namespace avrine {

UpdateChecker::UpdateChecker(std::function<bool()> enabled_, Defaults& defaults,
                             std::function<void(const UpdateInfo&)> onNewVersion_)
    : enabled(std::move(enabled_)), onNewVersion(std::move(onNewVersion_)), defaults_(defaults) {}

void UpdateChecker::start() { Logger::app().debug("update check: no update server in this build"); }

void UpdateChecker::check(bool) { message.set(L10n::tr("Update checks are not available in this build.")); }

void UpdateChecker::downloadAndInstall(bool) { check(true); }

}  // namespace avrine
