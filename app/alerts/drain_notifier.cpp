/*
 * Decides when the battery deserves a notification, and posts it. A check compares new data with
 * remembered state, stores the new state, and defers the rest to the main loop, where history
 * queries may add details before post() hands the text to the notification center. Drain and
 * instant alerts keep their state in memory and in the defaults, from which the constructor
 * restores it. start() must run once to register the categories and begin the periodic drain
 * check. Callbacks carry a weak handle to the notifier, so answers that arrive after its
 * destruction are dropped.
 */
#include "app/alerts/drain_notifier.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/history/history_store.h"
#include "app/integration/update_info.h"
#include "app/sensors/accessory_service.h"
#include "app/texts/alert_texts.h"
#include "app/texts/phrases.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"

namespace avrine {

// Drain state -----------------------------------------------------------------------------------------

void DrainAlertState::forgetOld(Date now) {
  // An entry exactly kMemory old is still kept. Forgetting an entry has the same effect as a
  // finished cooldown, since a missing key counts as cooled.
  std::erase_if(lastFired, [now](const auto& entry) { return now - entry.second > kMemory; });
}

void to_json(nlohmann::json& j, const DrainAlertState& s) {
  j = nlohmann::json::object();
  j["lastFired"] = s.lastFired;
  json::put(j, "snoozedUntil", s.snoozedUntil);
}

void from_json(const nlohmann::json& j, DrainAlertState& s) {
  const auto fired = json::require<nlohmann::json>(j, "lastFired");
  if (!fired.is_object()) throw json::DecodeError("lastFired: expected an object");
  // Emptied first, so that decoding into a state already in use does not mix old keys with the
  // stored ones.
  s.lastFired.clear();
  for (const auto& [key, date] : fired.items()) s.lastFired[key] = json::decodeValue<Date>(date, "lastFired");
  s.snoozedUntil = json::optional<Date>(j, "snoozedUntil");
}

std::string title(DrainCheckInterval interval) {
  switch (interval) {
    case DrainCheckInterval::off: return L10n::tr("Off");
    case DrainCheckInterval::fiveMinutes: return L10n::tr("Every 5 minutes");
    case DrainCheckInterval::fifteenMinutes: return L10n::tr("Every 15 minutes");
  }
  return {};
}

// The key names the cause both in lastFired and in the notification id. decideDrain() and
// ensureQuitCategory() build the same "app:" form by hand, so a change here has to be made there
// too.
std::string drainKey(const DrainAlert::Cause& cause) {
  if (const auto* app = std::get_if<DrainAlert::App>(&cause)) return "app:" + app->name;
  return "overall";
}

// Wraps the store in plain functions, so the checks depend on these six queries and not on the
// store itself. The lambdas hold the store by reference, so it must outlive the returned object.
// Two answers are reduced on the way: battery energy becomes a pair of joules and seconds, and
// daily rows become their count.
AlertHistory AlertHistory::of(HistoryStore& store) {
  AlertHistory h;
  h.appUsageSpan = [&store](Date after, double leadIn, Reply<std::optional<DateInterval>> done) {
    store.appUsageSpan(after, leadIn, std::move(done));
  };
  h.batteryEnergy = [&store](Date from, Date to, double maxGap, Reply<std::pair<double, double>> done) {
    store.batteryEnergy(from, to, maxGap, [done = std::move(done)](BatteryEnergy e) { done({e.joules, e.seconds}); });
  };
  h.topApps = [&store](Date from, Date to, int limit, Reply<std::vector<AppEnergy>> done) {
    store.topApps(from, to, limit, std::move(done));
  };
  h.averageDischargeWatts = [&store](Date since, int minimumCount, Reply<std::optional<double>> done) {
    store.averageDischargeWatts(since, minimumCount, std::move(done));
  };
  h.sessions = [&store](Date since, double minimumDuration, Reply<std::vector<BatterySession>> done) {
    store.sessions(since, minimumDuration, std::move(done));
  };
  h.dailyRows = [&store](Date since, Reply<std::size_t> done) {
    store.daily(since, [done = std::move(done)](std::vector<DailyStat> rows) { done(rows.size()); });
  };
  return h;
}

// Construction and categories ------------------------------------------------------------------------

namespace {

NotificationAction showAppsAction() { return {"show-apps", L10n::tr("Show Apps"), true, false}; }
NotificationAction snoozeAction() { return {"snooze", L10n::tr("Snooze 1 Hour"), false, false}; }
NotificationAction openAction() { return {"open", L10n::tr("Open Avrine"), true, false}; }

std::string lowerCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// lastCheck_ starts at the present time, so the first drain check comes one interval after launch
// and not at the first tick.
DrainNotifier::DrainNotifier(Services services, std::function<DrainCheckInterval()> interval_,
                             std::function<InstantAlertSwitches()> switches_, std::function<bool()> canTurnOnLowPower_)
    : interval(std::move(interval_)),
      switches(std::move(switches_)),
      canTurnOnLowPower(std::move(canTurnOnLowPower_)),
      services_(std::move(services)),
      lastCheck_(services_.clock->now()) {
  // Restoring this state lets a snooze and the cooldowns survive a relaunch. Without stored text,
  // or when it cannot be decoded, the default state stays.
  if (auto text = services_.defaults->string(DrainAlertState::kDefaultsKey))
    if (auto stored = json::decode<DrainAlertState>(*text)) state_ = *stored;
  if (auto text = services_.defaults->string(InstantAlertState::kDefaultsKey))
    if (auto stored = json::decode<InstantAlertState>(*text)) instantState_ = *stored;
  // After a relaunch the first sample is no plug-in or unplug, and a temperature hold starts anew.
  instantState_.wasExternal.reset();
  instantState_.tempAboveSince.reset();
}

// Nulling the shared pointer, and not just releasing it, also covers a callback that has already
// locked the handle. That is why callbacks test both the lock and the pointer inside it.
DrainNotifier::~DrainNotifier() { *self_ = nullptr; }

// The identifiers here are the category strings that callers pass to post(), including "calendar"
// from the calendar watch. Renaming one on a single side would separate the notification from its
// buttons. Categories with a quit button are added at run time by ensureQuitCategory().
std::vector<NotificationCategory> DrainNotifier::fixedCategories() {
  return {
      {"drain", {showAppsAction(), snoozeAction()}},
      {"info", {openAction()}},
      {"summary", {openAction()}},
      {"service", {openAction()}},
      {"low", {{"low-power", L10n::tr("Turn On Power Saver"), false, false}, openAction()}},
      {"calendar", {{"open", L10n::tr("Open Calendar File"), true, false}}},
      {"update", {{"download", L10n::tr("Download & Install"), true, false}}},
  };
}

void DrainNotifier::start() {
  // A second call would register the categories afresh, without the quit categories added since,
  // and start another timer.
  if (started_) return;
  started_ = true;
  services_.center->setCategories(fixedCategories());
  std::weak_ptr<DrainNotifier*> weak = self_;
  timer_ = services_.mainLoop->repeating(kTimerInterval, kTimerTolerance, [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->tick();
  });
}

// Runs the job in a later turn of the main loop, so the caller finishes first. A job whose
// notifier has gone by then is dropped without a word.
void DrainNotifier::later(std::function<void(DrainNotifier&)> job) {
  std::weak_ptr<DrainNotifier*> weak = self_;
  services_.mainLoop->post([weak, job = std::move(job)] {
    if (auto self = weak.lock(); self && *self) job(**self);
  });
}

// Posting --------------------------------------------------------------------------------------------

void DrainNotifier::post(std::string id, std::string title, std::string body, std::string category,
                         NotificationUserInfo userInfo, Posted done, bool critical) {
  // Read before category is moved into the request below. The quit categories differ per app, so
  // they are folded into the one "drain" thread to keep those alerts grouped together.
  std::string thread = category.starts_with(kQuitCategoryPrefix) ? "drain" : category;
  NotificationRequest request{
      std::move(id), std::move(title),  std::move(body), std::move(category), std::move(userInfo),
      true,          std::move(thread), critical};
  std::weak_ptr<DrainNotifier*> weak = self_;
  // The authorization check and the posting wait for the main loop, so done never runs before
  // post() has returned. If the notifier is destroyed in between, done is not called.
  services_.mainLoop->post([weak, request = std::move(request), done = std::move(done)]() mutable {
    if (auto self = weak.lock(); self && *self) (*self)->postNow(std::move(request), std::move(done));
  });
}

// Permission is asked for when the first notification needs it, and the request waits inside the
// callback for the answer. A denial, now or earlier, reaches done as false, which lets callers
// such as postServiceAlert() tell a posted alert from a lost one.
void DrainNotifier::postNow(NotificationRequest request, Posted done) {
  auto& center = *services_.center;
  auto answer = [&done](bool posted) {
    if (done) done(posted);
  };
  switch (center.authorizationStatus()) {
    case NotificationAuthorization::notDetermined: {
      std::weak_ptr<DrainNotifier*> weak = self_;
      center.requestAuthorization([weak, request = std::move(request), done = std::move(done)](bool granted) mutable {
        auto self = weak.lock();
        if (granted && self && *self) {
          (*self)->add(std::move(request), std::move(done));
        } else if (done) {
          // Also reached when permission was granted but the notifier is gone, so the caller still
          // gets an answer.
          done(false);
        }
      });
      return;
    }
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional: add(std::move(request), std::move(done)); return;
    case NotificationAuthorization::denied: answer(false); return;
  }
}

void DrainNotifier::add(NotificationRequest request, Posted done) {
  services_.center->add(std::move(request), [done = std::move(done)](std::optional<std::string> error) {
    if (error) Logger::app().error("notification: " + *error);
    if (done) done(!error);
  });
}

// The quit button carries the app's name in its title, so each app needs a category of its own.
// The list is read, changed and set back as a whole, which keeps the fixed categories in it. done
// receives the id to post with.
void DrainNotifier::ensureQuitCategory(const std::string& app, std::function<void(std::string)> done) {
  const std::string id = kQuitCategoryPrefix + app;
  std::weak_ptr<DrainNotifier*> weak = self_;
  services_.center->getCategories([weak, id, app, done = std::move(done)](std::vector<NotificationCategory> list) {
    auto self = weak.lock();
    if (!self || !*self) return;
    DrainNotifier& n = **self;
    // An app that has its category already goes straight on, and the list is left untouched.
    if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.identifier == id; })) {
      done(id);
      return;
    }
    // A long run would otherwise keep a category for every app that ever drained the battery.
    const Date now = n.services_.clock->now();
    // Categories without the quit prefix are kept. A quit category stays while its app has an
    // entry in lastFired no older than kMemory, found by turning the identifier back into the
    // "app:" key.
    std::erase_if(list, [&](const NotificationCategory& c) {
      if (!c.identifier.starts_with(kQuitCategoryPrefix)) return false;
      auto fired = n.state_.lastFired.find("app:" + c.identifier.substr(std::string_view(kQuitCategoryPrefix).size()));
      return fired == n.state_.lastFired.end() || now - fired->second > DrainAlertState::kMemory;
    });
    list.push_back({id, {{"quit-app", Phrases::quitAppTitle(app), false, true}, showAppsAction(), snoozeAction()}});
    n.services_.center->setCategories(std::move(list));
    // The list is read back just to wait for an answer that follows the change. The alert is sent
    // from that answer, so it does not overtake its own category.
    n.services_.center->getCategories([id, done](const std::vector<NotificationCategory>&) { done(id); });
  });
}

