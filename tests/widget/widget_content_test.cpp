/*
 * Checks what the widgets and controls say for a given snapshot, without drawing anything. The
 * tests fill a SharedSnapshot, wrap it in the entry type of the widget under test and compare the
 * fields that content() returns with expected texts and flags; one test instead sends the snapshot
 * through the group defaults and the network widget's timeline. Ages and clock texts all count
 * from kNow. The rule that recurs is freshness: a snapshot 900 seconds old still counts, one
 * second more makes it stale, and battery health alone is shown at a greater age.
 */
#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "tests/shared/views/views_test_support.h"
#include "widget/accessories_widget.h"
#include "widget/controls.h"
#include "widget/health_widget.h"
#include "widget/network_widget.h"
#include "widget/power_widget.h"
#include "widget/thermals_widget.h"

namespace avrine::test_widget_content {
namespace {

// The clock texts expected below need this instant to read 2:00 PM in the tests' local time: 1200
// seconds earlier is 1:40 PM and 3600 seconds later is 3:00 PM. Moving it means working those
// texts out again.
const Date kNow = Date::fromUnix(1773147600.0);

class WidgetContent : public test::ViewsTest {};

// Works for an entry type that can be default-constructed and has date and snapshot members;
// anything else in the entry keeps its default. The date is the moment the widget is shown for,
// against which the snapshot's age is measured.
template <class E>
E entryOf(const SharedSnapshot& s, Date date = kNow) {
  E e;
  e.date = date;
  e.snapshot = s;
  return e;
}

// The age is in seconds before kNow, so written(900) sits on the last fresh moment and written(0)
// is brand new. The battery is discharging at 60 percent; tests that need another state overwrite
// it, as noBattery would turn the power and health widgets to their hint.
SharedSnapshot written(double age) {
  SharedSnapshot s;
  s.written = kNow - age;
  s.estimate.state = PowerState::discharging;
  s.estimate.fraction = 0.6;
  return s;
}

// Thermals and component temperatures

TEST_F(WidgetContent, ThermalHeaderTurnsRedFromTheSecondState) {
  // State 1 already has a label of its own but keeps the symbol and color of state 0; symbol and
  // red both switch at 2.
  struct Row {
    int thermal;
    const char* symbol;
    const char* label;
    bool red;
  } rows[] = {{0, "thermometer.medium", "Normal", false},
              {1, "thermometer.medium", "Warm", false},
              {2, "thermometer.high", "Slowed to cool", true},
              {3, "thermometer.high", "Throttled", true}};
  for (const Row& r : rows) {
    SystemLoad load;
    load.thermal = r.thermal;
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside the Header would otherwise split the macro's arguments.
    EXPECT_EQ(ThermalsWidget::header(load), (ThermalsWidget::Header{r.symbol, r.label, r.red})) << r.thermal;
  }
  // Without a load there is no state to name, so the label is empty while the symbol stays that of
  // state 0.
  EXPECT_EQ(ThermalsWidget::header(std::nullopt), (ThermalsWidget::Header{"thermometer.medium", "", false}));
}

TEST_F(WidgetContent, ThermalsShowFiguresWhileFreshAndTheHintOnceStale) {
  SharedSnapshot s = written(900);
  SystemLoad load;
  // No CPU temperature is set, so that figure falls back to a dash while the others still show: 61
  // °C is 141.8 °F, rounded to 142, and 2400 of 6000 rpm is 40 percent.
  load.gpuTemp = 61;
  load.fanRPM = 2400;
  load.fanMaxRPM = 6000;
  s.load = load;
  s.historyUpdated = kNow - 900;
  // The first and last points carry one temperature each, of different kinds, so both legends
  // appear. The middle one has neither but is flagged as throttled, and its date is the single one
  // in the throttled list.
  s.thermals = {{kNow - 600, 70.0, std::nullopt, false},
                {kNow - 300, std::nullopt, std::nullopt, true},
                {kNow - 100, std::nullopt, 55.0, false}};
  const auto fresh = ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s));
  EXPECT_FALSE(fresh.figures.hint);
  EXPECT_EQ(fresh.figures.cpu, "—");
  EXPECT_EQ(fresh.figures.sensors, "CPU");
  EXPECT_EQ(fresh.figures.gpu, "GPU 142\u00a0°F");  // en_US prefers Fahrenheit
  EXPECT_EQ(fresh.figures.fans, "Fans 2,400\u00a0rpm · 40%");
  EXPECT_TRUE(fresh.chart);  // two points carry a temperature; the one without only draws its band
  EXPECT_EQ(fresh.series.throttled, std::vector<Date>{kNow - 300});
  EXPECT_TRUE(fresh.legendCPU && fresh.legendGPU);

