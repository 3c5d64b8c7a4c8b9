#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/widgets/widget_host.h"

namespace avrine {

// How the app reaches the running widget host (avrine-widgets): a message over the host's per-user
// socket (platform/instance), one line each. "reload" rebuilds every timeline, "reload KIND" those of
// one kind, "placements" makes the host read the placed widgets again after `avrine-widgets --add`.
namespace WidgetReload {

// $XDG_RUNTIME_DIR/avrine/widgets.sock, else /tmp/avrine-<uid>/widgets.sock: beside the app's own.
std::filesystem::path socketPath();

inline constexpr const char* kReload = "reload";
inline constexpr const char* kPlacements = "placements";

std::string reloadMessage(const std::optional<std::string>& kind);

struct Message {
  enum class Type { reload, placements };
  Type type = Type::reload;
  std::optional<std::string> kind;  // reload: none for every timeline
  bool operator==(const Message&) const = default;
};
// None for anything else, and for a kind that is not a widget kind's name (letters and digits, 1 to 64).
std::optional<Message> parse(const std::string& line);

}  // namespace WidgetReload

}  // namespace avrine