// Fast drain -----------------------------------------------------------------------------------------

void DrainNotifier::tick() {
  const DrainCheckInterval iv = interval ? interval() : DrainCheckInterval::off;
  if (iv == DrainCheckInterval::off) return;
  const Date now = services_.clock->now();
  // A little less than the interval, so that a timer firing a few seconds early still counts.
  const double due = iv == DrainCheckInterval::fiveMinutes ? 270 : 870;
  if (now - lastCheck_ < due) return;
  // Set before the drain state is looked at, so a check that falls due on external power uses up
  // its turn. After unplugging, the next check waits for the rest of the interval.
  lastCheck_ = now;
  if (!services_.estimate || !isDraining(services_.estimate().state)) return;
  later([now, iv](DrainNotifier& n) { n.checkDrain(now, iv); });
}

void DrainNotifier::topApps(const AlertHistory& history, Date from, AlertHistory::Reply<std::vector<AppEnergy>> done) {
  // The open end takes in usage up to the newest record, and the limit is five apps.
  history.topApps(from, Date::distantFuture(), 5, std::move(done));
}

void DrainNotifier::typicalDraw(const AlertHistory& history, Date now,
                                AlertHistory::Reply<std::optional<double>> done) {
  // 604800 seconds are seven days. With fewer than the 30 required values the answer may be empty,
  // and decideDrain() then falls back on a fixed limit.
  history.averageDischargeWatts(now - 604800, 30, std::move(done));
}