  // One second past the limit. The thermal history is left as it was, which is why the chart
  // survives while the figures and components go.
  s.written = kNow - 901;
  const auto stale = ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s));
  EXPECT_TRUE(stale.figures.hint);
  EXPECT_EQ(stale.header.label, "");
  EXPECT_TRUE(stale.components.empty());
  EXPECT_EQ(ThermalsWidget::componentBlock(stale), ThermalsWidget::ComponentBlock::hint);
  EXPECT_TRUE(stale.chart);                // the chart and …
  EXPECT_TRUE(stale.updated.has_value());  // … the update line stay

  L10n::setCurrentLocale("de_DE");
  // Written anew first, since the stale snapshot of the previous step would give the hint instead
  // of figures.
  s.written = kNow;
  EXPECT_EQ(ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s)).figures.gpu, "GPU 61\u00a0°C");
}

TEST_F(WidgetContent, ComponentBlockAndBars) {
  SharedSnapshot s = written(0);
  // A load that is present but holds no temperature gives a dash. Without a load, a battery
  // temperature alone is enough for rows; with neither, the hint appears even though the snapshot
  // is fresh.
  s.load = SystemLoad{};
  EXPECT_EQ(ThermalsWidget::componentBlock(ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s))),
            ThermalsWidget::ComponentBlock::dash);
  s.load.reset();
  BatteryHealth health;
  health.temperature = 31;
  s.health = health;
  const auto batteryOnly = ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s));
  EXPECT_EQ(ThermalsWidget::componentBlock(batteryOnly), ThermalsWidget::ComponentBlock::rows);
  EXPECT_EQ(batteryOnly.components, (std::vector<ComponentTemp>{{ComponentKind::battery, 31}}));
  s.health.reset();
  EXPECT_EQ(ThermalsWidget::componentBlock(ThermalsWidget::content(entryOf<ThermalsWidget::Entry>(s))),
            ThermalsWidget::ComponentBlock::hint);

  // The expected fractions lie on a line from 30 °C (empty) to 110 °C (full), clamped at both
  // ends: 70 gives (70 - 30) / 80 = 0.5, while 10 stays at 0 and 130 at 1.
  for (const auto& [celsius, fraction] :
       std::vector<std::pair<double, double>>{{10, 0}, {30, 0}, {70, 0.5}, {110, 1}, {130, 1}})
    EXPECT_DOUBLE_EQ(ThermalsWidget::barFraction(celsius), fraction) << celsius;
}

// Power

TEST(PowerWidget, StretchesBreakAtEveryPointOnPowerOrWithoutAFigure) {
  // Six points go in and four come out. The 8 and 9 W points share segment 1, the missing figure
  // at -300 ends it, 7 W stands alone as 2, and the point at -100 ends that, so 6 W becomes 3.
  // Points that break a stretch are not returned themselves.
  const std::vector<HistoryPoint> recent = {{kNow - 500, 0.6, 8.0, true},           {kNow - 400, 0.6, 9.0, true},
                                            {kNow - 300, 0.6, std::nullopt, true},  {kNow - 200, 0.6, 7.0, true},
                                            {kNow - 100, 0.6, std::nullopt, false}, {kNow, 0.6, 6.0, true}};
  std::vector<int> segments;
  for (const auto& sp : PowerWidget::stretches(recent)) segments.push_back(sp.segment);
  EXPECT_EQ(segments, (std::vector<int>{1, 1, 2, 3}));

  // The rows fit a peak raised by 15 percent and rounded up to the next ten: 8.6 becomes 9.89 and
  // so 10, 8.7 becomes 10.005 and so 20. A peak of 0 still gets a top of 10, so the scale has a
  // height.
  for (const auto& [peak, top] :
       std::vector<std::pair<double, double>>{{0, 10}, {8.6, 10}, {8.7, 20}, {17, 20}, {17.4, 30}, {26.1, 40}})
    EXPECT_DOUBLE_EQ(PowerWidget::scaleTop(peak), top) << peak;
}

