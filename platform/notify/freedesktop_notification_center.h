#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/notify/notification_center.h"
#include "shared/core/run_loop.h"

namespace avrine {

// What the notification server said it can do (GetCapabilities).
struct ServerCapabilities {
  bool actions = false;     // shows action buttons and reports a click
  bool bodyMarkup = false;  // reads the body as markup

  static ServerCapabilities from(const std::vector<std::string>& names);
  bool operator==(const ServerCapabilities&) const = default;
};

// The arguments of one Notify call that depend on the request and the server.
struct NotifyArguments {
  std::vector<std::pair<std::string, std::string>> actions;  // key, title; "default" is a click on it
  std::string body;
  std::string categoryHint;  // the request's thread, as a vendor category ("x-avrine.drain")
  std::uint8_t urgency = 1;  // 1 normal, 2 critical
  std::int32_t expireTimeout = -1;  // milliseconds; -1 the server's default, 0 never


  bool operator==(const NotifyArguments&) const = default;
};

// A server without actions gets a plain notification; one that reads markup gets the body escaped, so
// that text from outside (an event's title) is shown as written and never as markup or a link. A
// critical request is of critical urgency and never expires; every other one is of normal urgency.
NotifyArguments notifyArguments(const NotificationRequest& request, const std::vector<NotificationAction>& actions,
                                const ServerCapabilities& capabilities);

// The bookkeeping between our notification identifiers and the ids a freedesktop notification server
// hands out, and what the server's signals mean as responses. Main thread only.
class FreedesktopResponses {
 public:
  // The server's id of the notification shown under `identifier` (0, "new", when none): a repost
  // replaces it in place.
  std::uint32_t serverId(const std::string& identifier) const;
  // The server showed `request` under `id`, offering the action keys `offered` ("default" among them
  // when a click counts).
  void shown(std::uint32_t id, const NotificationRequest& request, std::vector<std::string> offered);
  // The app withdrew the notification; later signals about it are no answer of the user.
  std::optional<std::uint32_t> withdraw(const std::string& identifier);

  // ActionInvoked: the user chose the action `key` ("default" for the notification itself). Only a key
  // that was offered with that notification counts; what the response carries is our own record of it.
  std::optional<NotificationResponse> actionInvoked(std::uint32_t id, const std::string& key);
  // NotificationClosed: only reason 2, closed by the user without an action, is a dismissal.
  std::optional<NotificationResponse> closed(std::uint32_t id, std::uint32_t reason);

  static constexpr std::uint32_t kClosedByUser = 2;

 private:
  struct Shown {
    NotificationRequest request;
    std::vector<std::string> offered;
    bool answered = false;
  };
  NotificationResponse responseFor(const Shown& shown, std::string action) const;

  std::map<std::uint32_t, Shown> shown_;
  std::map<std::string, std::uint32_t> ids_;
};

// org.freedesktop.Notifications on the user's session bus. A worker thread owns the bus connection;
// posts are queued to it and the server's ActionInvoked and NotificationClosed signals come back to
// the main thread as responses, accepted only from the server that showed our notifications. The
// notification protocol has no permission step: the status is always authorized. Without a session bus or a
// notification server every post fails with a message. Every notification carries the app's icon and
// desktop entry, both named `desktopEntry`, and its urgency.
std::unique_ptr<NotificationCenter> makeFreedesktopNotificationCenter(RunLoop& main, std::string appName,
                                                                      std::string desktopEntry);

}  // namespace avrine