// Gathers what decideDrain() needs. The window is 600 seconds for checks every five minutes, so
// neighbouring windows overlap, and 900 for checks every fifteen. The app usage span is asked for
// first because the battery query depends on it.
void DrainNotifier::checkDrain(Date now, DrainCheckInterval iv, std::function<void()> done) {
  const Date windowStart = now - (iv == DrainCheckInterval::fiveMinutes ? 600 : 900);
  std::weak_ptr<DrainNotifier*> weak = self_;
  services_.history.appUsageSpan(
      windowStart, 300, [weak, now, iv, windowStart, done = std::move(done)](std::optional<DateInterval> span) {
        auto self = weak.lock();
        if (!self || !*self) return;
        const AlertHistory& history = (*self)->services_.history;
        // Shared by the three queries below, whose answers may come in any order. Each one stores
        // its part and calls finish, so left goes from 3 to 0 and the last answer triggers the
        // decision. A new query needs a higher starting count.
        struct Gathered {
          std::pair<double, double> battery;
          std::vector<AppEnergy> apps;
          std::optional<double> typical;
          int left = 3;
        };
        auto g = std::make_shared<Gathered>();
        auto finish = [weak, g, now, iv, span, done] {
          if (--g->left > 0) return;
          if (auto s = weak.lock(); s && *s)
            (*s)->decideDrain(now, iv, span, g->battery, std::move(g->apps), g->typical, done);
        };
        // Battery energy is taken over the span that the app figures cover, so an app's watts and
        // the total describe the same time. Without a span the plain window is used.
        history.batteryEnergy(span ? span->start : windowStart, span ? span->end : now, 180,
                              [g, finish](std::pair<double, double> battery) {
                                g->battery = battery;
                                finish();
                              });
        topApps(history, windowStart, [g, finish](std::vector<AppEnergy> apps) {
          g->apps = std::move(apps);
          finish();
        });
        typicalDraw(history, now, [g, finish](std::optional<double> typical) {
          g->typical = typical;
          finish();
        });
      });
}