TEST_F(WidgetContent, PowerShowsTheAdapterOnlyOffBatteryAndTheHintWhenStale) {
  SharedSnapshot s = written(900);
  s.estimate.watts = 8.6;
  BatteryHealth health;
  // The adapter's wattage is there from the start, so its absence from the first content comes
  // from the discharging state and not from missing data.
  health.adapterWatts = 96;
  s.health = health;
  s.recent = {{kNow - 600, 0.6, 8.6, true}};
  auto c = PowerWidget::content(entryOf<PowerWidget::Entry>(s));
  EXPECT_FALSE(c.hint);
  EXPECT_EQ(c.figure, "8.6\u00a0W");
  EXPECT_EQ(c.state, "On battery");
  EXPECT_FALSE(c.adapter);
  EXPECT_FALSE(c.chart);  // one point is no chart

  // Charging brings out the adapter that was already in the health part, and the second point
  // makes a chart possible. Its peak of 8.6 still fits under a top of 10, by the scale checked
  // above.
  s.estimate.state = PowerState::charging;
  s.recent.push_back({kNow - 300, 0.6, 8.0, true});
  c = PowerWidget::content(entryOf<PowerWidget::Entry>(s));
  EXPECT_EQ(c.adapter, "96\u00a0W adapter");
  EXPECT_TRUE(c.chart);
  EXPECT_DOUBLE_EQ(c.top, 10);
  EXPECT_EQ(c.accessibilityValue, "Up to 8 watts");

  s.estimate.watts.reset();
  EXPECT_EQ(PowerWidget::content(entryOf<PowerWidget::Entry>(s)).figure, "—");
  // A thousandth of a second past the limit is enough, so the age has to be compared with its
  // fraction and not in whole seconds.
  s.written = kNow - 900.001;
  EXPECT_TRUE(PowerWidget::content(entryOf<PowerWidget::Entry>(s)).hint);
  s.written = kNow;
  // The snapshot is fresh again here, so this hint comes from the missing battery alone.
  s.estimate.state = PowerState::noBattery;
  EXPECT_TRUE(PowerWidget::content(entryOf<PowerWidget::Entry>(s)).hint);
}

// Battery health

