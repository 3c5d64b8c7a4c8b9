#include "app/shots/figure_gathering.h"

#include <algorithm>
#include <regex>

#include "app/alerts/calendar_watch.h"
#include "app/core/app_intents.h"
#include "app/core/intent_declarations.h"
#include "app/core/open_window_proxy.h"
#include "app/sensors/sleep_watch.h"
#include "app/ui/menubar/connection/connection_card.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "app/ui/window/common/top_apps_view.h"
#include "app/ui/window/history/history_page.h"
#include "app/ui/window/network/network_content.h"
#include "app/ui/window/overview/overview_content.h"
#include "app/ui/window/sessions/sessions_view.h"
#include "app/ui/window/thermals/thermals_content.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/history_chart.h"
#include "widget/battery_widget.h"
#include "widget/power_widget.h"
#include "widget/thermals_widget.h"

namespace avrine {

namespace {

using FigureAgreement::Shown;

// Half of the last digit each kind of text shows.
constexpr double kWholePercent = 0.5;
constexpr double kOneDecimal = 0.05;
constexpr double kWholeWatt = 0.5;
constexpr double kWholeMinute = 30;
constexpr double kFiveMinutes = 150;

struct Collector {
  GatheredFigures& out;
  void number(const std::string& figure, const std::string& view, const std::optional<std::string>& text,
              double rounding) {
    if (!text) return;
    if (auto v = FigureAgreement::firstNumber(*text)) out.shown.push_back({figure, view, *v, rounding});
  }
  // `coarse`: beyond half an hour the text is rounded to 5 minutes (the widgets' short texts).
  void duration(const std::string& view, const std::optional<std::string>& text, bool coarse = false) {
    if (!text) return;
    if (auto v = FigureAgreement::durationSeconds(*text))
      out.shown.push_back({"time left", view, *v, coarse && *v > 1800 ? kFiveMinutes : kWholeMinute});
  }
  void value(const std::string& figure, const std::string& view, std::optional<double> v, double rounding) {
    if (v) out.shown.push_back({figure, view, *v, rounding});
  }
};

// The clock time in `text` as a date: the first at or after the start of `now`'s day that shows it.
std::optional<Date> clockDate(const std::optional<std::string>& text, Date now) {
  if (!text) return std::nullopt;
  const auto seconds = FigureAgreement::clockSeconds(*text);
  if (!seconds) return std::nullopt;
  const cal::Calendar calendar(L10n::currentLocale());
  Date at = calendar.startOfDay(now) + *seconds;
  // A time before now that lies more than twelve hours back is tomorrow's.
  if (at < now - 12 * 3600.0) at = at + 86400.0;
  return at;
}

std::optional<IntentReply> ask(AppContainer& app, ManualRunLoop& loop, const char* action) {
  AppIntents intents(loop, OpenWindowProxy::shared(), [&app] { return &app; });
  std::optional<IntentReply> reply;
  intents.perform(IntentRequest{action, {}}, [&reply](IntentReply r) { reply = std::move(r); });
  loop.runPending();
  intents.cancelAll();
  return reply;
}

std::optional<double> field(const IntentReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.value)
    if (key == name) {
      if (auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
      if (auto* real = std::get_if<double>(&value)) return *real;
      if (auto* text = std::get_if<std::string>(&value)) return FigureAgreement::firstNumber(*text);
    }
  return std::nullopt;
}

std::optional<double> highestWatts(const std::vector<HistoryPoint>& points) {
  std::optional<double> top;
  for (const auto& p : points)
    if (p.watts) top = std::max(top.value_or(*p.watts), *p.watts);
  return top;
}

// The draw behind the headline's time left against the draw the history shows, for a battery that
// drains. The time left is the energy above the reserve at the estimator's draw, shown with a likely
// range of 15 % either side: today's stretch on battery, spent at the rate it went, must end within that
// range. The week's average is another figure (other days, other work), but the estimate takes a draw
// from half to twice the history's as the same use, and no further apart may they lie.
void gatherDrawFigures(GatheredFigures& out, const std::optional<Reading>& reading,
                       const std::optional<std::string>& headline, const std::vector<views::StatTileData>& tiles) {
  constexpr double kEmptyFraction = 0.05, kLikelyBand = 0.15, kSameUseRatio = 2.0;
  if (!reading || !reading->mah || !reading->maxMah || !reading->mv || !headline || tiles.size() < 3) return;
  const auto left = FigureAgreement::durationSeconds(*headline);
  if (!left || *left <= 0) return;
  const double mah = static_cast<double>(*reading->mah), maxMah = static_cast<double>(*reading->maxMah);
  const double aboveReserve = std::max(mah / maxMah - kEmptyFraction, 0.0);
  const double watts = std::max(mah - maxMah * kEmptyFraction, 0.0) * static_cast<double>(*reading->mv) / 1e6 /
                       (*left / 3600);
  // Today: "3 h 33 min" on battery, "42% of the battery used".
  const auto today = FigureAgreement::durationSeconds(tiles[1].value);
  const auto used = tiles[1].detail ? FigureAgreement::firstNumber(*tiles[1].detail) : std::nullopt;
  if (today && used && *today > 0 && *used >= 1) {
    const double atTodaysRate = aboveReserve * 100 / *used * *today;
    out.shown.push_back({"time left (today's draw)", "panel header", *left, kLikelyBand * *left + kWholeMinute});
    // The used percent is whole: half a point of it moves the rate by that share.
    out.shown.push_back(
        {"time left (today's draw)", "overview today tile", atTodaysRate, atTodaysRate * kWholePercent / *used});
  }
  // The week: "At your 7-day average of 8.4 W".
  if (const auto average = tiles[2].detail ? FigureAgreement::firstNumber(*tiles[2].detail) : std::nullopt) {
    const Shown now{"draw behind the time left", "panel header", watts, 0};
    const Shown week{"7-day average draw", "overview tile", *average, kOneDecimal};
    out.bounds.push_back({now, {"twice the 7-day average draw", "overview tile", kSameUseRatio * *average, 0}});
    out.bounds.push_back({week, {"twice the draw behind the time left", "panel header", kSameUseRatio * watts, 0}});
  }
}

// "Charge limit 80% · charging resumes below 75%": the limit and where charging resumes.
void limitFigures(GatheredFigures& out, const std::string& view, const std::optional<std::string>& text) {
  static const std::regex kLimit(R"(Charge limit (\d+)\s?% · charging resumes below (\d+)\s?%)");
  std::smatch m;
  if (!text || !std::regex_search(*text, m, kLimit)) return;
  out.shown.push_back({"charge limit", view, std::stod(m[1].str()), 0});
  out.shown.push_back({"charging resumes below", view, std::stod(m[2].str()), 0});
}

// The time left in a headline and the end in the line under it, while the battery drains.
void timeLeftFigures(GatheredFigures& out, const std::string& view, const Estimate& e, const std::string& headline,
                     const std::optional<std::string>& subline, Date now) {
  if (!isDraining(e.state) || e.settling || e.stale) return;
  Collector{out}.duration(view, headline);
  if (const auto end = clockDate(subline, now)) out.shown.push_back({"end of the battery", view, end->seconds, kWholeMinute});
}

// "CPU 96% at 207 °F · slowed to cool": the CPU's temperature, and whether the system slows the laptop.
void systemFigures(GatheredFigures& out, const std::string& view, const std::string& text) {
  if (const auto t = FigureAgreement::temperature(text)) out.shown.push_back({"CPU temperature (°C)", view, t->celsius, t->rounding});
  out.shown.push_back({"slowed to cool (1 yes)", view, text.find("slowed to cool") != std::string::npos ? 1.0 : 0.0, 0});
}

// The kernel's time left is its own figure: the energy left at the draw now, whatever the app's
// estimate says. "Energy left 34.2 Wh" at "Using now 24.0 W" is 1 h 26 min, each figure's last digit
// moving it by its share.
void kernelTimeLeftFigures(GatheredFigures& out, const std::vector<OverviewContent::Fact>& facts,
                           const std::optional<std::string>& usingNow) {
  std::optional<double> energy, kernel;
  for (const auto& fact : facts) {
    if (fact.label == L10n::tr("Energy left")) energy = FigureAgreement::firstNumber(fact.value);
    if (fact.label == L10n::tr("Kernel estimate") && fact.value.find(L10n::tr("%@ left", {""})) != std::string::npos)
      kernel = FigureAgreement::durationSeconds(fact.value);
  }
  const auto watts = usingNow ? FigureAgreement::firstNumber(*usingNow) : std::nullopt;
  if (!energy || !kernel || !watts || *watts < 1) return;
  const double seconds = *energy / *watts * 3600;
  out.shown.push_back({"kernel time left", "overview facts", *kernel, kWholeMinute});
  out.shown.push_back({"kernel time left", "overview energy left at the draw now", seconds,
                       seconds * (kOneDecimal / *energy + kOneDecimal / *watts)});
}

}  // namespace

namespace ShownBy {

std::vector<Shown> overview(const Estimate& e, const std::optional<Reading>& reading,
                            const std::optional<SystemLoad>& load, const BatteryStats& stats, Date now) {
  GatheredFigures out;
  Collector c{out};
  c.number("percent", "overview ring", OverviewContent::ringAccessibilityLabel(e, e.state == PowerState::charging),
           kWholePercent);
  if (reading) out.shown.push_back({"plugged in", "overview", reading->external ? 1.0 : 0.0, 0});
  const auto subline = StatusText::subline(e, now);
  timeLeftFigures(out, "overview header", e, StatusText::headline(e, now), subline, now);
  limitFigures(out, "overview header", subline);
  const auto tiles = OverviewContent::tiles(e, reading, load, stats);
  if (!tiles.empty()) c.number("using", "overview tile", tiles.front().value, kOneDecimal);
  if (reading && !tiles.empty()) kernelTimeLeftFigures(out, OverviewContent::facts(*reading), tiles.front().value);
  return out.shown;
}

std::vector<Shown> thermals(const std::optional<SystemLoad>& load, const std::optional<Reading>& reading) {
  GatheredFigures out;
  for (const auto& tile : ThermalsContent::tiles(load, reading)) {
    if (tile.systemImage == "cpu")
      if (const auto t = FigureAgreement::temperature(tile.value))
        out.shown.push_back({"CPU temperature (°C)", "thermals tile", t->celsius, t->rounding});
    if (tile.title == L10n::tr("Performance"))
      out.shown.push_back({"slowed to cool (1 yes)", "thermals tile", tile.tint == views::Tint::red ? 1.0 : 0.0, 0});
  }
  return out.shown;
}

std::vector<FigureAgreement::Bound> thermalsChart(const std::vector<Shown>& tiles, const std::vector<LoadPoint>& chart) {
  // The chart ends at now: its newest point is the highest of its bucket's samples, now's among them,
  // and shaded when the system slowed the laptop at any of them.
  constexpr double kSampleToLive = 1;
  std::vector<FigureAgreement::Bound> out;
  const auto newest = std::find_if(chart.rbegin(), chart.rend(), [](const LoadPoint& p) { return p.cpuTemp; });
  if (newest == chart.rend()) return out;
  for (const Shown& tile : tiles) {
    if (tile.figure == "CPU temperature (°C)")
      out.push_back({tile, {"highest CPU temperature (°C)", "thermals chart's newest point", *newest->cpuTemp, kSampleToLive}});
    if (tile.figure == "slowed to cool (1 yes)")
      out.push_back({tile, {"slowed to cool (1 yes)", "thermals chart's newest point", newest->throttling ? 1.0 : 0.0, 0}});
  }
  return out;
}

std::vector<Shown> chargingPage(const std::string& statusLine) {
  GatheredFigures out;
  limitFigures(out, "charging page", statusLine);
  return out.shown;
}

std::vector<Shown> panel(const Estimate& e, const std::optional<Reading>& reading,
                         const std::optional<SystemLoad>& load, Date now) {
  GatheredFigures out;
  Collector c{out};
  const auto header = PanelContent::header(e, reading, now);
  c.number("percent", "panel header", header.percent ? header.percent : std::optional(header.headline), kWholePercent);
  if (reading) out.shown.push_back({"plugged in", "panel", reading->external ? 1.0 : 0.0, 0});
  timeLeftFigures(out, "panel header", e, header.headline, header.subline, now);
  limitFigures(out, "panel header", header.subline);
  for (const auto& row : PanelContent::statusRows(e, reading, load, std::nullopt, std::nullopt, true)) {
    if (row.kind == PanelContent::RowKind::powerDraw) c.number("using", "panel status", row.text, kOneDecimal);
    if (row.kind == PanelContent::RowKind::system) systemFigures(out, "panel status", row.text);
  }
  return out.shown;
}

std::vector<Shown> label(const std::optional<std::string>& text, const Estimate& e, MenuBarMode mode) {
  GatheredFigures out;
  if (!text) return out.shown;
  if (isDraining(e.state) && !e.settling && !e.stale && (mode == MenuBarMode::timeLeft || mode == MenuBarMode::both)) {
    // "1:44", hours and minutes left.
    if (const auto left = FigureAgreement::clockSeconds(*text)) out.shown.push_back({"time left", "tray label", *left, kWholeMinute});
  } else if (e.state == PowerState::hold || e.state == PowerState::notCharging) {
    Collector{out}.number("percent", "tray label", text, kWholePercent);
  }
  return out.shown;
}

std::vector<Shown> widgets(const SharedSnapshot& snapshot, Date now) {
  GatheredFigures out;
  Collector c{out};
  const auto battery = BatteryWidget::content(BatteryWidget::entry(now, snapshot, BatteryWidget::Configuration{}));
  c.number("percent", "battery widget", battery.percent, kWholePercent);
  const Estimate& e = snapshot.estimate;
  if (isDraining(e.state) && !e.settling && !e.stale) {
    // The widget names the time left in its headline or in the line below, the end in the other.
    const bool timeFirst = FigureAgreement::durationSeconds(battery.headline).has_value();
    c.duration("battery widget", timeFirst ? std::optional(battery.headline) : battery.phrase, true);
    if (const auto end = clockDate(timeFirst ? battery.phrase : std::optional(battery.headline), now))
      out.shown.push_back({"end of the battery", "battery widget", end->seconds, kWholeMinute});
  }
  c.number("using", "battery widget", battery.powerDraw, kOneDecimal);
  PowerWidget::Entry power;
  power.date = now;
  power.snapshot = snapshot;
  c.number("using", "power widget", PowerWidget::content(power).figure, kOneDecimal);
  ThermalsWidget::Entry thermal;
  thermal.date = now;
  thermal.snapshot = snapshot;
  const auto thermals = ThermalsWidget::content(thermal);
  if (!thermals.figures.hint) {
    if (const auto t = FigureAgreement::temperature(thermals.figures.cpu))
      out.shown.push_back({"CPU temperature (°C)", "thermals widget", t->celsius, t->rounding});
    out.shown.push_back({"slowed to cool (1 yes)", "thermals widget", thermals.header.red ? 1.0 : 0.0, 0});
  }
  return out.shown;
}

std::vector<Shown> chartLegend(const std::string& view, const std::string& chargeValue) {
  GatheredFigures out;
  Collector{out}.number("percent", view, chargeValue, kWholePercent);
  return out.shown;
}

}  // namespace ShownBy

std::vector<std::string> sleepFaults(AppContainer& app, ManualRunLoop& loop, HistoryStore& history) {
  std::vector<std::string> out;
  const cal::Calendar calendar(L10n::currentLocale());
  for (const SleepPeriod& sleep : app.sleep().periods.value()) {
    // The minutes at either end are the laptop's going to sleep and waking.
    constexpr double kEdge = 300;
    const Date from = sleep.start + kEdge, to = sleep.end - kEdge;
    if (to <= from) continue;
    std::vector<HistoryPoint> points;
    std::vector<LoadPoint> load;
    history.points(from, to, 120, [&points](std::vector<HistoryPoint> p) { points = std::move(p); });
    history.load(from, to, 120, [&load](std::vector<LoadPoint> p) { load = std::move(p); });
    history.waitIdle();
    loop.runPending();
    std::optional<double> cpu, watts;
    for (const auto& p : load)
      if (p.cpu) cpu = std::max(cpu.value_or(*p.cpu), *p.cpu);
    for (const auto& p : points)
      if (p.watts && p.onBattery) watts = std::max(watts.value_or(*p.watts), *p.watts);
    const std::string name = "the sleep listed at " + calendar.monthDay(sleep.start) + ", " +
                             calendar.shortTime(sleep.start) + "–" + calendar.shortTime(sleep.end);
    for (auto& line : FigureAgreement::awakeInSleep(name, cpu, watts)) out.push_back(std::move(line));
  }
  return out;
}

void gatherSleepFigures(GatheredFigures& out, AppContainer& app, ManualRunLoop& loop) {
  const auto& sleeps = app.sleep().periods.value();
  const cal::Calendar calendar(L10n::currentLocale());
  for (const SleepPeriod& sleep : sleeps) {
    std::vector<HistoryPoint> points;
    app.history().points(sleep.start, sleep.end, 120, [&points](std::vector<HistoryPoint> p) { points = std::move(p); });
    app.history().waitIdle();
    loop.runPending();
    const bool onBattery = std::all_of(points.begin(), points.end(), [](const HistoryPoint& p) { return p.onBattery; });
    const std::string view = "history through the sleep at " + calendar.shortTime(sleep.start);
    out.shown.push_back({"on battery through a listed sleep (1 yes)", "sleeps list", 1, 0});
    out.shown.push_back({"on battery through a listed sleep (1 yes)", view, onBattery ? 1.0 : 0.0, 0});
  }
}

GatheredFigures gatherFigures(AppContainer& app, ManualRunLoop& loop, const PanelViewModel& panel,
                              const MainViewModel& window, Date now) {
  GatheredFigures out;
  Collector c{out};
  BatteryMonitor& monitor = app.monitor();
  const Estimate e = monitor.estimate.value();
  const std::optional<Reading> reading = monitor.reading.value();
  const bool charging = e.state == PowerState::charging;

  // Percent.
  const auto header = PanelContent::header(e, reading, now);
  c.number("percent", "panel header", header.percent ? header.percent : std::optional(header.headline),
           kWholePercent);
  c.number("percent", "overview ring", OverviewContent::ringAccessibilityLabel(e, charging), kWholePercent);
  const auto status = ask(app, loop, intents::kGetBatteryStatus);
  if (status) c.value("percent", "avrine do", field(*status, "percent"), kWholePercent);
  const SharedSnapshot& snapshot = app.sharedState().snapshot();
  const auto battery = BatteryWidget::content(BatteryWidget::entry(now, snapshot, BatteryWidget::Configuration{}));
  c.number("percent", "battery widget", battery.percent, kWholePercent);
  // The charts' legends name the point they show: with no pointer, the live reading, as the panel gives it.
  if (const auto shown = views::HistoryChart::shownPoint(panel.points.value(), std::nullopt,
                                                         PanelContent::livePoint(e, reading, panel.span(), now))) {
    c.number("percent", "panel chart legend", views::HistoryChart::chargeLegendValue(*shown), kWholePercent);
    // "Power on battery": the same figure as "Using" only while the laptop runs on its battery.
    if (isDraining(e.state))
      c.number("using", "panel chart legend", views::HistoryChart::powerLegendValue(*shown), kOneDecimal);
    if (reading)
      out.shown.push_back(Shown{"plugged in", "panel chart legend", shown->onBattery ? 0.0 : 1.0, 0});
  }
  // The chart's newest stored point is the header's moment a sample or a bucket before: plugged in as the
  // reading is, and at its charge within what a battery on a charger gains in that time (a few points).
  constexpr double kChartsLastStep = 3;
  if (const auto& points = panel.points.value(); !points.empty() && reading) {
    out.shown.push_back(Shown{"plugged in", "panel chart's last point", points.back().onBattery ? 0.0 : 1.0, 0});
    out.shown.push_back(Shown{"percent", "panel chart's last point", points.back().fraction * 100, kChartsLastStep});
  }
  if (const auto shown = views::HistoryChart::shownPoint(window.todayPoints.value(), std::nullopt,
                                                         views::HistoryChart::livePoint(e, reading, now))) {
    c.number("percent", "overview chart legend", views::HistoryChart::chargeLegendValue(*shown), kWholePercent);
    if (reading) out.shown.push_back(Shown{"plugged in", "overview chart legend", shown->onBattery ? 0.0 : 1.0, 0});
  }
  if (reading) out.shown.insert(out.shown.begin(), Shown{"plugged in", "reading", reading->external ? 1.0 : 0.0, 0});

  // Time left and its end.
  if (isDraining(e.state) && !e.settling && !e.stale) {
    c.duration("panel header", header.headline);
    if (const auto left = ask(app, loop, intents::kGetBatteryTimeLeft)) c.duration("avrine do", left->text);
    // The widget names the time left in its headline or in the line below, the end in the other.
    const bool timeFirst = FigureAgreement::durationSeconds(battery.headline).has_value();
    c.duration("battery widget", timeFirst ? std::optional(battery.headline) : battery.phrase, true);
    const auto label = MenuBarLabel::content(e, MenuBarMode::timeLeft, false, now, true, 0);
    c.duration("tray label", label.text);
    const Shown clock{"now", "clock", now.seconds, 0};
    // The end of the battery: one time wherever it is named, never one already past. The calendar warning
    // names it as the time the battery runs out around.
    const auto warning = app.calendarWatch().warning.value();
    for (const auto& [view, text] : {std::pair{"panel header", header.subline},
                                     {"battery widget", timeFirst ? battery.phrase : std::optional(battery.headline)},
                                     {"calendar warning", warning}})
      if (const auto end = clockDate(text, now)) {
        out.shown.push_back({"end of the battery", view, end->seconds, kWholeMinute});
        out.bounds.push_back({clock, {"end of the battery", view, end->seconds, kWholeMinute}});
      }
  }

  // Using.
  for (const auto& row : PanelContent::statusRows(e, reading, monitor.load.value(), std::nullopt, std::nullopt, true))
    if (row.kind == PanelContent::RowKind::powerDraw) c.number("using", "panel status", row.text, kOneDecimal);
  const auto tiles = OverviewContent::tiles(e, reading, monitor.load.value(), window.stats.value());
  if (!tiles.empty()) {
    c.number("using", "overview tile", tiles.front().value, kOneDecimal);
    // The tile's peak of the last 8 hours is the peak of the moment it shows too.
    const auto usingNow = FigureAgreement::firstNumber(tiles.front().value);
    const auto peak = tiles.front().detail ? FigureAgreement::firstNumber(*tiles.front().detail) : std::nullopt;
    if (usingNow && peak && !charging)
      out.bounds.push_back(
          {{"using", "overview tile", *usingNow, kOneDecimal}, {"peak", "overview tile", *peak, kWholeWatt}});
  }
  // "Plugged in so far" says the laptop has not run on its battery today, which the reading must not deny.
  if (reading && tiles.size() > 1 && tiles[1].detail == L10n::tr("Plugged in so far"))
    out.shown.push_back(Shown{"plugged in", "overview today tile", 1.0, 0});
  if (isDraining(e.state) && !e.settling && !e.stale) gatherDrawFigures(out, reading, header.headline, tiles);
  gatherSleepFigures(out, app, loop);
  c.number("using", "battery widget", battery.powerDraw, kOneDecimal);
  if (status) c.value("using", "avrine do", field(*status, "watts"), kOneDecimal);
  PowerWidget::Entry power;
  power.snapshot = snapshot;
  c.number("using", "power widget", PowerWidget::content(power).figure, kOneDecimal);

  // Peak: the History tile's names the span's highest sample, and its chart (the same span) draws it.
  const HistorySpan span{window.range.value(), window.period.value()};
  const auto historyTiles =
      HistoryContent::tiles(HistoryContent::spanSessions(window.sessions.value(), span, now), window.points.value(),
                            window.peak.value());
  if (historyTiles.size() > 2 && historyTiles[2].detail) {
    c.number("peak", "history tile", historyTiles[2].detail, kWholeWatt);
    c.value("peak", "history chart's top", highestWatts(window.points.value()), kOneDecimal);
  }
  return out;
}

namespace {

// A byte count shown as a figure, with its unit's rounding.
std::optional<Shown> bytesShown(const std::string& figure, const std::string& view, const std::string& text) {
  const auto amount = FigureAgreement::byteAmount(text);
  if (!amount) return std::nullopt;
  return Shown{figure, view, amount->bytes, amount->rounding};
}

// Several shown figures as one: their sum within the sum of their roundings.
Shown summedFigure(const std::string& figure, const std::string& view, const std::vector<Shown>& parts) {
  Shown sum{figure, view, 0, 0};
  for (const Shown& s : parts) {
    sum.value += s.value;
    sum.rounding += s.rounding;
  }
  return sum;
}

// The Network page's links over its span hold its apps over the same span: a bound added to `out`. The
// links' total, none when the page shows no link traffic.
std::optional<Shown> pageTrafficBounds(GatheredFigures& out, const NetworkPageContent& page, const std::string& view) {
  std::vector<Shown> links, pageApps;
  const std::size_t rateTiles = page.trackingOff ? 0 : 2;
  for (std::size_t i = rateTiles; i < page.tiles.size(); ++i)
    if (auto s = bytesShown("link traffic", view + " " + page.tiles[i].title, page.tiles[i].value)) links.push_back(*s);
  for (const auto& row : page.apps)
    if (auto s = bytesShown("app traffic", view + " " + row.label, row.total)) pageApps.push_back(*s);
  if (links.empty()) return std::nullopt;
  const Shown linksTotal = summedFigure("link traffic", view, links);
  if (!pageApps.empty()) out.bounds.push_back({summedFigure("apps' traffic", view, pageApps), linksTotal});
  return linksTotal;
}

// The network figures: the panel's connection card and the Network page at the same moment, both with
// the live figures the panel holds.
void gatherNetworkFigures(GatheredFigures& out, AppContainer& app, const PanelNetwork& live,
                          const PanelViewModel& panel, const MainViewModel& window, Date now) {
  if (!live.connection) return;
  const auto& monitorDelta = app.monitor().network.value();
  const auto values =
      PanelContent::connectionValues(live, monitorDelta, panel.networkToday.value(), panel.networkApps.value());
  const auto card = ConnectionCard::content(*live.connection, values.rate, values.today, values.apps);
  NetworkLive pageLive;
  pageLive.pending = live.pending;
  pageLive.apps = live.apps;
  const HistorySpan span{window.range.value(), window.period.value()};
  const StoredNetwork stored{span, window.network.value(), window.networkTotals.value(), window.networkApps.value()};
  const auto page = NetworkContent::content(monitorDelta, pageLive, stored, now, cal::Calendar(L10n::currentLocale()));

  // The link the panel names is the one whose traffic the page counts.
  const auto kind = live.connection->kind;
  if ((kind == NetworkConnection::Kind::wifi || kind == NetworkConnection::Kind::ethernet) &&
      page.shownLinks.size() == 1) {
    out.shown.push_back(
        {"link (1 Wi-Fi, 2 Ethernet)", "panel connection", kind == NetworkConnection::Kind::wifi ? 1.0 : 2.0, 0});
    out.shown.push_back(
        {"link (1 Wi-Fi, 2 Ethernet)", "network page", page.shownLinks.front() == NetworkLink::wifi ? 1.0 : 2.0, 0});
  }

  // Today's traffic holds every app listed beside it, each and all together.
  if (!card.tracking) return;
  const auto today = bytesShown("link traffic today", "panel connection", card.todayValue);
  if (!today) return;
  std::vector<Shown> apps;
  for (const auto& row : card.apps)
    if (auto s = bytesShown("app traffic today", "panel connection " + row.label, row.value)) {
      out.bounds.push_back({*s, *today});
      apps.push_back(*s);
    }
  if (apps.size() > 1) out.bounds.push_back({summedFigure("apps' traffic today", "panel connection", apps), *today});

  // The page's links over its span hold its apps over the same span, and, over the last 24 hours,
  // today's traffic too.
  const auto linksTotal = pageTrafficBounds(out, page, "network page");
  if (linksTotal && !span.period && span.range == HistoryRange::hours24) out.bounds.push_back({*today, *linksTotal});
}

// The listed apps' shares: of the listed apps' energy they add up to the whole; of all battery use
// they never pass it.
void gatherShareFigures(GatheredFigures& out, const std::string& view, const std::vector<AppEnergy>& apps,
                        const std::optional<BatteryEnergy>& battery) {
  const auto content = TopApps::content(apps, "", battery);
  if (content.rows.empty()) return;
  std::vector<Shown> shares;
  for (const auto& row : content.rows) {
    const auto percent = row.figure.rfind(" · ");
    const std::string text = percent == std::string::npos ? row.figure : row.figure.substr(percent);
    if (auto v = FigureAgreement::firstNumber(text)) shares.push_back({"share", view, *v, kWholePercent});
  }
  const Shown whole{"the whole", view, 100, 0};
  const Shown sum =
      summedFigure(content.batteryMode ? "shares of all battery use" : "shares of the apps' energy", view, shares);
  out.bounds.push_back({sum, whole});
  if (!content.batteryMode) out.bounds.push_back({whole, sum});
}

}  // namespace

void gatherUsageFigures(GatheredFigures& out, AppContainer& app, const PanelNetwork& live, const PanelViewModel& panel,
                        const MainViewModel& window, Date now) {
  Collector c{out};
  gatherNetworkFigures(out, app, live, panel, window, now);
  gatherShareFigures(out, "panel apps", panel.topApps.value(), panel.battery.value());
  gatherShareFigures(out, "overview apps", window.overviewApps.value(), window.overviewBattery.value());

  // The last seven days: the overview's charges and History's over that span.
  const BatteryStats& stats = window.stats.value();
  const HistorySpan week{HistoryRange::days7, std::nullopt};
  const auto weekTiles = HistoryContent::tiles(HistoryContent::spanSessions(window.sessions.value(), week, now),
                                               window.points.value(), std::nullopt);
  const auto overview = OverviewContent::tiles(app.monitor().estimate.value(), app.monitor().reading.value(),
                                               app.monitor().load.value(), stats);
  for (const auto& tile : overview)
    if (tile.systemImage == "powerplug.fill") c.number("charges in the last 7 days", "overview tile", tile.value, 0);
  if (weekTiles.size() > 3) c.number("charges in the last 7 days", "history tile over 7 days", weekTiles[3].value, 0);

  // The last 30 days: the Sessions page counts the sessions of the kind its filter names, History the
  // stretches on battery and the charges apart; each of its filters counts what History's figure of that
  // kind counts, and all of them the two together.
  const HistorySpan month{HistoryRange::days30, std::nullopt};
  const auto monthTiles = HistoryContent::tiles(HistoryContent::spanSessions(window.sessions.value(), month, now),
                                                window.points.value(), std::nullopt);
  const auto sessionsCounted = [&](SessionsView::Filter filter) {
    const std::string text = SessionsView::countText(SessionsView::filtered(window.sessions.value(), filter).size());
    const auto dot = text.rfind("\xC2\xB7");
    return FigureAgreement::firstNumber(dot == std::string::npos ? text : text.substr(dot));
  };
  const auto stretches = monthTiles.size() > 3 && monthTiles[0].detail
                             ? FigureAgreement::firstNumber(*monthTiles[0].detail)
                             : std::nullopt;
  const auto charges = monthTiles.size() > 3 ? FigureAgreement::firstNumber(monthTiles[3].value) : std::nullopt;
  if (stretches && charges) {
    c.value("stretches on battery in 30 days", "history tile over 30 days", stretches, 0);
    c.value("stretches on battery in 30 days", "sessions page on battery", sessionsCounted(BatterySession::Kind::battery), 0);
    c.value("charges in 30 days", "history tile over 30 days", charges, 0);
    c.value("charges in 30 days", "sessions page charging", sessionsCounted(BatterySession::Kind::charging), 0);
    c.value("sessions in 30 days", "history tiles over 30 days", *stretches + *charges, 0);
    c.value("sessions in 30 days", "sessions page all", sessionsCounted(std::nullopt), 0);
  }

  // The battery's temperature: Thermals' tile now, History's newest point of the minute before (a
  // degree apart at most).
  const auto& load = window.load.value();
  const auto newest = std::find_if(load.rbegin(), load.rend(), [](const LoadPoint& p) { return p.temperature; });
  if (newest == load.rend()) return;
  for (const auto& tile : ThermalsContent::tiles(app.monitor().load.value(), app.monitor().reading.value())) {
    if (tile.systemImage != "battery.75percent") continue;
    const auto shown = FigureAgreement::firstNumber(tile.value);
    if (!shown) continue;
    const bool fahrenheit = tile.value.find("°F") != std::string::npos;
    out.shown.push_back({"battery temperature (°C)", "thermals tile", fahrenheit ? (*shown - 32) / 1.8 : *shown,
                         fahrenheit ? 0.5 / 1.8 : 0.5});
    out.shown.push_back({"battery temperature (°C)", "history chart's newest", *newest->temperature, 1});
  }
}

void gatherNetworkSpanFigures(GatheredFigures& out, AppContainer& app, ManualRunLoop& loop, const PanelNetwork& live,
                              Date now) {
  NetworkLive pageLive;
  pageLive.pending = live.pending;
  pageLive.apps = live.apps;
  for (const HistoryRange range : {HistoryRange::days7, HistoryRange::days30}) {
    MainViewModel window(
        app.history(), [&app] { return app.monitor().capacityWattHours(); }, loop, app.clock());
    window.range.set(range);
    bool loaded = false;
    window.reload(now, [&loaded] { loaded = true; });
    // A load lands in steps, the store and the main loop taking turns, until both are idle: the span's
    // change starts a load of its own, and only the newest publishes.
    for (int round = 0; round < 100; ++round) {
      app.history().waitIdle();
      if (loop.runPending() == 0 && loaded) break;
    }
    if (!loaded) {
      out.shown.push_back({"network page loaded (1 yes)", "network page", 0, 0});
      out.shown.push_back({"network page loaded (1 yes)", "expected", 1, 0});
      continue;
    }
    const HistorySpan span{range, std::nullopt};
    const StoredNetwork stored{span, window.network.value(), window.networkTotals.value(), window.networkApps.value()};
    const auto page = NetworkContent::content(app.monitor().network.value(), pageLive, stored, now,
                                              cal::Calendar(L10n::currentLocale()));
    pageTrafficBounds(out, page,
                      std::string("network page over ") + (range == HistoryRange::days7 ? "7 days" : "30 days"));
  }
}

std::vector<std::string> agreementFaults(const GatheredFigures& figures, const std::string& state) {
  std::vector<std::string> out;
  for (const auto& line : FigureAgreement::disagreements(figures.shown)) out.push_back(state + ": " + line);
  for (const auto& line : FigureAgreement::exceeded(figures.bounds)) out.push_back(state + ": " + line);
  return out;
}

}  // namespace avrine
