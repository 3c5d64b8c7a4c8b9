#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/notification_center.h"
#include "shared/core/run_loop.h"

namespace avrine {

// Notifications kept in memory: records every post and removal, and lets a test play the user
// (grant or deny permission, answer a notification) and inject a failure to post.
class SimNotificationCenter final : public NotificationCenter {
 public:
  explicit SimNotificationCenter(RunLoop& loop);
  ~SimNotificationCenter() override;

  void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
  void setCategories(std::vector<NotificationCategory> categories) override {
    categories_ = std::move(categories);
    ++categoryWrites_;
  }
  void getCategories(std::function<void(std::vector<NotificationCategory>)> done) override;
  NotificationAuthorization authorizationStatus() override { return authorization_; }
  void requestAuthorization(std::function<void(bool granted)> done) override;
  void add(NotificationRequest request, Completion done) override;
  void removeDelivered(const std::vector<std::string>& identifiers) override;

  // The user's side.
  void setAuthorization(NotificationAuthorization a) { authorization_ = a; }
  // What a permission request turns notDetermined into.
  void answerRequestsWith(bool grant) { grant_ = grant; }
  void failNextPost(std::string error) { failure_ = std::move(error); }
  // Delivers a response to the delegate as the user's click would; false without a delegate.
  bool respond(NotificationResponse response);
  PresentationOptions present(const NotificationRequest& request) const;

  const std::vector<NotificationRequest>& posted() const { return posted_; }
  // The identifiers of the notifications still shown, in the order first posted.
  std::vector<std::string> delivered() const;
  const std::vector<std::string>& removed() const { return removed_; }
  const std::vector<NotificationCategory>& categories() const { return categories_; }
  int authorizationRequests() const { return requests_; }
  // How often the whole set of categories was replaced.
  int categoryWrites() const { return categoryWrites_; }
  bool hasDelegate() const { return static_cast<bool>(delegate_.didReceive); }

 private:
  RunLoop& loop_;
  Delegate delegate_;
  std::vector<NotificationCategory> categories_;
  NotificationAuthorization authorization_ = NotificationAuthorization::authorized;
  bool grant_ = true;
  std::optional<std::string> failure_;
  std::vector<NotificationRequest> posted_;
  std::vector<std::string> delivered_;
  std::vector<std::string> removed_;
  int requests_ = 0;
  int categoryWrites_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