TEST_F(WidgetContent, HealthVerdictBarAndFigure) {
  // The orange flag belongs to the bar and primary to the verdict; they differ when the cycles
  // near the design count while the capacity is still good. The capacity is compared before
  // rounding: 0.799 shows as 80% and is orange, 0.8 shows the same and is not.
  struct Row {
    const char* name;
    std::optional<double> capacity;
    std::optional<std::int64_t> cycles, design;
    std::optional<std::string> condition;
    const char* figure;
    bool orange;
    const char* symbol;
    bool primary;
  } rows[] = {
      {"just below the limit", 0.799, 100, 1000, "Normal", "80%", true, "exclamationmark.triangle.fill", true},
      {"at the limit", 0.8, 100, 1000, " normal ", "80%", false, "checkmark.seal.fill", false},
      {"above design", 1.02, 100, 1000, "Good", "102%", false, "checkmark.seal.fill", false},
      {"nearing service", 0.9, 850, 1000, std::nullopt, "90%", false, "exclamationmark.triangle.fill", true},
      {"just short of nearing", 0.9, 849, 1000, std::nullopt, "90%", false, "checkmark.seal.fill", false},
      {"no design count", 0.9, 850, 0, std::nullopt, "90%", false, "exclamationmark.triangle.fill", true},
      {"a condition the system reports", 0.7, 100, 1000, "Service Battery", "70%", true,
       "exclamationmark.triangle.fill", true},
      {"nothing reported", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "—", false, "questionmark.circle",
       false},
  };
  // The cycles count as nearing at 850 of 1000 but not at 849, and a design count of 0 must not
  // hide that. The condition is matched regardless of case and surrounding spaces, as " normal "
  // shows.
  for (const Row& r : rows) {
    SharedSnapshot s = written(86400);  // no staleness rule: a day-old health still shows
    BatteryHealth h;
    h.capacity = r.capacity;
    h.cycles = r.cycles;
    h.designCycles = r.design;
    h.condition = r.condition;
    s.health = h;
    const auto c = HealthWidget::content(entryOf<HealthWidget::Entry>(s));
    EXPECT_FALSE(c.hint) << r.name;
    EXPECT_EQ(c.figure, r.figure) << r.name;
    EXPECT_EQ(c.barOrange, r.orange) << r.name;
    // The bar is there just when a capacity was reported; an empty bar for a missing one would
    // read as 0 percent.
    EXPECT_EQ(c.bar.has_value(), r.capacity.has_value()) << r.name;
    EXPECT_EQ(c.verdictSymbol, r.symbol) << r.name << ": " << c.verdict;
    EXPECT_EQ(c.verdictPrimary, r.primary) << r.name;
  }
  SharedSnapshot s = written(0);
  BatteryHealth h;
  // Cycles and a temperature fill the details line even without a capacity; 31 °C is 87.8 °F,
  // rounded to 88.
  h.cycles = 312;
  h.temperature = 31;
  s.health = h;
  EXPECT_EQ(HealthWidget::content(entryOf<HealthWidget::Entry>(s)).details, "312 cycles · 88\u00a0°F");
  s.estimate.state = PowerState::noBattery;
  EXPECT_TRUE(HealthWidget::content(entryOf<HealthWidget::Entry>(s)).hint);
  EXPECT_TRUE(HealthWidget::content(entryOf<HealthWidget::Entry>(SharedSnapshot::empty())).hint);
}

// Accessories

TEST(AccessoriesWidget, LowestFirstInPublishedOrderAtMostFour) {
  SharedSnapshot s = written(0);
  // Two accessories share 10 percent, and b must stay before d as in the input. With b, d, e and a
  // the limit of four is reached, so c, the fullest, is left out.
  s.accessories =
      std::vector<AccessoryBattery>{{"a", "A", 50}, {"b", "B", 10}, {"c", "C", 90}, {"d", "D", 10}, {"e", "E", 30}};
  auto c = AccessoriesWidget::content(entryOf<AccessoriesWidget::Entry>(s));
  EXPECT_EQ(c.body, AccessoriesWidget::Body::list);
  std::string order;
  for (const auto& a : c.shown) order += a.id;
  EXPECT_EQ(order, "bdea");

  // An empty list and no list at all are told to the user in the same way, as none and not as the
  // hint.
  s.accessories = std::vector<AccessoryBattery>{};
  EXPECT_EQ(AccessoriesWidget::content(entryOf<AccessoriesWidget::Entry>(s)).body, AccessoriesWidget::Body::none);
  s.accessories.reset();
  EXPECT_EQ(AccessoriesWidget::content(entryOf<AccessoriesWidget::Entry>(s)).body, AccessoriesWidget::Body::none);
  s.accessories = std::vector<AccessoryBattery>{{"a", "A", 50}};
  // Age outranks content: the list has an entry, yet once stale it gives way to the hint.
  s.written = kNow - 901;
  EXPECT_EQ(AccessoriesWidget::content(entryOf<AccessoriesWidget::Entry>(s)).body, AccessoriesWidget::Body::hint);
}

// Network

