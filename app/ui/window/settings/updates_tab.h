#pragma once

#include <optional>
#include <string>

namespace avrine::SettingsView {

// What the Updates tab decides.

struct UpdatesState {
  bool autoInstallEnabled = true;
  std::string checkButton;
  bool checkEnabled = true;
  std::optional<std::string> message;  // shown only while no update is available
  bool operator==(const UpdatesState&) const = default;
};
UpdatesState updates(bool autoCheck, bool checking, bool available, const std::optional<std::string>& message);
std::string versionLabel(const std::string& version);
std::string updateHostCaption(const std::string& host);

}  // namespace avrine::SettingsView
