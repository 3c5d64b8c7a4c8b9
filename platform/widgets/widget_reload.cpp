/*
 * Builds and reads the one-line messages for the widget host. reloadMessage() puts the kind in
 * unchecked; parse() is where its length and characters are tested.
 */
#include "platform/widgets/widget_reload.h"

#include <algorithm>
#include <cctype>

#include "platform/instance/instance_socket.h"

namespace avrine {
namespace WidgetReload {

std::filesystem::path socketPath() { return InstanceSocket::defaultPath().parent_path() / "widgets.sock"; }

std::string reloadMessage(const std::optional<std::string>& kind) {
  return kind ? std::string(kReload) + " " + *kind : std::string(kReload);
}

std::optional<Message> parse(const std::string& line) {
  if (line == kPlacements) return Message{Message::Type::placements, std::nullopt};
  if (line == kReload) return Message{Message::Type::reload, std::nullopt};
  const std::string prefix = std::string(kReload) + " ";
  // Searching backwards from position 0 is a test for the prefix. "reloadX" fails it, while
  // "reload " passes and is refused below for its empty kind.
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string kind = line.substr(prefix.size());
  // The lambda takes unsigned char because isalnum is undefined for negative values.
  const bool valid = !kind.empty() && kind.size() <= 64 &&
                     std::all_of(kind.begin(), kind.end(), [](unsigned char c) { return std::isalnum(c); });
  if (!valid) return std::nullopt;
  return Message{Message::Type::reload, kind};
}

}  // namespace WidgetReload

}  // namespace avrine
