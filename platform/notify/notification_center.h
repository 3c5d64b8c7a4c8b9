#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// User notifications: categories with their action buttons, permission, posting, withdrawing, and the
// user's responses. Every call is made on the main thread and every callback arrives there.
namespace avrine {

struct NotificationAction {
  std::string identifier;
  std::string title;
  bool foreground = false;   // choosing it brings the app forward
  bool destructive = false;  // it ends something (shown as such where the server can)
  bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
  std::string identifier;
  std::vector<NotificationAction> actions;
  bool operator==(const NotificationCategory&) const = default;
};

using NotificationUserInfo = std::map<std::string, std::string>;

struct NotificationRequest {
  std::string identifier;  // a later request with the same identifier replaces this one
  std::string title;
  std::string body;
  std::string category;
  NotificationUserInfo userInfo;
  bool sound = true;             // the default sound
  std::string threadIdentifier;  // notifications of one thread are grouped together
  bool critical = false;         // it stays until the user dismisses it
  bool operator==(const NotificationRequest&) const = default;
};

// What the user answered to a notification.
struct NotificationResponse {
  std::string actionIdentifier;  // an action's identifier, kDefaultActionIdentifier or kDismissActionIdentifier
  std::string notificationIdentifier;
  std::string categoryIdentifier;
  NotificationUserInfo userInfo;
  bool operator==(const NotificationResponse&) const = default;
};

// The user clicked the notification itself.
inline constexpr const char* kDefaultActionIdentifier = "default";
// The user closed the notification without choosing anything.
inline constexpr const char* kDismissActionIdentifier = "dismiss";

enum class NotificationAuthorization { notDetermined, denied, authorized, provisional };

// How a notification is shown while the app is the active one.
struct PresentationOptions {
  bool sound = false;
  bool list = false;
  bool banner = false;
  bool operator==(const PresentationOptions&) const = default;
};

class NotificationCenter {
 public:
  struct Delegate {
    // `completion` must be called once the response has been handled.
    std::function<void(const NotificationResponse&, std::function<void()> completion)> didReceive;
    std::function<PresentationOptions(const NotificationRequest&)> willPresent;
  };
  using Completion = std::function<void(std::optional<std::string> error)>;

  virtual ~NotificationCenter() = default;

  virtual void setDelegate(Delegate delegate) = 0;
  // Replaces every registered category.
  virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
  // The registered categories, answered later.
  virtual void getCategories(std::function<void(std::vector<NotificationCategory>)> done) = 0;
  virtual NotificationAuthorization authorizationStatus() = 0;
  // Asks for alerts and sounds; `done` hears whether they were granted.
  virtual void requestAuthorization(std::function<void(bool granted)> done) = 0;
  // `done` (optional) hears the failure if posting failed.
  virtual void add(NotificationRequest request, Completion done) = 0;
  virtual void removeDelivered(const std::vector<std::string>& identifiers) = 0;
};

}  // namespace avrine