// Chooses at most one cause, with an app taking precedence over the overall draw. The new state is
// saved before anything is posted, so the cooldown runs from the decision, whether or not the
// notification gets through.
void DrainNotifier::decideDrain(Date now, DrainCheckInterval iv, std::optional<DateInterval> span,
                                std::pair<double, double> battery, std::vector<AppEnergy> apps,
                                std::optional<double> typical, std::function<void()> done) {
  const double intervalSeconds = iv == DrainCheckInterval::fiveMinutes ? 300 : 900;
  const auto [joules, seconds] = battery;
  const double appSeconds = span ? span->end - span->start : seconds;
  const double alertWindow = span ? span->end - span->start : intervalSeconds;

  DrainAlertState work = state_;
  std::optional<DrainAlert::Cause> cause;
  double total = 0;
  const bool snoozed = work.snoozedUntil && *work.snoozedUntil > now;
  // Too short a measurement gives no dependable average. Positive joules keep total above zero,
  // which matters because the app share divides by it.
  if (!snoozed && seconds >= DrainThresholds::minWindow && joules > 0) {
    total = joules / seconds;
    auto cooled = [&](const std::string& key) {
      auto it = work.lastFired.find(key);
      return it == work.lastFired.end() || now - it->second >= DrainThresholds::cooldown;
    };
    bool appPassed = false;
    if (!apps.empty()) {
      const AppEnergy* top = &apps.front();
      for (const auto& app : apps)
        if (app.joules > top->joules) top = &app;
      // With 5400 J over 600 s the app draws 9 W, and against a total of 12000 J over the same
      // time, 20 W, its share is 0.45. The floor of one second prevents a division by zero, and
      // the cap keeps the share at 1 when the app figure exceeds the battery's.
      const double appW = top->joules / std::max(appSeconds, 1.0);
      const double share = std::min(appW / total, 1.0);
      if (appW >= DrainThresholds::appWatts && share >= DrainThresholds::appShare) {
        // Set even if the app is still cooling down. Otherwise the silenced app alert would come
        // back at once as an overall alert about the same drain.
        appPassed = true;
        const std::string key = "app:" + top->app;
        if (cooled(key)) {
          cause = DrainAlert::App{top->app, appW, share};
          work.lastFired[key] = now;
        }
      }
    }
    if (!appPassed) {
      // With a typical draw known, the total must reach both a multiple of it and an absolute
      // minimum, so a very light usual load does not make a modest draw look alarming. Without
      // one, a separate fixed limit decides.
      const bool passes =
          typical ? total >= DrainThresholds::overallFactor * *typical && total >= DrainThresholds::overallWatts
                  : total >= DrainThresholds::overallWattsNoTypical;
      if (passes && cooled("overall")) {
        cause = DrainAlert::Overall{total, typical};
        work.lastFired["overall"] = now;
      }
    }
  }
  // Done on quiet and snoozed passes too, so old app names leave the stored state even if no
  // further alert fires.
  work.forgetOld(now);
  state_ = std::move(work);
  saveState();
  if (cause) {
    postDrainAlert(DrainAlert{*cause, total, alertWindow}, now, std::move(done));
  } else if (done) {
    done();
  }
}

