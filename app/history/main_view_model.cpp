#include "app/history/main_view_model.h"

#include <tuple>
#include <utility>

namespace avrine {

namespace {

constexpr double kSessionsSpan = 2592000;  // 30 days
constexpr double kSessionMinimum = 180;
constexpr double kTodaySpan = 28800;  // the overview chart's 8 hours
constexpr int kTodayBuckets = 200;
constexpr int kNetworkBuckets = 120;
constexpr int kNetworkAppLimit = 10;
constexpr double kOverviewSpan = 86400;
constexpr int kOverviewAppLimit = 5;
constexpr int kAppsLimit = 25;
constexpr double kEnergyMaxGap = 180;
constexpr double kDailySpan = 31536000;  // 365 days
constexpr int kWeekdayDays = 30;
constexpr double kWeekdayDailySpan = 2592000;

// Results of loads started together, handed on once the last one has landed, in whatever order they
// land (the store runs the rankings beside the walk of the samples).
template <class... T>
struct Batch {
  std::tuple<T...> results;
  int pending = sizeof...(T);
  std::function<void(std::tuple<T...>&&)> then;

  template <std::size_t I>
  static auto slot(const std::shared_ptr<Batch>& batch) {
    return [batch](std::tuple_element_t<I, std::tuple<T...>> value) {
      std::get<I>(batch->results) = std::move(value);
      if (--batch->pending == 0) batch->then(std::move(batch->results));
    };
  }
};

// Stores the value and announces it even when unchanged (the energy figures have no equality to go by).
template <class T>
void assignAlways(Observable<T>& property, T value) {
  property.modify([&](T& v) { v = std::move(value); });
}

MainViewModel* alive(const std::weak_ptr<MainViewModel*>& weak) {
  const auto self = weak.lock();
  return self ? *self : nullptr;
}

}  // namespace

struct MainViewModel::ReloadResults {
  HistoryStore::SampleScanResult samples;  // points, load, network, totals, sessions, energies, peaks
  std::vector<AppNetwork> networkApps;
  std::vector<AppEnergy> overviewApps;
  std::vector<DailyStat> daily;
  std::vector<AppEnergy> apps;
};

MainViewModel::MainViewModel(HistoryStore& history, CapacityWattHours capacityWattHours, RunLoop& main,
                             const Clock& clock, CalendarSource calendar)
    : history_(history),
      capacityWattHours_(std::move(capacityWattHours)),
      main_(main),
      clock_(clock),
      calendar_(calendar ? std::move(calendar) : CalendarSource(&cal::Calendar::current)) {
  // Observables announce only a changed value, so assigning the value already there starts nothing.
  std::weak_ptr<MainViewModel*> weak = self_;
  auto later = [this, weak](void (MainViewModel::*load)(Date, Done)) {
    main_.post([weak, load] {
      if (auto* self = alive(weak)) (self->*load)(self->clock_.now(), {});
    });
  };
  triggers_.push_back(range.subscribe([later](const HistoryRange&) { later(&MainViewModel::reload); }));
  triggers_.push_back(period.subscribe([later](const auto&) { later(&MainViewModel::reload); }));
  triggers_.push_back(appsRange.subscribe([later](const HistoryRange&) { later(&MainViewModel::loadApps); }));
  triggers_.push_back(appsPeriod.subscribe([later](const auto&) { later(&MainViewModel::loadApps); }));
}

MainViewModel::~MainViewModel() = default;

int MainViewModel::bucketCount(HistoryRange range) { return range == HistoryRange::hours8 ? 240 : 360; }

void MainViewModel::reload(Date now, Done done) {
  const std::int64_t ticket = ++generation_;
  const HistorySpan span{range.value(), period.value()};
  const Date start = span.start(now), end = span.queryEnd();
  const int count = bucketCount(range.value());
  const HistorySpan appsSpan{appsRange.value(), appsPeriod.value()};
  const Date appsStart = appsSpan.start(now), appsEnd = appsSpan.queryEnd();

  HistoryStore::SampleScan samples;
  samples.points = {{start, end, count}, {now - kTodaySpan, Date::distantFuture(), kTodayBuckets}};
  samples.load = {start, end, count};
  samples.network = {start, end, kNetworkBuckets};
  samples.networkTotals = DateInterval{start, end};
  samples.sessions = {{now - kSessionsSpan, kSessionMinimum}};
  samples.energy = {{now - kOverviewSpan, Date::distantFuture(), kEnergyMaxGap}, {appsStart, appsEnd, kEnergyMaxGap}};
  samples.peaks = {{start, end}, {now - kTodaySpan, Date::distantFuture()}};

  using Loads = Batch<HistoryStore::SampleScanResult, std::vector<AppNetwork>, std::vector<AppEnergy>,
                      std::vector<DailyStat>, std::vector<AppEnergy>>;
  auto batch = std::make_shared<Loads>();
  std::weak_ptr<MainViewModel*> weak = self_;
  batch->then = [weak, ticket, loadedFor = SpanLoad{span, now}, done = std::move(done)](auto&& r) mutable {
    if (auto* self = alive(weak))
      self->publishReload(ticket, loadedFor,
                          {std::move(std::get<0>(r)), std::move(std::get<1>(r)), std::move(std::get<2>(r)),
                           std::move(std::get<3>(r)), std::move(std::get<4>(r))},
                          std::move(done));
  };
  // The rankings first: the store hands them to its second connection as soon as their turn comes, so they
  // run while the executor walks the samples; queued behind the walk, they would wait for it.
  history_.networkApps(start, end, kNetworkAppLimit, Loads::slot<1>(batch));
  history_.topApps(now - kOverviewSpan, Date::distantFuture(), kOverviewAppLimit, Loads::slot<2>(batch));
  history_.topApps(appsStart, appsEnd, kAppsLimit, Loads::slot<4>(batch));
  history_.scan(std::move(samples), Loads::slot<0>(batch));
  history_.daily(now - kDailySpan, Loads::slot<3>(batch));
}

void MainViewModel::publishReload(std::int64_t ticket, SpanLoad loadedFor, ReloadResults r, Done done) {
  if (ticket != generation_) {
    // A newer reload has started: its lists are the ones to show.
    if (done) done();
    return;
  }
  const Date now = loadedFor.now;
  auto& samples = r.samples;
  points.set(std::move(samples.points.at(0)));
  load.set(std::move(samples.load));
  sessions.set(std::move(samples.sessions));
  todayPoints.set(std::move(samples.points.at(1)));
  network.set(std::move(samples.network));
  networkTotals.set(samples.networkTotals);
  networkApps.set(std::move(r.networkApps));
  peak.set(samples.peaks.at(0));
  loaded.set(loadedFor);
  BatteryStats computed = BatteryStats::compute(sessions.value(), todayPoints.value(),
                                                capacityWattHours_ ? capacityWattHours_() : std::nullopt, now,
                                                calendar_());
  // The samples' own peak, as the history page names it, not the highest of the chart's averaged buckets.
  if (samples.peaks.at(1)) computed.peakDraw = samples.peaks.at(1);
  stats.set(computed);
  overviewApps.set(std::move(r.overviewApps));
  assignAlways(overviewBattery, std::optional<BatteryEnergy>(samples.energy.at(0)));
  daily.set(std::move(r.daily));
  apps.set(std::move(r.apps));
  assignAlways(appsBattery, std::optional<BatteryEnergy>(samples.energy.at(1)));
  if (done) done();
}

void MainViewModel::loadApps(Date now, Done done) {
  const HistorySpan span{appsRange.value(), appsPeriod.value()};
  const Date start = span.start(now), end = span.queryEnd();
  using Loads = Batch<std::vector<AppEnergy>, BatteryEnergy>;
  auto batch = std::make_shared<Loads>();
  std::weak_ptr<MainViewModel*> weak = self_;
  batch->then = [weak, done = std::move(done)](auto&& r) {
    auto* self = alive(weak);
    if (!self) return;
    self->apps.set(std::move(std::get<0>(r)));
    assignAlways(self->appsBattery, std::optional<BatteryEnergy>(std::get<1>(r)));
    if (done) done();
  };
  history_.topApps(start, end, kAppsLimit, Loads::slot<0>(batch));
  history_.batteryEnergy(start, end, kEnergyMaxGap, Loads::slot<1>(batch));
}

// Calendar days, so that a day of 23 or 25 hours stays whole; the thirty days' energies come from one walk.
void MainViewModel::loadWeekdayDraw(Date now, Done done) {
  cal::Calendar calendar = calendar_();
  const Date today = calendar.startOfDay(now);
  HistoryStore::SampleScan samples;
  std::vector<Date> starts;
  for (int day = 0; day < kWeekdayDays; ++day) {
    const Date dayStart = calendar.addingDays(today, -day);
    starts.push_back(dayStart);
    samples.energy.push_back({dayStart, calendar.addingDays(dayStart, 1), kEnergyMaxGap});
  }
  using Loads = Batch<HistoryStore::SampleScanResult, std::vector<DailyStat>>;
  auto batch = std::make_shared<Loads>();
  std::weak_ptr<MainViewModel*> weak = self_;
  batch->then = [weak, now, starts = std::move(starts), calendar = std::move(calendar),
                 done = std::move(done)](auto&& r) {
    auto* self = alive(weak);
    if (!self) return;
    std::vector<WeekdayDraw::Entry> perDay;
    const auto& energy = std::get<0>(r).energy;
    for (std::size_t i = 0; i < starts.size() && i < energy.size(); ++i)
      perDay.push_back({starts[i], energy[i].joules, energy[i].seconds});
    self->weekdayDraw.set(WeekdayDraw::build(perDay, static_cast<int>(std::get<1>(r).size()), now, calendar));
    if (done) done();
  };
  history_.scan(std::move(samples), Loads::slot<0>(batch));
  history_.daily(now - kWeekdayDailySpan, Loads::slot<1>(batch));
}

}  // namespace avrine
