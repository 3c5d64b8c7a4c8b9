/*
 * Turns requests into the arguments a given server can handle, and server signals into user
 * responses. Two maps carry the state: one leads from our identifier to the server's id, the other
 * from that id to the request and the keys offered with it. shown() fills both after a successful
 * post; withdraw() and closed() empty them, while actionInvoked() only marks the entry as
 * answered.
 */
#include <algorithm>

#include "platform/notify/freedesktop_notification_center.h"

namespace avrine {

// Names not handled here are ignored, and an empty list leaves both flags false.
ServerCapabilities ServerCapabilities::from(const std::vector<std::string>& names) {
  ServerCapabilities c;
  for (const auto& name : names) {
    if (name == "actions") c.actions = true;
    if (name == "body-markup") c.bodyMarkup = true;
  }
  return c;
}

namespace {

// One pass over the input, so the ampersand of an inserted entity is not escaped a second time.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

NotifyArguments notifyArguments(const NotificationRequest& request, const std::vector<NotificationAction>& actions,
                                const ServerCapabilities& capabilities) {
  NotifyArguments a;
  if (capabilities.actions) {
    // Has to be offered explicitly: actionInvoked() rejects keys that were not, and clicks on the
    // notification itself would be lost.
    a.actions.emplace_back("default", "");
    for (const auto& action : actions) a.actions.emplace_back(action.identifier, action.title);
  }
  // Escaped only for a server that reads markup; another would show the entities literally.
  a.body = capabilities.bodyMarkup ? escapeMarkup(request.body) : request.body;
  if (!request.threadIdentifier.empty()) a.categoryHint = "x-avrine." + request.threadIdentifier;
  if (request.critical) {
    a.urgency = 2;
    a.expireTimeout = 0;
  }
  return a;
}

std::uint32_t FreedesktopResponses::serverId(const std::string& identifier) const {
  auto it = ids_.find(identifier);
  return it == ids_.end() ? 0 : it->second;
}

void FreedesktopResponses::shown(std::uint32_t id, const NotificationRequest& request,
                                 std::vector<std::string> offered) {
  // A server may hand out a new id for a replacement; the old one is gone either way.
  if (auto old = ids_.find(request.identifier); old != ids_.end() && old->second != id) shown_.erase(old->second);
  // If "a" was shown as 7 and the server now answers 9, entry 7 is gone and "a" leads to 9. The
  // fresh record starts unanswered, so a repost can be answered again even under the same id.
  ids_[request.identifier] = id;
  shown_[id] = Shown{request, std::move(offered), false};
}

std::optional<std::uint32_t> FreedesktopResponses::withdraw(const std::string& identifier) {
  auto it = ids_.find(identifier);
  if (it == ids_.end()) return std::nullopt;
  const std::uint32_t id = it->second;
  ids_.erase(it);
  shown_.erase(id);
  return id;
}

NotificationResponse FreedesktopResponses::responseFor(const Shown& shown, std::string action) const {
  return NotificationResponse{std::move(action), shown.request.identifier, shown.request.category,
                              shown.request.userInfo};
}

std::optional<NotificationResponse> FreedesktopResponses::actionInvoked(std::uint32_t id, const std::string& key) {
  auto it = shown_.find(id);
  if (it == shown_.end() || it->second.answered) return std::nullopt;
  const auto& offered = it->second.offered;
  if (std::find(offered.begin(), offered.end(), key) == offered.end()) return std::nullopt;
  // The first answer wins. The entry stays so that closed() can tell the close that follows from a
  // dismissal.
  it->second.answered = true;
  return responseFor(it->second, key == "default" ? kDefaultActionIdentifier : key);
}

std::optional<NotificationResponse> FreedesktopResponses::closed(std::uint32_t id, std::uint32_t reason) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return std::nullopt;
  // Moved out before the erase because the response is built from it. The entry goes whatever the
  // reason, so an expired notification is forgotten too.
  Shown shown = std::move(it->second);
  shown_.erase(it);
  if (auto i = ids_.find(shown.request.identifier); i != ids_.end() && i->second == id) ids_.erase(i);
  // Servers close a notification after an action was chosen too; that close is no second answer.
  if (shown.answered || reason != kClosedByUser) return std::nullopt;
  return responseFor(shown, kDismissActionIdentifier);
}

}  // namespace avrine