// Builds the text now, but may send it later: the quit category needs answers from the center
// first. The id comes from the cause, so repeated alerts about one app share an id.
void DrainNotifier::postDrainAlert(const DrainAlert& alert, Date now, std::function<void()> done) {
  const Estimate estimate = services_.estimate ? services_.estimate() : Estimate::placeholder();
  const NotificationText text = StatusText::drainAlertNotification(alert, estimate, now);
  const std::string key = drainKey(alert.cause);
  const double total = alert.totalWatts;
  // Everything is captured by value because the lambda can outlive this call and the alert passed
  // in by reference.
  auto send = [weak = std::weak_ptr<DrainNotifier*>(self_), id = "drain-" + key, text, key, total,
               done = std::move(done)](const std::string& category, NotificationUserInfo userInfo) {
    auto self = weak.lock();
    if (!self || !*self) return;
    (*self)->post(id, text.title, text.body, category, std::move(userInfo), [key, total, done](bool) {
      char watts[32];
      std::snprintf(watts, sizeof watts, "%.1f", total);
      Logger::app().info("drain alert: " + key + " " + watts + " W");
      if (done) done();
    });
  };
  const auto* app = std::get_if<DrainAlert::App>(&alert.cause);
  // The quit button is offered if canQuit agrees for this app. The name travels in the user info,
  // which tells the button's handler which app is meant. All other alerts use the fixed "drain"
  // category.
  if (app && services_.canQuit && services_.canQuit(app->name)) {
    ensureQuitCategory(app->name, [send, name = app->name](std::string category) { send(category, {{"app", name}}); });
  } else {
    send("drain", {});
  }
}