TEST_F(WidgetContent, NetworkRatesTextsAndFooter) {
  // A missing or NaN rate is a dash, a negative one counts as zero, and a huge one stops at 1,000
  // TB/s, which bounds the length of the text. Units step by 1000, so 2400000 bytes are 2.4 MB.
  EXPECT_EQ(NetworkWidget::rateText(std::nullopt), "—");
  EXPECT_EQ(NetworkWidget::rateText(std::nan("")), "—");
  EXPECT_EQ(NetworkWidget::rateText(-5), "0\u00a0KB/s");
  EXPECT_EQ(NetworkWidget::rateText(0), "0\u00a0KB/s");
  EXPECT_EQ(NetworkWidget::rateText(2400000), "2.4\u00a0MB/s");
  EXPECT_EQ(NetworkWidget::rateText(1e20), "1,000\u00a0TB/s");

  SharedSnapshot s = written(0);
  // The history is 1200 seconds old while the snapshot is new: freshness follows written, and the
  // footer takes its time from here.
  s.historyUpdated = kNow - 1200;
  NetworkSummary n;
  // The upload rate stays unset, which must show as a dash and not as 0 KB/s. The single non-zero
  // total of today makes Wi-Fi the one active link.
  n.rateIn = 1000;
  n.today = {5000, 0, 0, 0, 0};
  n.metered = true;
  s.network = n;
  NetworkWidget::Entry e;
  e.date = kNow;
  e.snapshot = s;
  auto c = NetworkWidget::content(e);
  EXPECT_EQ(c.downloadText, "1\u00a0KB/s");  // the app's figures
  EXPECT_EQ(c.uploadText, "—");
  EXPECT_TRUE(c.metered && c.refresh);
  EXPECT_EQ(c.activeLinks, std::vector<NetworkLink>{NetworkLink::wifi});
  EXPECT_EQ(c.footer, "Updated 1:40 PM");  // the app's last history
  EXPECT_TRUE(c.footerInSmall);
  EXPECT_TRUE(c.apps.empty());
  EXPECT_EQ(c.appsEmpty, "No per-app figures for this traffic") << "today's Wi-Fi moved data";
  // A copy, so that e keeps its traffic for the stale case below.
  auto quiet = e;
  quiet.snapshot.network->today = {};
  EXPECT_EQ(NetworkWidget::content(quiet).appsEmpty, "No network activity yet");

  e.snapshot.written = kNow - 901;
  c = NetworkWidget::content(e);
  EXPECT_TRUE(c.stale);
  EXPECT_FALSE(c.metered || c.refresh);
  EXPECT_TRUE(c.activeLinks.empty());
  EXPECT_EQ(c.footer, "Updated 1:40 PM");

  // Fresh again but without a network part, and with trackNetwork unset, which together read as
  // tracking being off.
  e.snapshot.written = kNow;
  e.snapshot.network.reset();
  c = NetworkWidget::content(e);
  EXPECT_FALSE(c.tracking || c.refresh);
  EXPECT_EQ(c.downloadText, "—");
  EXPECT_EQ(c.footer, "Updated 1:40 PM");
}

// "Network tracking is off" only where the app's setting is off: an app that tracks the network but has no
// link to count yet (a machine without one) has measured nothing, which is said as such.
TEST_F(WidgetContent, NetworkTrackingIsOffOnlyWhereTheAppSaysSo) {
  // The track field is what the app said, network whether a summary is present. An answer from the
  // app decides by itself, so true without a summary is still tracking; without an answer, the
  // presence of a summary decides.
  struct Case {
    const char* what;
    std::optional<bool> track;
    bool network;
    bool tracking;
    const char* appsEmpty;
  } cases[] = {
      {"on, nothing counted yet", true, false, true, "No network activity yet"},
      {"off", false, false, false, ""},
      {"not said, no network part (an app that did not say)", std::nullopt, false, false, ""},
      {"not said, a network part", std::nullopt, true, true, "No network activity yet"},
  };
  for (const auto& c : cases) {
    NetworkWidget::Entry e;
    e.date = kNow;
    e.snapshot = written(0);
    e.snapshot.trackNetwork = c.track;
    // An empty summary counts as present but carries no rates, so the download text stays a dash.
    if (c.network) e.snapshot.network = NetworkSummary{};
    const auto content = NetworkWidget::content(e);
    EXPECT_EQ(content.tracking, c.tracking) << c.what;
    EXPECT_EQ(content.refresh, c.tracking) << c.what;
    EXPECT_EQ(content.appsEmpty, c.appsEmpty) << c.what;
    EXPECT_EQ(content.downloadText, "—") << c.what << ": nothing measured";
  }
}

