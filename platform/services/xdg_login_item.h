#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/services/service.h"
#include "shared/core/run_loop.h"

namespace avrine {

// The app's login item as a freedesktop autostart entry: $XDG_CONFIG_HOME/autostart/<app id>.desktop
// (~/.config when XDG_CONFIG_HOME is unset or not absolute) whose Exec is the installed app. The
// entry counts as enabled while the file exists and does not say Hidden=true. Nothing needs approval.
class XdgLoginItem final : public Service {
 public:
  XdgLoginItem(std::string appId, std::filesystem::path executable, RunLoop& loop);

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  void unregisterService(ServiceCompletion completion) override;
  void openApprovalSettings() override {}

  // Where the entry lives, read from the environment at each call; none without a usable
  // XDG_CONFIG_HOME or HOME.
  std::optional<std::filesystem::path> entryPath() const;

 private:
  std::string appId_;
  std::filesystem::path executable_;
  RunLoop& loop_;
};

// The Exec value that starts `program` with no arguments, quoted and escaped as desktop entries
// require; none when the path cannot be written there (relative, or holding control characters).
std::optional<std::string> desktopExecValue(const std::filesystem::path& program);

// True when the [Desktop Entry] group of `content` says Hidden=true.
bool desktopEntryHidden(const std::string& content);

}  // namespace avrine