void DrainNotifier::saveState() { services_.defaults->setString(DrainAlertState::kDefaultsKey, json::encode(state_)); }

// Instant alerts -------------------------------------------------------------------------------------

void DrainNotifier::evaluateInstantAlerts(const Estimate& estimate, const Reading& reading,
                                          const std::optional<SystemLoad>& load, Date now) {
  const InstantAlertSwitches sw = switches ? switches() : InstantAlertSwitches{};
  const InstantAlertState old = instantState_;
  // The qualified name is needed, as the member function of the same name hides the free one that
  // holds the rules.
  auto outcome = avrine::evaluateInstantAlerts(estimate, reading, load, sw, old, now);
  // Both sides must be known, so the first sample after launch removes nothing. Plugging in
  // withdraws the low battery notice and unplugging the charged one, since neither is true any
  // more. The ids follow the "instant-" pattern of postInstantAlert().
  if (old.wasExternal && outcome.state.wasExternal) {
    if (!*old.wasExternal && *outcome.state.wasExternal) services_.center->removeDelivered({"instant-low"});
    if (*old.wasExternal && !*outcome.state.wasExternal) services_.center->removeDelivered({"instant-charged"});
  }
  instantState_ = std::move(outcome.state);
  saveInstantState(old);
  if (outcome.alert) {
    later([alert = *outcome.alert, now](DrainNotifier& n) { n.postInstantAlert(alert, now); });
    Logger::app().info("instant alert: " + alertKey(*outcome.alert));
  }
}

void DrainNotifier::saveInstantState(const InstantAlertState& old) {
  // Samples come often and mostly change nothing, so the defaults are written when the state
  // differs from the one before.
  if (instantState_ == old) return;
  services_.defaults->setString(InstantAlertState::kDefaultsKey, json::encode(instantState_));
}

// Overheating takes a detour through the history to name the app that used the most energy in the
// last 600 seconds, and is sent from the answer. With no app found it is sent without a name. The
// other alerts go out directly.
void DrainNotifier::postInstantAlert(InstantAlert alert, Date now) {
  auto send = [weak = std::weak_ptr<DrainNotifier*>(self_), now](const InstantAlert& a) {
    auto self = weak.lock();
    if (!self || !*self) return;
    DrainNotifier& n = **self;
    const NotificationText text = StatusText::instantAlertNotification(a, now);
    const bool low = std::holds_alternative<InstantAlert::LowBattery>(a.value) ||
                     std::holds_alternative<InstantAlert::LowPercent>(a.value);
    // Asked at sending time, so the power saver button is left out when it cannot be turned on at
    // that moment.
    const bool offerLowPower = low && n.canTurnOnLowPower && n.canTurnOnLowPower();
    // A battery about to run out and a laptop cutting its speed to cool off wait for the user.
    const bool critical = low || std::holds_alternative<InstantAlert::Overheating>(a.value);
    n.post("instant-" + alertKey(a), text.title, text.body, offerLowPower ? "low" : "info", {}, {}, critical);
  };
  if (std::holds_alternative<InstantAlert::Overheating>(alert.value)) {
    services_.history.topApps(now - 600, Date::distantFuture(), 1, [send, alert](std::vector<AppEnergy> apps) mutable {
      auto& overheating = std::get<InstantAlert::Overheating>(alert.value);
      overheating.topApp = apps.empty() ? std::nullopt : std::optional<std::string>(apps.front().app);
      send(alert);
    });
  } else {
    send(alert);
  }
}

// Weekly summary -------------------------------------------------------------------------------------