// The widget shows the rates the app measured, as the app's panel does, not a reading of its own of the
// links it sees (which on a machine the app simulates, or behind a link the app does not count, differ).
TEST_F(WidgetContent, NetworkTimelineShowsTheAppsRatesAtOnce) {
  FakeClock clock(kNow);
  ManualRunLoop loop(clock);
  MemoryDefaults group;
  SharedSnapshot s = written(0);
  NetworkSummary n;
  n.rateIn = 340000;
  n.rateOut = 41000;
  s.network = n;
  // The snapshot is stored encoded, as the widget reads it, so the rates below have also passed
  // through encoding and decoding.
  const std::string text = s.encode();
  group.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
  widgets::Context context;
  context.appGroup = &group;
  context.clock = &clock;
  context.loop = &loop;
  NetworkWidget::Widget widget;
  // Declared before pending, so it outlives the timer whose callback writes to it by reference.
  std::optional<widgets::Timeline> timeline;
  Timer pending = widget.timeline(context, {}, [&](widgets::Timeline t) { timeline = std::move(t); });
  // The loop is not stepped in this test, so the callback must have run inside timeline() itself.
  // The assertion also stops the test before an empty optional would be dereferenced.
  ASSERT_TRUE(timeline) << "no measurement to wait for";
  const auto& entry = *timeline->entries[0];
  EXPECT_EQ(entry.date, kNow);
  EXPECT_EQ(timeline->reloadAfter, kNow + 1800);
  // The timeline holds its entries by their base type; the cast relies on this widget having
  // filled it with entries of its own.
  const auto c = NetworkWidget::content(static_cast<const NetworkWidget::Entry&>(entry));
  EXPECT_EQ(c.downloadText, "340\u00a0KB/s");
  EXPECT_EQ(c.uploadText, "41\u00a0KB/s");
}

// Controls

TEST_F(WidgetContent, ControlsReadTheMirroredFlagAndWordTheTimeLeft) {
  MemoryDefaults group;
  // A null store and an unset key both read as off. The string "true" does not count either: the
  // flag has to be stored as a bool.
  EXPECT_FALSE(Controls::chargeControlOn(nullptr));
  EXPECT_FALSE(Controls::chargeControlOn(&group));
  group.setString(Controls::kChargeControlOnKey, "true");
  EXPECT_FALSE(Controls::chargeControlOn(&group));
  group.setBool(Controls::kChargeControlOnKey, true);
  EXPECT_TRUE(Controls::chargeControlOn(&group));
  EXPECT_EQ(Controls::chargeControlSymbol(true), "bolt.batteryblock.fill");
  EXPECT_EQ(Controls::chargeControlSymbol(false), "bolt.batteryblock");

  // At 900 seconds the end time is still trusted; one second later the text falls back to the
  // charge, the 60 percent set by written(). An empty snapshot offers neither and asks for the app
  // to be opened, while the preview names a time three hours ahead.
  SharedSnapshot s = written(900);
  s.estimate.until = kNow + 3600;
  EXPECT_EQ(Controls::timeLeftValue(s, kNow), "Until 3:00 PM");
  s.written = kNow - 901;
  EXPECT_EQ(Controls::timeLeftValue(s, kNow), "60%");
  EXPECT_EQ(Controls::timeLeftValue(SharedSnapshot::empty(), kNow), "Open Avrine to update");
  EXPECT_EQ(Controls::timeLeftPreview(kNow), "Until 5:00 PM");
}

}  // namespace
}  // namespace avrine::test_widget_content
