/*
 * Turns a published snapshot into timeline entries, and an entry into the texts, bars and rows the
 * view draws. A fresh snapshot is projected: timelineDates() picks the moments and entry() ages
 * the estimate to each of them, while a stale one yields a single entry and a later retry.
 * content() then works from one entry and measures time from the entry's date, not from a clock,
 * so an entry built now reads correctly when it is shown later.
 */
#include "widget/battery_widget.h"

#include <algorithm>
#include <cmath>

#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "widget/compact_texts.h"
#include "widget/snapshot_reader.h"

namespace avrine::BatteryWidget {

using L10n::tr;

// The options are checked one by one, type before value, because get() throws on a mismatch.
// {"headline": "timeLeft", "showApps": "no"} gives clockFirst false and leaves showApps true, as a
// string is no boolean.
Configuration Configuration::from(const nlohmann::json& options) {
  Configuration c;
  if (!options.is_object()) return c;
  if (auto it = options.find("headline"); it != options.end() && it->is_string()) {
    const std::string headline = it->get<std::string>();
    if (headline == "clock") c.clockFirst = true;
    if (headline == "timeLeft") c.clockFirst = false;
  }
  if (auto it = options.find("showApps"); it != options.end() && it->is_boolean()) c.showApps = it->get<bool>();
  if (auto it = options.find("showChart"); it != options.end() && it->is_boolean()) c.showChart = it->get<bool>();
  return c;
}

// Writes the keys and headline words that from() reads, so from(c.json()) equals c. A change to a
// name here has to be made there too.
nlohmann::json Configuration::json() const {
  return {{"headline", clockFirst ? "clock" : "timeLeft"}, {"showApps", showApps}, {"showChart", showChart}};
}

SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s;
  s.written = now;
  s.historyUpdated = now;
  Estimate& e = s.estimate;
  e.state = PowerState::discharging;
  e.fraction = 0.64;
  e.watts = 9.4;
  e.until = now + 10200;
  e.rangeStart = now + 8400;
  e.rangeEnd = now + 12000;
  e.targetPercent = 80;
  // 48 points ten minutes apart, oldest first, from eight hours ago to ten minutes ago. The
  // fraction falls from 0.95 to 0.6445, which meets the estimate's 0.64.
  for (int n = 0; n < 48; ++n) s.recent.push_back({now + (n - 48) * 600.0, 0.95 - 0.0065 * n, double(n % 7) + 8, true});
  s.topApps = {{"Firefox", 900}, {"Text Editor", 600}, {"Rhythmbox", 200}};
  SystemLoad load;
  load.cpu = 0.18;
  load.load1 = 2.1;
  s.load = load;
  return s;
}

// Only the separate estimate is aged to the date. The snapshot is stored as given, so content()
// must take times from e.estimate and the history, apps and load from e.snapshot.
Entry entry(Date date, const SharedSnapshot& snapshot, const Configuration& configuration) {
  Entry e;
  e.date = date;
  e.estimate = WidgetSnapshot::agedEstimate(snapshot, date);
  e.snapshot = snapshot;
  e.clockFirst = configuration.clockFirst;
  e.showApps = configuration.showApps;
  e.showChart = configuration.showChart;
  return e;
}

std::vector<Date> timelineDates(const Estimate& estimate, Date now, double horizon) {
  // The end is the first one known: until, then the 80 percent time, then full.
  const std::optional<Date> end = estimate.until ? estimate.until : estimate.to80 ? estimate.to80 : estimate.full;
  if (!end || *end <= now) return {now};
  const Date last = std::min(now + horizon, *end);
  std::vector<Date> dates;
  // The step depends on what is left at t. With the end 2400 s away the dates are 0, 300 and 600
  // s, where 1800 s remain, and then every 60 s up to 2400.
  for (Date t = now; t <= last; t += (*end - t <= 1800 ? 60 : 300)) dates.push_back(t);
  return dates;
}

widgets::Timeline timeline(const SharedSnapshot& loaded, Date now, const Configuration& configuration) {
  widgets::Timeline t;
  if (WidgetSnapshot::isStale(loaded, now)) {
    // The stale estimate goes into a copy, so the caller's snapshot stays as it was loaded.
    SharedSnapshot snapshot = loaded;
    snapshot.estimate = WidgetSnapshot::staleEstimate(loaded);
    t.entries.push_back(std::make_shared<Entry>(entry(now, snapshot, configuration)));
    t.reloadAfter = now + kStaleReload;
    return t;
  }
  const std::vector<Date> dates = timelineDates(loaded.estimate, now, kHorizon);
  for (Date d : dates) t.entries.push_back(std::make_shared<Entry>(entry(d, loaded, configuration)));
  // A single date is `now` itself, and reloading then would ask again at once, so that case waits
  // kStaleReload. It happens without a known end, and also with an end 40 s away, as the first
  // step of 60 s already passes it.
  t.reloadAfter = dates.size() >= 2 ? dates.back() : now + kStaleReload;
  return t;
}

// Charging and hold are green however low the level is. Otherwise the limits belong to the upper
// colour: 0.1 is orange and 0.2 is green.
LevelColor levelColor(const Estimate& e) {
  if (e.state == PowerState::charging || e.state == PowerState::hold) return LevelColor::green;
  if (e.fraction < 0.1) return LevelColor::red;
  if (e.fraction < 0.2) return LevelColor::orange;
  return LevelColor::green;
}

