#include "app/alerts/drain_notifier.h"

#include "app/integration/update_info.h"
#include "app/sensors/accessory_service.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"

namespace avrine {

void to_json(nlohmann::json& j, const DrainAlertState& s) {
  j = nlohmann::json::object();
  json::put(j, "snoozedUntil", s.snoozedUntil);
}

void from_json(const nlohmann::json& j, DrainAlertState& s) {
  s.snoozedUntil = json::optional<Date>(j, "snoozedUntil");
}

DrainNotifier::DrainNotifier(Services services, std::function<DrainCheckInterval()> interval_,
                             std::function<InstantAlertSwitches()> switches_, std::function<bool()> canTurnOnLowPower_)
    : interval(std::move(interval_)),
      switches(std::move(switches_)),
      canTurnOnLowPower(std::move(canTurnOnLowPower_)),
      services_(services) {
  if (auto text = services_.defaults->string(DrainAlertState::kDefaultsKey))
    if (auto stored = json::decode<DrainAlertState>(*text)) state_ = *stored;
}

DrainNotifier::~DrainNotifier() { *self_ = nullptr; }

void DrainNotifier::start() {
  if (started_) return;
  started_ = true;
  Logger::app().debug("notifications: started");
}

void DrainNotifier::evaluateInstantAlerts(const Estimate&, const Reading&, const SystemLoad&, Date) {}

void DrainNotifier::checkWeeklySummary(bool, std::optional<double>, Date) {}

void DrainNotifier::checkServiceAlerts(bool, const BatteryHealth&) {}

void DrainNotifier::post(std::string id, std::string title, std::string body, std::string category,
                         NotificationUserInfo userInfo) {
  NotificationRequest request{std::move(id),       std::move(title),    std::move(body),
                              std::move(category), std::move(userInfo), true};
  std::weak_ptr<DrainNotifier*> weak = self_;
  services_.mainLoop->post([weak, request = std::move(request)]() mutable {
    if (auto self = weak.lock(); self && *self) (*self)->postNow(std::move(request));
  });
}

void DrainNotifier::postNow(NotificationRequest request) {
  auto& center = *services_.center;
  switch (center.authorizationStatus()) {
    case NotificationAuthorization::notDetermined: {
      std::weak_ptr<DrainNotifier*> weak = self_;
      center.requestAuthorization([weak, request = std::move(request)](bool granted) mutable {
        if (!granted) return;
        if (auto self = weak.lock(); self && *self) (*self)->add(std::move(request));
      });
      return;
    }
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional: add(std::move(request)); return;
    case NotificationAuthorization::denied: return;
  }
}

void DrainNotifier::add(NotificationRequest request) {
  services_.center->add(std::move(request), [](std::optional<std::string> error) {
    if (error) Logger::app().error("notification: " + *error);
  });
}

void DrainNotifier::postAccessoryLow(const std::string& title, const std::string& body,
                                     const AccessoryBattery& accessory) {
  post("accessory-" + accessory.id, title, body, "info");
}

void DrainNotifier::postUpdateReady(const UpdateInfo& update) {
  post("update-" + update.version, L10n::tr("Avrine update available"),
       L10n::tr("Version %@ is ready to install.", {update.version}), "update");
}

void DrainNotifier::saveState() { services_.defaults->setString(DrainAlertState::kDefaultsKey, json::encode(state_)); }

}  // namespace avrine
