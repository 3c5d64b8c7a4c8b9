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

// Results of loads started together, handed on once the last one has landed. The store runs the loads
// one after the other and posts each result in turn, so they land in the order they were started.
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
  std::vector<HistoryPoint> points;
  std::vector<LoadPoint> load;
  std::vector<BatterySession> sessions;
  std::vector<HistoryPoint> todayPoints;
  std::vector<NetworkPoint> network;
  NetworkDelta networkTotals;
  std::vector<AppNetwork> networkApps;
};

// The thirty per-day energy loads of the weekday draw, run one after the other.
struct WeekdayLoad {
  Date now;
  Date today;
  cal::Calendar calendar;
  std::vector<WeekdayDraw::Entry> perDay;
  MainViewModel::Done done;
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

  using Loads = Batch<std::vector<HistoryPoint>, std::vector<LoadPoint>, std::vector<BatterySession>,
                      std::vector<HistoryPoint>, std::vector<NetworkPoint>, NetworkDelta, std::vector<AppNetwork>>;
  auto batch = std::make_shared<Loads>();
  std::weak_ptr<MainViewModel*> weak = self_;
  batch->then = [weak, ticket, now, done = std::move(done)](auto&& r) mutable {
    if (auto* self = alive(weak))
      self->publishReload(
          ticket, now,
          {std::move(std::get<0>(r)), std::move(std::get<1>(r)), std::move(std::get<2>(r)), std::move(std::get<3>(r)),
           std::move(std::get<4>(r)), std::get<5>(r), std::move(std::get<6>(r))},
          std::move(done));
  };
  history_.points(start, end, count, Loads::slot<0>(batch));
  history_.load(start, end, count, Loads::slot<1>(batch));
  history_.sessions(now - kSessionsSpan, kSessionMinimum, Loads::slot<2>(batch));
  history_.points(now - kTodaySpan, Date::distantFuture(), kTodayBuckets, Loads::slot<3>(batch));
  history_.networkSeries(start, end, kNetworkBuckets, Loads::slot<4>(batch));
  history_.networkTotals(start, end, Loads::slot<5>(batch));
  history_.networkApps(start, end, kNetworkAppLimit, Loads::slot<6>(batch));
}

void MainViewModel::publishReload(std::int64_t ticket, Date now, ReloadResults r, Done done) {
  if (ticket != generation_) {
    // A newer reload has started: its lists are the ones to show.
    if (done) done();
    return;
  }
  points.set(std::move(r.points));
  load.set(std::move(r.load));
  sessions.set(std::move(r.sessions));
  todayPoints.set(std::move(r.todayPoints));
  network.set(std::move(r.network));
  networkTotals.set(r.networkTotals);
  networkApps.set(std::move(r.networkApps));
  stats.set(BatteryStats::compute(sessions.value(), todayPoints.value(),
                                  capacityWattHours_ ? capacityWattHours_() : std::nullopt, now, calendar_()));
  loadOverview(now, std::move(done));
}

// Past the generation check: when reloads overlap, whichever lands last leaves these.
void MainViewModel::loadOverview(Date now, Done done) {
  using Loads = Batch<std::vector<AppEnergy>, BatteryEnergy>;
  auto batch = std::make_shared<Loads>();
  std::weak_ptr<MainViewModel*> weak = self_;
  batch->then = [weak, now, done = std::move(done)](auto&& r) mutable {
    auto* self = alive(weak);
    if (!self) return;
    self->overviewApps.set(std::move(std::get<0>(r)));
    assignAlways(self->overviewBattery, std::optional<BatteryEnergy>(std::get<1>(r)));
    self->history_.daily(now - kDailySpan, [weak, now, done = std::move(done)](std::vector<DailyStat> days) mutable {
      auto* self = alive(weak);
      if (!self) return;
      self->daily.set(std::move(days));
      self->loadApps(now, std::move(done));
    });
  };
  history_.topApps(now - kOverviewSpan, Date::distantFuture(), kOverviewAppLimit, Loads::slot<0>(batch));
  history_.batteryEnergy(now - kOverviewSpan, Date::distantFuture(), kEnergyMaxGap, Loads::slot<1>(batch));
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

void MainViewModel::loadWeekdayDraw(Date now, Done done) {
  cal::Calendar calendar = calendar_();
  const Date today = calendar.startOfDay(now);
  loadWeekdayDay(std::make_shared<WeekdayLoad>(WeekdayLoad{now, today, std::move(calendar), {}, std::move(done)}), 0);
}

void MainViewModel::loadWeekdayDay(std::shared_ptr<WeekdayLoad> job, int day) {
  std::weak_ptr<MainViewModel*> weak = self_;
  if (day < kWeekdayDays) {
    // Calendar days, so that a day of 23 or 25 hours stays whole.
    const Date dayStart = job->calendar.addingDays(job->today, -day);
    const Date dayEnd = job->calendar.addingDays(dayStart, 1);
    history_.batteryEnergy(dayStart, dayEnd, kEnergyMaxGap, [weak, job, day, dayStart](BatteryEnergy e) {
      auto* self = alive(weak);
      if (!self) return;
      job->perDay.push_back({dayStart, e.joules, e.seconds});
      self->loadWeekdayDay(job, day + 1);
    });
    return;
  }
  history_.daily(job->now - kWeekdayDailySpan, [weak, job](std::vector<DailyStat> rows) {
    auto* self = alive(weak);
    if (!self) return;
    self->weekdayDraw.set(WeekdayDraw::build(job->perDay, static_cast<int>(rows.size()), job->now, job->calendar));
    if (job->done) job->done();
  });
}

}  // namespace avrine
