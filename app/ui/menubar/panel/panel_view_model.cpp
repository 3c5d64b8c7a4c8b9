/*
 * Loads the history figures for a chosen span and publishes them as one set. A change of range or
 * period posts a reload to the main loop; reload() takes a number, starts its queries and gathers
 * the answers in a shared Results. The last answer to land publishes them, provided no newer
 * reload has started and the span is still the one asked for. Callbacks reach the model through a
 * weak pointer, so one that outlives it finds null. The free functions at the end work out the
 * battery-use summary from the points alone.
 */
#include "app/ui/menubar/panel/panel_view_model.h"

#include <algorithm>
#include <tuple>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

namespace {

// A missing key and a text that names no range both end at eight hours.
HistoryRange storedRange(const Defaults& defaults) {
  if (auto text = defaults.string(PanelViewModel::kRangeKey))
    if (auto r = historyRangeFromString(*text)) return *r;
  return HistoryRange::hours8;
}

// Null once the model is gone: self_ is the lasting strong reference, so its end expires the weak
// copies.
PanelViewModel* liveModel(const std::weak_ptr<PanelViewModel*>& weak) {
  const auto self = weak.lock();
  return self ? *self : nullptr;
}

// The five answers of one reload, gathered as they land.
struct Results {
  std::vector<HistoryPoint> points;
  std::vector<AppEnergy> topApps;
  BatteryEnergy battery;
  NetworkDelta networkToday;
  std::vector<AppNetwork> networkApps;
  // Must equal the number of queries reload() starts: with a sixth query and a count of 5, the
  // figures would be published before the last one landed.
  int pending = 5;
  std::function<void(Results&)> then;

  void landed() {
    if (--pending == 0) then(*this);
  }
};

}  // namespace

PanelViewModel::PanelViewModel(HistoryStore& history, Defaults& defaults, RunLoop& main, const Clock& clock,
                               CalendarSource calendar)
    : range(storedRange(defaults)),
      history_(history),
      defaults_(defaults),
      main_(main),
      clock_(clock),
      calendar_(calendar ? std::move(calendar) : CalendarSource(&cal::Calendar::current)) {
  triggers_.push_back(range.subscribe([this](HistoryRange value) {
    defaults_.setString(kRangeKey, toString(value));
    reloadLater();
  }));
  // The period is not stored. When range and period change together, both reloads are numbered and
  // the older one's answers are dropped.
  triggers_.push_back(period.subscribe([this](const auto&) { reloadLater(); }));
}

PanelViewModel::~PanelViewModel() = default;

void PanelViewModel::setRange(HistoryRange value) {
  // The same range announces nothing, and is stored all the same.
  if (!range.set(value)) defaults_.setString(kRangeKey, toString(value));
}

void PanelViewModel::setPeriod(std::optional<DateInterval> value) { period.set(value); }

void PanelViewModel::reloadLater() {
  std::weak_ptr<PanelViewModel*> weak = self_;
  main_.post([weak] {
    if (auto* self = liveModel(weak)) self->reload(self->clock_.now());
  });
}

void PanelViewModel::reload(Date now, Done done) {
  const std::int64_t ticket = ++generation_;
  const HistorySpan asked = span();
  const Date from = asked.start(now), to = asked.queryEnd();
  // The network figures run from the start of today with an open end, whatever span the chart
  // shows.
  const Date today = calendar_().startOfDay(now);

  auto r = std::make_shared<Results>();
  std::weak_ptr<PanelViewModel*> weak = self_;
  r->then = [weak, ticket, asked, done = std::move(done)](Results& got) {
    auto* self = liveModel(weak);
    // A newer reload, or one for the range or period chosen since, supplies the figures instead.
    if (self && self->generation_ == ticket && self->span() == asked) {
      self->points.set(std::move(got.points));
      self->topApps.set(std::move(got.topApps));
      // Modified rather than set, so that an unchanged figure is announced too.
      self->battery.modify([&](auto& v) { v = got.battery; });
      self->networkToday.set(got.networkToday);
      self->networkApps.set(std::move(got.networkApps));
    }
    if (done) done();
  };
  history_.points(from, to, kPointCount, [r](std::vector<HistoryPoint> v) {
    r->points = std::move(v);
    r->landed();
  });
  history_.topApps(from, to, kTopAppLimit, [r](std::vector<AppEnergy> v) {
    r->topApps = std::move(v);
    r->landed();
  });
  history_.batteryEnergy(from, to, kEnergyMaxGap, [r](BatteryEnergy v) {
    r->battery = v;
    r->landed();
  });
  history_.networkTotals(today, Date::distantFuture(), [r](NetworkDelta v) {
    r->networkToday = v;
    r->landed();
  });
  history_.networkApps(today, Date::distantFuture(), kNetworkAppLimit, [r](std::vector<AppNetwork> v) {
    r->networkApps = std::move(v);
    r->landed();
  });
}

std::optional<std::string> PanelViewModel::usedOnBatteryText() const {
  return avrine::usedOnBatteryText(points.value());
}

// Points at 0 s with 0.80 and at 600 s with 0.70 on battery, then one plugged in at 660 s, give
// 0.10 and 600 s: previous still holds the last battery point when the run closes, so the
// plugged-in point adds nothing.
ChargeUsed chargeUsedOnBattery(const std::vector<HistoryPoint>& points) {
  ChargeUsed used;
  std::optional<HistoryPoint> first, previous;
  auto close = [&] {
    if (first && previous) {
      used.fraction += std::max(first->fraction - previous->fraction, 0.0);
      used.seconds += previous->date - first->date;
    }
    first.reset();
  };
  for (const auto& p : points) {
    if (p.onBattery && !first) first = p;
    if (!p.onBattery && first) close();
    previous = p;
  }
  // The closing point: a span that ends on battery still counts its last run.
  if (first) close();
  return used;
}

std::optional<std::string> usedOnBatteryText(const std::vector<HistoryPoint>& points) {
  const ChargeUsed used = chargeUsedOnBattery(points);
  const long long percent = StatusText::wholePercent(used.fraction);
  if (percent < 1 || used.seconds <= 0) return std::nullopt;
  return L10n::tr("Used %lld% in %@ on battery",
                  {static_cast<std::int64_t>(percent), StatusText::durationText(used.seconds)});
}

}  // namespace avrine
