/*
 * Plays a notification service in memory: posts and removals are recorded in vectors, and
 * completions are posted to the run loop so that callers see them arrive later, while respond()
 * and present() call the delegate directly.
 */
#include "platform/notify/sim_notification_center.h"

#include <algorithm>

namespace avrine {

SimNotificationCenter::SimNotificationCenter(RunLoop& loop) : loop_(loop) {}

SimNotificationCenter::~SimNotificationCenter() { *alive_ = false; }

// Only notDetermined is changed by asking; a decision already made stands. The result is fixed
// now, so a later setAuthorization() does not alter the answer on its way.
void SimNotificationCenter::requestAuthorization(std::function<void(bool granted)> done) {
  ++requests_;
  if (authorization_ == NotificationAuthorization::notDetermined)
    authorization_ = grant_ ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
  const bool granted = authorization_ == NotificationAuthorization::authorized ||
                       authorization_ == NotificationAuthorization::provisional;
  // Answered later, as the system answers after asking the user.
  loop_.post([alive = alive_, done = std::move(done), granted] {
    if (*alive && done) done(granted);
  });
}

void SimNotificationCenter::getCategories(std::function<void(std::vector<NotificationCategory>)> done) {
  loop_.post([alive = alive_, done = std::move(done), categories = categories_] {
    if (*alive && done) done(categories);
  });
}

void SimNotificationCenter::add(NotificationRequest request, Completion done) {
  // Taking the injected failure also clears it, so exactly one post fails, and that one leaves no
  // trace in posted_ or delivered_.
  std::optional<std::string> error = std::exchange(failure_, std::nullopt);
  if (!error) {
    // Posting a, b, a leaves a, b in delivered_ but three entries in posted_. The search must
    // precede the move of the request.
    if (std::find(delivered_.begin(), delivered_.end(), request.identifier) == delivered_.end())
      delivered_.push_back(request.identifier);
    posted_.push_back(std::move(request));
  }
  loop_.post([alive = alive_, done = std::move(done), error] {
    if (*alive && done) done(error);
  });
}

void SimNotificationCenter::removeDelivered(const std::vector<std::string>& identifiers) {
  for (const auto& id : identifiers) {
    // Recorded even when nothing is shown under the identifier, so removed_ lists what was asked
    // for.
    removed_.push_back(id);
    delivered_.erase(std::remove(delivered_.begin(), delivered_.end(), id), delivered_.end());
  }
}

bool SimNotificationCenter::respond(NotificationResponse response) {
  if (!delegate_.didReceive) return false;
  delegate_.didReceive(response, [] {});
  return true;
}

// Without a handler everything is off: no sound, list or banner.
PresentationOptions SimNotificationCenter::present(const NotificationRequest& request) const {
  return delegate_.willPresent ? delegate_.willPresent(request) : PresentationOptions{};
}

std::vector<std::string> SimNotificationCenter::delivered() const { return delivered_; }

}  // namespace avrine