void DrainNotifier::checkWeeklySummary(bool enabled, std::optional<double> capacity, Date now) {
  std::optional<Date> sent;
  if (auto stored = services_.defaults->doubleValue(kWeeklySummarySentKey)) sent = Date(*stored);
  if (!enabled) return;
  const cal::Calendar calendar = services_.calendar ? services_.calendar() : cal::Calendar::current();
  const auto slot = weeklySlot_(now, calendar);
  // Nothing happens without a slot, or when the stored time shows that this slot has been dealt
  // with.
  if (!slot || !weekly_summary::isDue(sent, *slot)) return;
  // Stored first: a summary skipped for want of history waits for the next Monday.
  services_.defaults->setDouble(kWeeklySummarySentKey, now.seconds);
  later([now, capacity](DrainNotifier& n) { n.postWeeklySummary(now, capacity); });
}

std::vector<std::pair<double, double>> DrainNotifier::weeklyRuns(const std::vector<BatterySession>& runs, Date from,
                                                                 Date to) {
  std::vector<std::pair<double, double>> out;
  for (const auto& run : runs) {
    const auto cut = run.clippedFrom(from);
    if (!cut || cut->start >= to) continue;
    out.emplace_back(cut->end - cut->start, std::abs(cut->endFraction - cut->startFraction));
  }
  return out;
}

// Collects two weeks of sessions, the count of daily rows, the top app and the week's energy in a
// chain of queries, then composes the summary in finish. Each step holds the shared results and
// checks that the notifier still exists.
void DrainNotifier::postWeeklySummary(Date now, std::optional<double> capacity, std::function<void()> done) {
  const Date weekAgo = now - 604800;
  const Date twoWeeksAgo = now - 1209600;
  struct Gathered {
    std::vector<BatterySession> runs;
    std::size_t days = 0;
    std::optional<AppEnergy> top;
    double weekJoules = 0;
  };
  auto g = std::make_shared<Gathered>();
  std::weak_ptr<DrainNotifier*> weak = self_;
  auto finish = [weak, g, now, weekAgo, twoWeeksAgo, capacity, done] {
    auto self = weak.lock();
    if (!self || !*self) return;
    auto notEnough = [&done] {
      Logger::app().info("weekly summary: not enough history");
      if (done) done();
    };
    if (g->days < 3) return notEnough();
    WeeklySummary summary;
    summary.perCharge = weekly_summary::perCharge(weeklyRuns(g->runs, weekAgo, now));
    const auto previous = weekly_summary::perCharge(weeklyRuns(g->runs, twoWeeksAgo, weekAgo));
    // Relative change against the week before: 36000 now against 40000 then gives -0.1. The test
    // for a positive previous value guards the division.
    if (summary.perCharge && previous && *previous > 0) summary.change = *summary.perCharge / *previous - 1;
    if (g->top && g->weekJoules > 0) {
      const double share = std::min(g->top->joules / g->weekJoules, 1.0);
      // An app below five percent of the week's energy is not worth naming. With 30000 J of 200000
      // J the share is 0.15 and the app is shown.
      if (share >= 0.05) {
        summary.topApp = g->top->app;
        summary.topAppShare = share;
      }
    }
    summary.health = capacity;
    // Counts the facts that could be established. A single one makes too thin a summary, so at
    // least two of the three are required.
    const int present = (summary.perCharge ? 1 : 0) + (summary.topApp ? 1 : 0) + (summary.health ? 1 : 0);
    if (present < 2) return notEnough();
    const NotificationText text = Phrases::weeklySummaryNotification(summary);
    const auto unix = static_cast<long long>(std::trunc(now.unix()));
    (*self)->post("weekly-" + std::to_string(unix), text.title, text.body, "summary", {}, [done](bool) {
      if (done) done();
    });
  };
  // One query after the other, as the store runs them anyway.
  const AlertHistory& h = services_.history;
  h.sessions(twoWeeksAgo, 180, [weak, g, weekAgo, now, finish](std::vector<BatterySession> runs) {
    auto self = weak.lock();
    if (!self || !*self) return;
    // The averages describe running on battery, so sessions of other kinds would distort them.
    std::erase_if(runs, [](const BatterySession& s) { return s.kind != BatterySession::Kind::battery; });
    g->runs = std::move(runs);
    const AlertHistory& h = (*self)->services_.history;
    h.dailyRows(weekAgo, [weak, g, weekAgo, now, finish](std::size_t days) {
      auto self = weak.lock();
      if (!self || !*self) return;
      g->days = days;
      const AlertHistory& h = (*self)->services_.history;
      h.topApps(weekAgo, Date::distantFuture(), 1, [weak, g, weekAgo, now, finish](std::vector<AppEnergy> apps) {
        auto self = weak.lock();
        if (!self || !*self) return;
        if (!apps.empty()) g->top = apps.front();
        (*self)->services_.history.batteryEnergy(weekAgo, now, 180, [g, finish](std::pair<double, double> energy) {
          g->weekJoules = energy.first;
          finish();
        });
      });
    });
  });
}