// Without the battery's energy the sum runs over all of topApps, not just the rows shown. Apps of
// 900, 600 and 200 J give the first 900 / 1700, about 0.53. The cap at 1 covers an app counted
// above the battery's energy, and a sum of 0 gives 0 instead of a division by zero.
double share(const AppEnergy& app, const SharedSnapshot& s) {
  if (s.batteryJoules && *s.batteryJoules > 0) return std::min(1.0, app.joules / *s.batteryJoules);
  double sum = 0;
  for (const AppEnergy& a : s.topApps) sum += a.joules;
  return sum > 0 ? app.joules / sum : 0;
}

namespace {

AppRow appRow(const AppEnergy& app, const SharedSnapshot& s) {
  AppRow row;
  row.label = Phrases::processLabel(app.app);
  row.share = share(app, s);
  const std::int64_t whole = cal::roundToInteger(row.share * 100);
  row.percent = cal::formatPercent(row.share, 0, L10n::currentLocale(L10n::Category::numeric));
  // The same test as in share(), so that the spoken text names the total the share was really
  // taken from. Change both together.
  const bool ofBattery = s.batteryJoules && *s.batteryJoules > 0;
  row.accessibilityLabel = ofBattery ? tr("%@, %lld percent of battery use", {row.label, whole})
                                     : tr("%@, %lld percent of app energy", {row.label, whole});
  return row;
}

}  // namespace

Content content(const Entry& entry) {
  const Estimate& e = entry.estimate;
  const SharedSnapshot& s = entry.snapshot;
  const Date now = entry.date;
  Content c;
  // Nothing was ever published (or it cannot be read): ask for the app instead of guessing.
  const bool missing = WidgetSnapshot::isMissing(s) || (e.stale && e.state == PowerState::noBattery);
  c.symbol = StatusText::batterySymbol(e, now);
  if (e.state != PowerState::noBattery) c.percent = StatusText::percentText(e.percent());
  c.headline = compactEstimateText(e, now, entry.clockFirst);
  c.phrase = compactTimePhrase(e, now, entry.clockFirst);
  c.accessibilityLabel = StatusText::accessibilitySummary(e, now);
  // Has to come after the normal texts, which it overwrites.
  if (missing) {
    c.symbol = "battery.0percent";
    c.headline = "—";
    c.phrase = tr("Open Avrine to update");
    c.accessibilityLabel = *c.phrase;
    c.levelBar = false;  // an empty red bar would say the battery is flat
  }
  // std::clamp would let a NaN through, as it compares false with both limits, so a fraction that
  // is not finite becomes 0.
  c.levelFraction = std::isfinite(e.fraction) ? std::clamp(e.fraction, 0.0, 1.0) : 0.0;
  c.levelColor = levelColor(e);
  c.timeLeftBar = !e.stale && !e.settling && (e.until || e.to80 || e.full);
  c.likelyRange = StatusText::likelyRange(e);
  c.powerDraw = StatusText::powerDrawText(e);
  // RecentChart reads the first and last point without a check, so this flag also keeps an empty
  // history away from it.
  c.chart = s.recent.size() >= 2;
  // Apps the user no longer has tracked are not shown, as the app's panel shows none.
  if (entry.showApps && s.trackTopApps.value_or(true) && !s.topApps.empty()) {
    c.topApp = appRow(s.topApps.front(), s);
    for (std::size_t i = 0; i < s.topApps.size() && i < 3; ++i) c.appRows.push_back(appRow(s.topApps[i], s));
  }
  if (s.load) c.systemLine = StatusText::systemLine(*s.load);
  if (s.historyUpdated) c.updated = updatedText(*s.historyUpdated);
  // The joined line may come out empty, which the large view tests for before it draws the bolt.
  if (s.load) {
    c.footerPower = StatusText::joined({c.powerDraw, c.systemLine}, StatusText::lineSeparator);
  } else {
    c.footerPower = c.powerDraw;
  }
  if (s.health) c.footerHealth = StatusText::healthSummary(*s.health);
  return c;
}

std::string Widget::displayName() const { return tr("Battery"); }
std::string Widget::description() const {
  return tr("See how long your battery will last, when it needs a charger, and what is using it.");
}
std::vector<widgets::Family> Widget::families() const {
  return {widgets::Family::small, widgets::Family::medium, widgets::Family::large};
}

std::shared_ptr<const widgets::Entry> Widget::placeholder(Date now, const nlohmann::json&) const {
  return std::make_shared<Entry>(entry(now, sampleSnapshot(now), Configuration{}));
}

std::shared_ptr<const widgets::Entry> Widget::snapshot(const widgets::Context& context,
                                                       const nlohmann::json& configuration) const {
  const Date now = context.clock->now();
  SharedSnapshot s = WidgetSnapshot::load(context.appGroup);
  // The sample stands in only in a preview, and only for a snapshot still carrying the distant
  // past as its written date. A placed widget keeps what was loaded.
  if (context.preview && s.written == Date::distantPast()) s = sampleSnapshot(now);
  return std::make_shared<Entry>(entry(now, s, Configuration::from(configuration)));
}

// `done` runs before this returns, so there is nothing left to wait for and the returned Timer is
// empty. The namespace has to be spelled out, as the member's name hides the free function.
Timer Widget::timeline(const widgets::Context& context, const nlohmann::json& configuration,
                       std::function<void(widgets::Timeline)> done) const {
  done(BatteryWidget::timeline(WidgetSnapshot::load(context.appGroup), context.clock->now(),
                               Configuration::from(configuration)));
  return {};
}

}  // namespace avrine::BatteryWidget