// Battery service ------------------------------------------------------------------------------------

void DrainNotifier::checkServiceAlerts(bool enabled, const BatteryHealth& health) {
  if (!enabled) return;
  const ServiceVerdict verdict = BatteryHealth::assess(health, ServicePolicy::standard());
  // The key identifies the finding for good, so each finding is announced once. The condition text
  // is part of its key, lowercased so that a different spelling of the same condition does not
  // alert again.
  std::string key;
  switch (verdict.kind) {
    case ServiceVerdict::Kind::pastCycles: key = "pastCycles"; break;
    case ServiceVerdict::Kind::nearingCycles: key = "nearingCycles"; break;
    case ServiceVerdict::Kind::lowCapacity: key = "capacity"; break;
    case ServiceVerdict::Kind::condition: key = "condition:" + lowerCase(verdict.text); break;
    case ServiceVerdict::Kind::normal:
    case ServiceVerdict::Kind::unknown: return;
  }
  const auto stored = services_.defaults->stringArray(kServiceAlertsSentKey).value_or(StringArray{});
  std::set<std::string> sent(stored.begin(), stored.end());
  if (sent.contains(key)) return;
  // The stored list names findings that were really posted, while this set remembers attempts in
  // memory. A failed attempt is therefore not repeated with each call, but can be made again after
  // a relaunch.
  if (!serviceTried_.insert(key).second) return;
  const NotificationText text = Phrases::serviceNotification(verdict);
  later([key, text](DrainNotifier& n) { n.postServiceAlert(key, text.title, text.body); });
}

// The key is stored after the center has accepted the notification, so an alert lost to missing
// permission does not count as sent.
void DrainNotifier::postServiceAlert(const std::string& key, const std::string& title, const std::string& body) {
  std::weak_ptr<DrainNotifier*> weak = self_;
  post("service-" + key, title, body, "service", {}, [weak, key](bool posted) {
    auto self = weak.lock();
    if (!posted || !self || !*self) return;
    // Read again: another key may have been stored while this one was being posted.
    Defaults& defaults = *(*self)->services_.defaults;
    auto list = defaults.stringArray(kServiceAlertsSentKey).value_or(StringArray{});
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    defaults.setStringArray(kServiceAlertsSentKey, std::move(list));
  });
}

// On request -----------------------------------------------------------------------------------------

void DrainNotifier::postAccessoryLow(const std::string& title, const std::string& body,
                                     const AccessoryBattery& accessory) {
  // The accessory's id is part of the notification id, which keeps the alerts of different
  // accessories apart.
  post("accessory-" + accessory.id, title, body, "info");
}

void DrainNotifier::postUpdateReady(const UpdateInfo& update) {
  std::string body = L10n::tr("Version %@ is ready to install.", {update.version});
  if (update.notes) body += " " + *update.notes;
  // The version in the id gives each release its own notification, and repeated calls for one
  // release share it.
  post("update-" + update.version, L10n::tr("Avrine %@ is available", {update.version}), std::move(body), "update");
}

void DrainNotifier::sendTestNotification() {
  post("test", L10n::tr("Avrine notifications work"),
       L10n::tr("Alerts like this one appear when something needs your attention."), "info");
}

}  // namespace avrine
