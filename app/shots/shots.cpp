// avrine-shots: renders every page of the main window offscreen on the simulated machine with a seeded
// history, in English and German, light and dark, at the window's least size and on a laptop's and a
// desktop's screen, into PNG files; with --check it fails on a picture that is blank, on any warning Qt
// prints while drawing, on a layout fault (text cut where it could wrap, a widget outside its window,
// a page that scrolls sideways), on a number and its unit laid out on different lines or a unit cut by
// elision, on two pictures asked for at different sizes that came out the same, on text drawn too faint
// against its background, on a figure that two views of one state of the machine show differently
// (window, panel, tray label, widgets, each read as drawn) and on a sleep listed over hours its history
// shows awake (--check-figures checks the figures alone). A warning about threads, parents or timers (a widget or
// timer touched off its thread) fails it always.

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <vector>

#include "app/charge/charge_control_error.h"
#include "app/charge/charge_policy.h"
#include "app/core/app_container.h"
#include "app/history/main_view_model.h"
#include "app/main/seed_history.h"
#include "app/shots/figure_gathering.h"
#include "app/shots/picture_check.h"
#include "app/shots/simulated_machine.h"
#include "app/texts/phrases.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "app/ui/menubar/panel/panel_view.h"
#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/charging/charging_page.h"
#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/overview/overview_page.h"
#include "app/ui/window/common/period_calendar.h"
#include "app/ui/window/common/quit_app_button.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/common/top_apps_view.h"
#include "app/ui/window/frame/window_sizes.h"
#include "app/ui/window/settings/settings_view.h"
#include "app/ui/window/setup/setup_view.h"
#include "app/ui/window/frame/sidebar.h"
#include "platform/runloop/gui_thread.h"
#include "platform/services/sim_service.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_check.h"
#include "shared/views/picture_run.h"
#include "shared/views/view_style.h"
#include "widget/bundle.h"
#include "avrine_source_dir.h"

namespace avrine {
namespace {

struct Shot {
  std::string name;
  QImage image;
  // The size the picture was asked for, where one was: pictures asked for at different sizes must differ.
  std::optional<QSize> requested = std::nullopt;
};

QtMessageHandler gCollect = nullptr;
std::atomic<int> gThreadWarnings{0};

// Counts Qt's warnings about threads, parents and timers, from whichever thread, and hands every message
// on to the picture run's collector.
void countThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && isThreadWarning(message.toStdString())) ++gThreadWarnings;
  if (gCollect) gCollect(type, context, message);
}

// The screens the windows are drawn on: a desktop's, the first and the default, and a laptop's beside it.
struct ScreenSize {
  const char* name;
  int width, height;
};
constexpr ScreenSize kScreens[] = {{"1920x1080", 1920, 1080}, {"1366x768", 1366, 768}};

// The offscreen platform with those screens side by side, unless another platform was chosen.
void useScreens(const std::filesystem::path& config) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) != "offscreen") return;
  std::ofstream out(config);
  out << "{\"windowFrameMargins\": false, \"screens\": [";
  int x = 0;
  for (const ScreenSize& s : kScreens) {
    out << (x ? ", " : "") << "{\"name\": \"" << s.name << "\", \"x\": " << x << ", \"y\": 0, \"width\": " << s.width
        << ", \"height\": " << s.height << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}";
    x += s.width;
  }
  out << "]}\n";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + std::filesystem::absolute(config).string()).c_str(), 1);
}

QScreen* screenNamed(const std::string& name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name().toStdString() == name) return s;
  return QGuiApplication::primaryScreen();
}

// What each view of each state of the machine showed, read as it was drawn, once (in English); and
// whether this pass reads them.
FigureAgreement::StateFigures gStates;
bool gReadsFigures = false;
// Where the pictures go.
std::filesystem::path gOutDir;

void shows(const std::string& state, const std::vector<FigureAgreement::Shown>& shown) {
  if (gReadsFigures) gStates.add(state, shown);
}

// The charge each history chart under `root` shows in its legend, as drawn.
void chartLegendsShow(const std::string& state, const QWidget& root, const std::string& view) {
  if (!gReadsFigures) return;
  const QString charge = QString::fromStdString(L10n::tr("Charge")) + QStringLiteral(", ");
  for (QWidget* child : root.findChildren<QWidget*>()) {
    if (!dynamic_cast<views::HistoryChartView*>(child) || !child->isVisibleTo(&root)) continue;
    for (QWidget* row : child->findChildren<QWidget*>())
      if (row->accessibleName().startsWith(charge))
        shows(state, ShownBy::chartLegend(view, row->accessibleName().mid(charge.size()).toStdString()));
  }
}

// What the layout check finds in the pictures, one line each.
std::vector<std::string> gLayoutFaults;
// Where the views of the pictures' machine contradict each other, one line each.
std::vector<std::string> gAgreementFaults;

void checkLayout(const QWidget& window, const std::string& picture) {
  for (const auto& fault : views::LayoutCheck::faults(window)) gLayoutFaults.push_back(picture + ": " + fault);
}

// Figures whose number and unit went onto different lines, and texts drawn too faint, one line each.
std::vector<std::string> gTornFigures;
std::vector<std::string> gFaintTexts;
// Pictures asked for at different sizes that came out the same, one line per pair.
std::vector<std::string> gSameAtOtherSizes;

// What the texts of `widget`, drawn as `image`, show wrong.
void checkTexts(const QWidget& widget, const QImage& image, const std::string& picture) {
  for (auto& fault : PictureCheck::tornFigures(widget, picture)) gTornFigures.push_back(std::move(fault));
  for (auto& fault : PictureCheck::elidedUnits(widget, picture)) gTornFigures.push_back(std::move(fault));
  for (auto& fault : PictureCheck::faintTexts(widget, image, picture)) gFaintTexts.push_back(std::move(fault));
}

// A title bar's height: a window sized to its screen leaves room for it.
constexpr int kTitleBar = 32;

// The window, and the page's whole length as a user scrolling through it sees it.
void grabPage(QWidget& window, MainWindowView& view, const std::string& name, std::vector<Shot>& out) {
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  out.push_back({"main-" + name, window.grab().toImage()});
  checkTexts(window, out.back().image, out.back().name);
  if (auto* scroll = view.page()->findChild<QScrollArea*>(); scroll && scroll->widget()) {
    QWidget* content = scroll->widget();
    const int height = std::max(content->sizeHint().height(), content->height());
    content->resize(content->width(), height);
    out.push_back({"page-" + name, content->grab().toImage()});
  }
}

// What the window's page on screen shows of `state`, as drawn: the overview's and Thermals' figures and
// the charge in every chart's legend.
void pageShows(const std::string& state, MainWindowView& view, SidebarItem item, Date now) {
  if (!gReadsFigures) return;
  const PageData& d = view.data();
  if (item == SidebarItem::overview) shows(state, ShownBy::overview(d.estimate, d.reading, d.load, d.model.stats, now));
  if (item == SidebarItem::thermals) {
    const auto tiles = ShownBy::thermals(d.load, d.reading);
    shows(state, tiles);
    if (gReadsFigures) gStates.addBounds(state, ShownBy::thermalsChart(tiles, d.model.load));
  }
  // A period in the past ends before now: its last point is not now's charge.
  if (!d.model.span.period) chartLegendsShow(state, *view.page(), "chart legend on " + std::string(text(item)));
}

// The first widget under `parent` of type T (which has no meta-object of its own, so findChild cannot
// tell it apart).
template <typename T>
T* childOfType(const QWidget& parent) {
  for (QWidget* child : parent.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<T*>(child)) return found;
  return nullptr;
}

// What the machine's battery tells the app at one moment: the reading and the estimate made of it.
struct Live {
  std::optional<Reading> reading;
  Estimate estimate;
};

Live liveState(BatteryMonitor& monitor) { return {monitor.reading.value(), monitor.estimate.value()}; }

void setLive(BatteryMonitor& monitor, const Live& live) {
  monitor.reading.set(live.reading);
  monitor.estimate.set(live.estimate);
}

// What a history's newest sample recorded: the charge in whole percent and the battery's temperature.
struct NewestSample {
  int percent = 0;
  double fraction = 0;
  std::optional<double> celsius;
};

// At `end`, now unless given.
NewestSample newestSampleOf(SimulatedMachine& machine, HistoryStore& history,
                            std::optional<Date> end = std::nullopt) {
  const Date now = end.value_or(machine.clock.now());
  std::vector<HistoryPoint> last;
  std::vector<LoadPoint> load;
  history.points(now - 600, now, 10, [&last](std::vector<HistoryPoint> points) { last = std::move(points); });
  history.load(now - 600, now, 10, [&load](std::vector<LoadPoint> points) { load = std::move(points); });
  history.waitIdle();
  machine.loop.runPending();
  NewestSample newest;
  if (!last.empty()) newest.percent = static_cast<int>(std::lround(last.back().fraction * 100));
  if (!last.empty()) newest.fraction = last.back().fraction;
  if (!load.empty()) newest.celsius = load.back().temperature;
  return newest;
}

// The same machine on its charger at `percent` in `state`: charging at `watts` into the battery, or
// held there; the adapter rated at `adapterWatts`; the battery at `celsius`, else at the temperature its
// history last recorded, so that Thermals and History's chart show one battery.
Live onCharger(Live live, int percent, PowerState state, double watts, std::int64_t adapterWatts = 65,
               std::optional<double> celsius = std::nullopt) {
  const bool charging = state == PowerState::charging;
  if (live.reading) {
    Reading& r = *live.reading;
    r.external = true;
    r.charging = charging;
    r.fullyCharged = false;
    r.osPercent = percent;
    if (r.maxMah) r.mah = *r.maxMah * percent / 100;
    const double volts = r.mv ? static_cast<double>(*r.mv) / 1000 : 11.4;
    r.ma = charging ? static_cast<std::int64_t>(watts / volts * 1000) : 0;
    r.osMinutesToEmpty.reset();
    r.osMinutesToFull.reset();
    r.adapterWatts = adapterWatts;
    // What comes in from the charger: the laptop's own draw, as on battery, and what goes into the battery.
    r.systemPowerIn = live.estimate.watts.value_or(7) + (charging ? watts : 0);
    if (celsius) r.temperature = celsius;
  }
  Estimate& e = live.estimate;
  e.state = state;
  e.settling = false;
  e.fraction = percent / 100.0;
  e.watts = charging ? std::optional<double>(watts) : std::nullopt;
  e.until.reset();
  e.beyondDay = false;
  e.rangeStart.reset();
  e.rangeEnd.reset();
  e.to80.reset();
  e.full.reset();
  e.holdPercent = state == PowerState::hold ? std::optional<std::int64_t>(percent) : std::nullopt;
  e.displayPercent.reset();
  return live;
}

// The charge limit of the held state, on the Charging page and in the panel alike, and where charging
// resumes below it.
constexpr int kHeldLimit = 80;
constexpr int kHeldResumeBelow = 75;

// The charging page through the helper's life and charge control's states, with the consent sheet.
void renderChargingStates(SimulatedMachine& machine, QWidget& window, MainWindowView& view, const std::string& suffix,
                          std::vector<Shot>& out) {
  AppContainer& app = *machine.container;
  ChargeController& charge = app.charge();
  SimService& daemon = machine.helperDaemon;
  const Date now = machine.clock.now();
  auto settle = [&] {
    machine.loop.runPending();
    QApplication::processEvents();
  };
  auto setCharge = [&](const std::function<void(ChargeSettings&)>& edit) {
    ChargeSettings c;
    edit(c);
    app.settings().charge.set(c);
  };
  // The machine's own charge settings come back at the end: the pictures taken after these show the machine
  // with charge control on, as its controller says on that reading.
  const ChargeSettings chargeBefore = app.settings().charge.value();
  if (daemon.status() != ServiceStatus::notRegistered) daemon.unregisterService({});
  daemon.setNeedsApproval(false);
  settle();
  charge.helper.refreshStatus();
  app.settings().chargeConsent.set(false);
  setCharge([](ChargeSettings&) {});
  charge.status.set(ChargeControlStatus::off());
  view.select(SidebarItem::charging);
  auto* page = dynamic_cast<ChargingPage*>(view.page());
  if (!page) return;
  grabPage(window, view, "charging-no-helper-" + suffix, out);

  daemon.setNeedsApproval(true);
  charge.helper.registerHelper();
  settle();
  grabPage(window, view, "charging-approval-" + suffix, out);

  daemon.approve();
  settle();
  // Approved without consent: the page asks at once.
  if (ConsentSheet* sheet = page->consentSheet()) {
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    out.push_back({"sheet-consent-" + suffix, sheet->grab().toImage()});
    checkTexts(*sheet, out.back().image, out.back().name);
    sheet->reject();
  }
  setCharge([](ChargeSettings& c) { c.enabled = false; });
  settle();
  grabPage(window, view, "charging-control-off-" + suffix, out);

  app.settings().chargeConsent.set(true);
  // From here the machine is on its charger, as charge control's states need it.
  const Live onBattery = liveState(app.monitor());
  auto state = [&](const ChargeControlStatus& status, Live live) {
    charge.status.set(status);
    live.estimate.control = status;
    setLive(app.monitor(), live);
    settle();
  };
  setCharge([](ChargeSettings& c) {
    c.limit = kHeldLimit;
    c.topUpSchedule = TopUpSchedule::makeDefault();
    c.lowPowerBelow = 20;
  });
  state(ChargeControlStatus::held(kHeldLimit, kHeldResumeBelow), onCharger(onBattery, kHeldLimit, PowerState::hold, 0));
  grabPage(window, view, "charging-held-" + suffix, out);
  shows("held", ShownBy::chargingPage(page->statusLineText().toStdString()));
  // Plugged in above the limit: the page says why it does not charge.
  state(ChargeControlStatus::held(kHeldLimit, kHeldResumeBelow),
        onCharger(onBattery, kHeldLimit + 2, PowerState::hold, 0));
  grabPage(window, view, "charging-held-above-limit-" + suffix, out);

  setCharge([&](ChargeSettings& c) { c.topUpUntil = now + 8 * 3600.0; });
  state(ChargeControlStatus::topUp(now + 8 * 3600.0), onCharger(onBattery, 78, PowerState::charging, 41));
  grabPage(window, view, "charging-top-up-" + suffix, out);

  setCharge([&](ChargeSettings& c) { c.calibration = Calibration{CalibrationStep::charge, now, now - 5400.0}; });
  state(ChargeControlStatus::calibrating(CalibrationStep::charge), onCharger(onBattery, 64, PowerState::charging, 44));
  grabPage(window, view, "charging-calibration-" + suffix, out);

  setCharge([](ChargeSettings&) {});
  // What a refused driver write looks like: the user's words on the page, the driver's behind them.
  charge.lastErrorDetail.set("charge_behaviour: inhibit-charge was not accepted by BAT0");
  charge.lastError.set(chargeNotChangedText());
  state(ChargeControlStatus::heatPaused(41.5), onCharger(onBattery, 58, PowerState::notCharging, 0, 65, 41.5));
  grabPage(window, view, "charging-heat-" + suffix, out);
  charge.lastError.set(std::nullopt);
  charge.lastErrorDetail.set(std::nullopt);
  app.settings().charge.set(chargeBefore);
  setLive(app.monitor(), onBattery);
  if (const auto& reading = app.monitor().reading.value())
    charge.status.set(evaluateChargePolicy(chargeBefore, *reading, false, {}).status);
  settle();
}

// The same machine on battery drawing `watts`, its battery at `celsius`: the time left `hoursLeft`, else
// what its energy lasts at that draw. The kernel's own time left is always the energy left at the draw
// now, as the kernel reckons it, however the app's estimate weighs the day.
Live drainingHot(Live live, double watts, double celsius, Date now, std::optional<double> hoursLeft = std::nullopt) {
  double hours = hoursLeft.value_or(1);
  if (live.reading) {
    Reading& r = *live.reading;
    const double volts = r.mv ? static_cast<double>(*r.mv) / 1000 : 11.4;
    r.ma = -static_cast<std::int64_t>(watts / volts * 1000);
    r.temperature = celsius;
    if (r.mah && r.mv) {
      const double atThisDraw = static_cast<double>(*r.mah) * static_cast<double>(*r.mv) / 1e6 / watts;
      if (!hoursLeft) hours = atThisDraw;
      r.osMinutesToEmpty = std::llround(atThisDraw * 60);
    } else {
      r.osMinutesToEmpty.reset();
    }
  }
  Estimate& e = live.estimate;
  e.watts = watts;
  e.until = now + hours * 3600;
  e.rangeStart = now + hours * 3600 * 0.85;
  e.rangeEnd = now + hours * 3600 * 1.2;
  e.beyondDay = false;
  return live;
}

// The machine's load through a long build: the CPU busy and hot, the fans near their top, and the
// system slowing the laptop to cool it.
SystemLoad slowedToCool(const std::optional<SystemLoad>& usual) {
  SystemLoad hot = usual.value_or(SystemLoad{});
  hot.cpu = 0.96;
  hot.thermal = 2;
  hot.cpuTemp = 97;
  hot.gpuTemp = 88;
  hot.fanRPM = 5200;
  return hot;
}

// A state of the machine at one moment: the past its charts and lists are drawn from, the battery as it
// reads, the system's load and the sleeps the sleep watch lists. Every view of the state (the window,
// the panel, the tray label, the widgets) is drawn from it.
struct Moment {
  HistoryStore* past = nullptr;
  Live live;
  std::optional<SystemLoad> load;
  std::vector<SleepPeriod> sleeps;
};

// A sample of the machine's past at `at`: its battery at `mah`, on battery drawing `watts` or on the
// charger, its battery at `celsius`, the system under `load`.
Sample sampleAt(const Reading& like, Date at, double mah, double watts, bool onCharger, double celsius,
                const SystemLoad& load) {
  Sample s;
  s.reading = like;
  Reading& r = s.reading;
  r.date = at;
  r.mah = static_cast<std::int64_t>(std::lround(mah));
  if (r.maxMah) r.osPercent = std::lround(mah / static_cast<double>(*r.maxMah) * 100);
  const double volts = r.mv ? static_cast<double>(*r.mv) / 1000 : 11.4;
  r.ma = static_cast<std::int64_t>((onCharger ? watts : -watts) / volts * 1000);
  r.external = onCharger;
  r.charging = onCharger;
  r.fullyCharged = false;
  r.temperature = celsius;
  s.load = load;
  return s;
}

// The battery of `live` at `mah`, the estimate's charge with it.
Live atCharge(Live live, double mah) {
  if (!live.reading || !live.reading->maxMah) return live;
  Reading& r = *live.reading;
  r.mah = static_cast<std::int64_t>(std::lround(mah));
  const double fraction = mah / static_cast<double>(*r.maxMah);
  r.osPercent = std::lround(fraction * 100);
  live.estimate.fraction = fraction;
  live.estimate.displayPercent.reset();
  return live;
}

// The hot state's build: how long it has run, its draw, and the battery's and the CPU's temperatures
// at its end.
constexpr double kBuildFor = 1200;
constexpr double kBuildWatts = 24;
constexpr double kBuildBatteryCelsius = 44.6;
constexpr double kBuildCpuCelsius = 97;

// The machine twenty minutes into a long build on battery on a warm day: its past up to the build, then
// the build sample by sample (busy, heating up, and from its sixth minute slowed to cool), and now the
// battery as the build left it, drawing and loaded as its last sample.
Moment hotMoment(SimulatedMachine& machine, const Live& onBattery, const std::optional<SystemLoad>& usual) {
  static std::set<HistoryStore*> built;
  const Date now = machine.clock.now();
  const Date start = now - kBuildFor;
  Moment m;
  m.past = &machine.pastUntil(start);
  const NewestSample before = newestSampleOf(machine, *m.past, start);
  const Reading like = onBattery.reading.value_or(Reading{});
  const double maxMah = like.maxMah ? static_cast<double>(*like.maxMah) : 4720;
  const double volts = like.mv ? static_cast<double>(*like.mv) / 1000 : 11.4;
  const double fromCelsius = before.celsius.value_or(30);
  auto into = [&](Date t) { return std::min(1.0, (t - start) / kBuildFor); };
  auto mahAt = [&](Date t) { return before.fraction * maxMah - (t - start) / 3600 * kBuildWatts / volts * 1000; };
  auto loadAt = [&](Date t) {
    SystemLoad l = slowedToCool(usual);
    l.cpuTemp = 60 + (kBuildCpuCelsius - 60) * std::sqrt(into(t));
    l.thermal = t - start >= 300 ? 2 : 1;
    return l;
  };
  if (built.insert(m.past).second) {
    for (Date t = start + 60; t <= now; t = t + 60)
      m.past->record(sampleAt(like, t, mahAt(t), kBuildWatts, false,
                              fromCelsius + (kBuildBatteryCelsius - fromCelsius) * into(t), loadAt(t)));
    machine.settle();
  }
  // The estimate weighs the day's use, not the last minutes alone: the time left is what the charge
  // above the reserve lasts at the rate today's stretches on battery used it, the build's among them.
  std::vector<HistoryPoint> today;
  m.past->points(cal::Calendar::current().startOfDay(now), now, 2000,
                 [&today](std::vector<HistoryPoint> points) { today = std::move(points); });
  machine.settle();
  double used = 0, seconds = 0;
  for (std::size_t i = 1; i < today.size(); ++i)
    if (today[i - 1].onBattery && today[i].onBattery) {
      used += std::max(today[i - 1].fraction - today[i].fraction, 0.0);
      seconds += today[i].date - today[i - 1].date;
    }
  constexpr double kReserve = 0.05;
  const double fraction = mahAt(now) / maxMah;
  std::optional<double> hoursLeft;
  if (used > 0 && seconds > 0) hoursLeft = std::max(fraction - kReserve, 0.0) / (used / seconds) / 3600;
  m.live = drainingHot(atCharge(onBattery, mahAt(now)), kBuildWatts, kBuildBatteryCelsius, now, hoursLeft);
  m.load = loadAt(now);
  m.load->cpuTemp = kBuildCpuCelsius;
  return m;
}

// The weak-charger state's night: how long ago the laptop woke, how long it slept on battery before,
// and what the sleep cost.
constexpr double kAwakeFor = 120;
constexpr double kSleptFor = 3 * 3600;
constexpr double kSleepLoss = 0.12;

// The machine just woken from a long sleep on battery that drained it (a sleep its history shows as
// one: no samples while asleep), and plugged into a 30 W adapter that charges it at 8 W: too weak for
// this laptop.
Moment weakChargerMoment(SimulatedMachine& machine, const Live& onBattery) {
  static std::set<HistoryStore*> woken;
  const Date now = machine.clock.now();
  const Date wake = now - kAwakeFor;
  const Date asleep = wake - kSleptFor;
  Moment m;
  m.past = &machine.pastUntil(asleep);
  const NewestSample before = newestSampleOf(machine, *m.past, asleep);
  SleepPeriod sleep;
  sleep.start = asleep;
  sleep.end = wake;
  sleep.startFraction = before.fraction;
  sleep.endFraction = before.fraction - kSleepLoss;
  sleep.wakesWhileAsleep = std::vector{WakeCause::network(), WakeCause::network(), WakeCause::lid()};
  m.sleeps = {sleep};
  const Reading like = onBattery.reading.value_or(Reading{});
  const double mah = sleep.endFraction * (like.maxMah ? static_cast<double>(*like.maxMah) : 4720);
  const double celsius = before.celsius.value_or(28);
  if (woken.insert(m.past).second) {
    SystemLoad idle;
    idle.cpu = 0.05;
    m.past->record(sampleAt(like, wake, mah, 3, false, celsius, idle));
    m.past->record(sampleAt(like, now, mah, 8, true, celsius, idle));
    machine.settle();
  }
  m.live = onCharger(atCharge(onBattery, mah), static_cast<int>(std::lround(sleep.endFraction * 100)),
                     PowerState::charging, 8, 30, celsius);
  return m;
}

// A main window over `history`, a state's own past, as the app opens one over its own.
std::unique_ptr<QWidget> openMainWindowOn(SimulatedMachine& machine, HistoryStore& history, QSize size) {
  AppContainer& c = *machine.container;
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new MainWindowView(MainWindowContext{c.monitor(), c.settings(), c.navigation(), c.charge(), &c.sleep(),
                                                    c.clock(), &history, &machine.loop, {}, c.chargeHardware(),
                                                    &c.quitter()},
                                  window.get());
  layout->addWidget(view);
  window->setMinimumSize(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight);
  window->resize(size);
  window->show();
  QApplication::processEvents();
  view->setOpenSettings([] {});
  return window;
}

// The overview on a weak charger just after a sleep that drained the battery, with the pointer on an
// app's row, which offers to quit it; the overview and Thermals twenty minutes into a long build on
// battery. Each over its state's own past.
void renderOverviewStates(SimulatedMachine& machine, QSize size, const std::string& suffix, std::vector<Shot>& out) {
  AppContainer& app = *machine.container;
  const Date now = machine.clock.now();
  const Live onBattery = liveState(app.monitor());
  const std::vector<SleepPeriod> usualSleeps = app.sleep().periods.value();
  const Moment weak = weakChargerMoment(machine, onBattery);
  app.sleep().periods.set(weak.sleeps);
  setLive(app.monitor(), weak.live);
  if (gReadsFigures) {
    GatheredFigures sleeps;
    gatherSleepFigures(sleeps, app, machine.loop);
    for (auto& fault : agreementFaults(sleeps, "weak charger")) gAgreementFaults.push_back(std::move(fault));
    for (auto& fault : sleepFaults(app, machine.loop, *weak.past)) gAgreementFaults.push_back("weak charger: " + fault);
  }
  {
    auto window = openMainWindowOn(machine, *weak.past, size);
    MainWindowView& view = *mainWindowView(*window);
    view.select(SidebarItem::overview);
    machine.settle();
    auto* page = dynamic_cast<OverviewPage*>(view.page());
    grabPage(*window, view, "overview-weak-charger-" + suffix, out);
    pageShows("weak charger", view, SidebarItem::overview, now);
    checkLayout(*window, "main-overview-weak-charger-" + suffix);
    // The same at the window's least size, where the header has the least room.
    window->resize(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight);
    // The narrower header, tiles and rows settle over several passes, each taking what the last one posted.
    for (int pass = 0; pass < 8; ++pass) QApplication::processEvents();
    grabPage(*window, view, "overview-weak-charger-minimum-" + suffix, out);
    checkLayout(*window, "main-overview-weak-charger-minimum-" + suffix);
    window->resize(size);
    if (TopAppsView* apps = page ? page->topApps() : nullptr; apps && !apps->content().rows.empty()) {
      apps->enterRow(apps->content().rows.front().app);
      QApplication::processEvents();
      if (!apps->quitButtons().empty()) {
        QuitAppButton* quit = apps->quitButtons().front();
        quit->setAttribute(Qt::WA_UnderMouse, true);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(quit, &enter);
      }
      for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
      out.push_back({"card-top-apps-quit-hover-" + suffix, page->topAppsCard()->grab().toImage()});
      apps->leaveRow(apps->content().rows.front().app);
    }
    window->close();
  }
  app.sleep().periods.set(usualSleeps);

  const std::optional<SystemLoad> usualLoad = app.monitor().load.value();
  const Moment hot = hotMoment(machine, onBattery, usualLoad);
  setLive(app.monitor(), hot.live);
  app.monitor().load.set(hot.load);
  {
    auto window = openMainWindowOn(machine, *hot.past, size);
    MainWindowView& view = *mainWindowView(*window);
    view.select(SidebarItem::overview);
    machine.settle();
    grabPage(*window, view, "overview-hot-" + suffix, out);
    pageShows("hot", view, SidebarItem::overview, now);
    checkLayout(*window, "main-overview-hot-" + suffix);
    // Thermals over the week, the build at its end.
    view.select(SidebarItem::thermals);
    QApplication::processEvents();
    if (MainViewModel* model = view.model()) {
      model->range.set(HistoryRange::days7);
      model->period.set(std::nullopt);
    }
    machine.settle();
    grabPage(*window, view, "thermals-throttling-" + suffix, out);
    pageShows("hot", view, SidebarItem::thermals, now);
    checkLayout(*window, "main-thermals-throttling-" + suffix);
    if (MainViewModel* model = view.model()) model->range.set(HistoryRange::hours24);
    machine.settle();
    window->close();
  }
  app.monitor().load.set(usualLoad);
  setLive(app.monitor(), onBattery);
  machine.settle();
}

// The pages that show history over a range at a week, a month and a custom period of five whole days
// (a weekend and the week's hottest afternoon in it).
void renderRanges(SimulatedMachine& machine, QWidget& window, MainWindowView& view, const std::string& suffix,
                  std::vector<Shot>& out) {
  MainViewModel* model = view.model();
  if (!model) return;
  const Date now = machine.clock.now();
  const DateInterval custom =
      PeriodCalendar::interval(now - 9 * 86400.0, now - 5 * 86400.0, now, cal::Calendar::current());
  struct Choice {
    const char* name;
    HistoryRange range;
    std::optional<DateInterval> period;
  };
  // A period leaves the range as it was.
  const Choice choices[] = {{"7-days", HistoryRange::days7, std::nullopt},
                            {"30-days", HistoryRange::days30, std::nullopt},
                            {"custom", HistoryRange::days30, custom}};
  auto choose = [&](SidebarItem item, HistoryRange range, const std::optional<DateInterval>& period) {
    if (item == SidebarItem::apps) {
      model->appsRange.set(range);
      model->appsPeriod.set(period);
    } else {
      model->range.set(range);
      model->period.set(period);
    }
    machine.settle();
  };
  for (SidebarItem item : {SidebarItem::history, SidebarItem::apps, SidebarItem::network, SidebarItem::thermals}) {
    view.select(item);
    QApplication::processEvents();
    machine.settle();
    const std::string page(text(item));
    for (const Choice& choice : choices) {
      choose(item, choice.range, choice.period);
      grabPage(window, view, page + "-" + choice.name + "-" + suffix, out);
      pageShows("battery", view, item, now);
      checkLayout(window, "main-" + page + "-" + choice.name + "-" + suffix);
    }
    choose(item, HistoryRange::hours24, std::nullopt);
  }
}

// History's period calendar open over the window, a few days chosen and the pointer on the last.
void renderPeriodCalendar(SimulatedMachine& machine, QWidget& window, MainWindowView& view, const std::string& suffix,
                          std::vector<Shot>& out) {
  view.select(SidebarItem::history);
  machine.settle();
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  RangePickerView* picker = childOfType<RangePickerView>(*view.page());
  if (!picker || !view.model()) return;
  const HistoryRange range = view.model()->range.value();
  // The popup drawn without popping up (the offscreen platform can neither raise it nor grab the
  // keyboard): made a plain widget, then drawn over the window below the period button, where it opens.
  for (QFrame* frame : picker->findChildren<QFrame*>())
    if (frame->isWindow()) frame->setWindowFlags(Qt::Widget);
  picker->choose(std::nullopt);
  QApplication::processEvents();
  if (PeriodCalendarView* calendar = picker->calendar()) {
    const Date now = machine.clock.now();
    calendar->pressDay(now - 4 * 86400.0);
    calendar->hoverDay(now - 1 * 86400.0);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    QWidget* popup = calendar->parentWidget();
    popup->adjustSize();
    // Where the picker opens it, within the window; the picture is as wide as both all the same.
    const QPushButton* button = picker->periodButton();
    const QPoint at = RangePicker::popupPosition(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()),
                                                 popup->size(), window.rect(), 4);
    const QImage under = window.grab().toImage();
    const qreal ratio = under.devicePixelRatio();
    QImage picture(QSize(std::max(window.width(), at.x() + popup->width() + 8), window.height()) * ratio,
                   QImage::Format_ARGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.drawImage(QPointF(0, 0), under);
      p.drawImage(QRectF(at, QSizeF(popup->size())), popup->grab().toImage());
    }
    out.push_back({"main-history-period-calendar-" + suffix, picture});
  }
  picker->choose(range);
  machine.settle();
}

// A machine as it is just after installing: no sessions and no app energy recorded yet.
void renderEmptyStates(SimulatedMachine& machine, QWidget& window, MainWindowView& view, const std::string& suffix,
                       std::vector<Shot>& out) {
  MainViewModel* model = view.model();
  if (!model) return;
  for (SidebarItem item : {SidebarItem::sessions, SidebarItem::apps}) {
    view.select(item);
    machine.settle();
    PageData fresh = view.data();
    fresh.model.sessions.clear();
    const auto apps = model->apps.value();
    model->apps.set({});
    view.page()->refresh(fresh, machine.clock.now());
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    out.push_back({"main-" + std::string(text(item)) + "-empty-" + suffix, window.grab().toImage()});
    checkLayout(window, out.back().name);
    checkTexts(window, out.back().image, out.back().name);
    model->apps.set(apps);
    view.page()->refresh(view.data(), machine.clock.now());
  }
}

// A main window on `screen` at `size`, as the app opens it: with somewhere for the Settings button to go.
std::unique_ptr<QWidget> openMainWindow(SimulatedMachine& machine, QScreen* screen, QSize size) {
  auto window = makeMainWindow(*machine.container, true);
  if (screen) {
    window->setScreen(screen);
    window->move(screen->availableGeometry().topLeft());
  }
  window->resize(size);
  window->show();
  QApplication::processEvents();
  mainWindowView(*window)->setOpenSettings([] {});
  return window;
}

// Every page in the window, named "main-PAGE-TAG", with its layout checked; with `wholePages` also the
// whole length of each as a user scrolling through it sees it ("page-PAGE-TAG").
void shootEveryPage(SimulatedMachine& machine, QWidget& window, const std::string& tag, bool wholePages,
                    std::vector<Shot>& out, std::optional<QSize> requested = std::nullopt,
                    const std::string& state = {}) {
  MainWindowView* view = mainWindowView(window);
  for (SidebarItem item : sidebarItems()) {
    view->select(item);
    // The page comes on screen, which starts the loads it asks for when shown.
    QApplication::processEvents();
    machine.settle();
    // Layouts that depend on the width settle over a few passes.
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    const std::string page(text(item));
    out.push_back({"main-" + page + "-" + tag, window.grab().toImage(), requested});
    checkLayout(window, "main-" + page + "-" + tag);
    checkTexts(window, out.back().image, out.back().name);
    if (!state.empty()) pageShows(state, *view, item, machine.clock.now());
    if (!wholePages) continue;
    if (auto* scroll = view->page()->findChild<QScrollArea*>(); scroll && scroll->widget()) {
      QWidget* content = scroll->widget();
      const int height = std::max(content->sizeHint().height(), content->height());
      content->resize(content->width(), height);
      out.push_back({"page-" + page + "-" + tag, content->grab().toImage()});
    }
  }
}

std::vector<Shot> renderWindow(SimulatedMachine& machine, const std::string& suffix) {
  std::vector<Shot> out;
  auto window = openMainWindow(machine, nullptr, QSize(1000, 720));
  shootEveryPage(machine, *window, suffix, true, out, QSize(1000, 720), "battery");
  MainWindowView* view = mainWindowView(*window);
  // The app menu open at the sidebar's footer, drawn over the window where it pops up.
  if (QToolButton* footer = view->footerMenuButton(); footer && footer->menu()) {
    view->select(SidebarItem::overview);
    machine.settle();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    // Drawn without popping up: the offscreen platform cannot raise a popup or grab the keyboard.
    QMenu* menu = footer->menu();
    menu->resize(menu->sizeHint());
    QImage picture = window->grab().toImage();
    {
      QPainter p(&picture);
      const QPoint at = footer->mapTo(window.get(), QPoint(0, -menu->height()));
      p.drawImage(QRectF(at, QSizeF(menu->size())), menu->grab().toImage());
    }
    out.push_back({"main-app-menu-" + suffix, picture});
  }
  renderOverviewStates(machine, window->size(), suffix, out);
  renderPeriodCalendar(machine, *window, *view, suffix, out);
  renderEmptyStates(machine, *window, *view, suffix, out);
  renderRanges(machine, *window, *view, suffix, out);
  renderChargingStates(machine, *window, *view, suffix, out);
  window->close();
  QApplication::processEvents();
  return out;
}

// Every page at the main window's minimum size and filling each screen.
std::vector<Shot> renderWindowSizes(SimulatedMachine& machine, const std::string& suffix) {
  std::vector<Shot> out;
  struct Size {
    std::string name;
    QScreen* screen;
    QSize size;
  };
  std::vector<Size> sizes{{"minimum", screenNamed(kScreens[1].name),
                           QSize(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight)}};
  for (const ScreenSize& s : kScreens) {
    QScreen* screen = screenNamed(s.name);
    sizes.push_back({s.name, screen, screen->availableGeometry().size() - QSize(0, kTitleBar)});
  }
  for (const Size& size : sizes) {
    auto window = openMainWindow(machine, size.screen, size.size);
    shootEveryPage(machine, *window, size.name + "-" + suffix, false, out, size.size);
    window->close();
    QApplication::processEvents();
  }
  return out;
}

// The menu-bar label as a desktop's top bar shows it: the icon and the text beside it.
QImage labelPicture(const MenuBarLabel::Content& content, const QPalette& palette) {
  const auto sizes = labelIcon(content, palette, 2);
  const IconPixels& px = sizes.front();  // 16 points at twice the pixels
  QImage icon(px.width, px.height, QImage::Format_ARGB32);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) icon.setPixel(x, y, px.argb[static_cast<std::size_t>(y * px.width + x)]);
  QImage out(2 * 220, 2 * 28, QImage::Format_ARGB32);
  out.setDevicePixelRatio(2);
  out.fill(palette.color(QPalette::Window));
  QPainter p(&out);
  icon.setDevicePixelRatio(2);
  p.drawImage(QPointF(8, 6), icon);
  p.setPen(palette.color(QPalette::WindowText));
  QFont font = QApplication::font();
  font.setPixelSize(13);
  p.setFont(font);
  p.drawText(QRectF(30, 0, 190, 28), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromStdString(content.text.value_or("")));
  return out;
}

// Every widget in every family, drawn from the snapshot the app publishes in this state: the widgets of
// the same machine at the same moment as the panel and the label beside them.
void shootWidgets(const SharedSnapshot& snapshot, Date now, const std::string& state, const std::string& suffix,
                  std::vector<Shot>& out) {
  widgets::Bundle& bundle = widgets::bundle();
  FakeClock clock(now);
  ManualRunLoop loop(clock);
  MemoryDefaults group;
  const std::string text = snapshot.encode();
  group.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
  widgets::Context context;
  context.appGroup = &group;
  context.clock = &clock;
  context.loop = &loop;
  for (const widgets::Widget* widget : bundle.widgets()) {
    std::shared_ptr<const widgets::Entry> shown;
    Timer pending = widget->timeline(context, widget->defaultConfiguration(),
                                     [&shown](widgets::Timeline t) { shown = t.entries.front(); });
    while (!shown && loop.fireNext()) {
    }
    if (!shown) continue;
    for (widgets::Family family : widget->families()) {
      auto view = widget->view(*shown, family);
      view->ensurePolished();
      if (view->layout()) view->layout()->activate();
      QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(2);
      image.fill(Qt::transparent);
      view->render(&image);
      out.push_back({"widget-" + widget->kind() + "-" + widgets::toString(family) + "-" + state + "-" + suffix, image});
      checkTexts(*view, image, out.back().name);
    }
  }
}

// How long the pasts of the states on the charger have been plugged in: long enough for the charts to
// shade, short enough that the charge of a battery at work has not yet filled it.
constexpr double kChargingFor = 900;
constexpr double kHeldFor = 1800;

// The panel in the states a user meets: on battery, charging, held at the limit, Top Up, hot, with
// accessories, with an update; and the label beside each.
std::vector<Shot> renderPanel(SimulatedMachine& machine, const std::string& suffix) {
  std::vector<Shot> out;
  AppContainer& c = *machine.container;
  QWidget host;  // a top-level of fixed size would ask the offscreen platform for size hints it lacks
  // The panel over the machine's history, or over the past of a state on the charger.
  auto makePanel = [&](HistoryStore& history) -> PanelView& {
    PanelView::Inputs in{c.monitor(), c.settings(), c.defaults(), machine.loop, machine.clock, history};
    in.updates = &c.updates();
    in.accessories = &c.accessories();
    in.sleep = &c.sleep();
    in.calendar = &c.calendarWatch();
    in.quitter = &c.quitter();
    // Addresses of the kind a build names, so that the about section shows its links.
    in.pages = {"https://avrine.example.org/", "https://avrine.example.org/privacy"};
    in.confirmQuit = [](bool) { return false; };
    in.quit = [] { return false; };
    in.onOpenApp = [] {};
    auto& made = *new PanelView(std::move(in), &host);
    made.isVisibleState().set(true);
    return made;
  };
  PanelView& panel = makePanel(c.history());
  const Live onBattery = liveState(c.monitor());
  const Date now = machine.clock.now();
  // The main window's history beside the panel, for the figures both show; the figures are read once,
  // in English.
  const auto capacity = [&c] { return c.monitor().capacityWattHours(); };
  MainViewModel window(c.history(), capacity, machine.loop, machine.clock);
  window.reload(now);
  const bool compare = suffix == "en_US-light";
  auto shootOn = [&](const std::string& name, PanelView& onScreen, MainViewModel& beside) {
    // The widgets' snapshot follows the moment as the per-sample update keeps it.
    if (const auto& reading = c.monitor().reading.value())
      c.sharedState().update(c.monitor().estimate.value(), *reading, c.monitor().load.value().value_or(SystemLoad{}),
                             std::nullopt, false, now);
    machine.settle();
    onScreen.refresh();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    if (compare) {
      GatheredFigures figures = gatherFigures(c, machine.loop, onScreen.model(), beside, now);
      gatherUsageFigures(figures, c, onScreen.activity().network.value(), onScreen.model(), beside, now);
      if (name == "battery")
        gatherNetworkSpanFigures(figures, c, machine.loop, onScreen.activity().network.value(), now);
      for (auto& fault : agreementFaults(figures, name)) gAgreementFaults.push_back(std::move(fault));
    }
    host.resize(onScreen.width(), onScreen.panelHeight());
    // The whole panel, however long, as a user scrolling through it sees it.
    QWidget* content = onScreen.content();
    content->resize(content->width(), std::max(onScreen.contentHeight(), content->height()));
    QApplication::processEvents();  // laid out again at that height
    out.push_back({"panel-" + name + "-" + suffix, content->grab().toImage()});
    checkTexts(*content, out.back().image, out.back().name);
    const Estimate& e = c.monitor().estimate.value();
    const auto label = MenuBarLabel::content(e, c.settings().menuBarMode.value(),
                                             c.settings().showPercentInMenuBar.value(), now, true, 0);
    out.push_back({"label-" + name + "-" + suffix, labelPicture(label, QApplication::palette())});
    shows(name, ShownBy::panel(e, c.monitor().reading.value(), c.monitor().load.value(), now));
    chartLegendsShow(name, *content, "panel chart legend");
    shows(name, ShownBy::label(label.text, e, c.settings().menuBarMode.value()));
    shows(name, ShownBy::widgets(c.sharedState().snapshot(), now));
    if (name == "battery" || name == "charging" || name == "held" || name == "hot")
      shootWidgets(c.sharedState().snapshot(), now, name, suffix, out);
    // The widgets' own pictures (avrine-widgets --shots) are drawn from the same machine.
    if (name == "battery" && gReadsFigures) std::ofstream(gOutDir / "widgets-snapshot.json") << c.sharedState().snapshot().encode();
  };
  auto shoot = [&](const std::string& name) { shootOn(name, panel, window); };
  shoot("battery");

  // On the charger, each state on one consistent machine: the reading says what the estimate says, and
  // the history is that state's past, plugged in for a while before now and charged to (or held at) the
  // reading's charge.
  panel.hide();
  {
    HistoryStore& past = machine.pastOnCharger(kChargingFor);
    PanelView& chargingPanel = makePanel(past);
    MainViewModel chargingWindow(past, capacity, machine.loop, machine.clock);
    chargingWindow.reload(now);
    const NewestSample newest = newestSampleOf(machine, past);
    const int percent = newest.percent;
    Live charging = onCharger(onBattery, percent, PowerState::charging, 38, 65, newest.celsius);
    // At about a percent a minute, slower near full.
    if (percent < 80) charging.estimate.to80 = now + (80 - percent) * 55.0;
    charging.estimate.full = now + (100 - percent) * 90.0;
    setLive(c.monitor(), charging);
    shootOn("charging", chargingPanel, chargingWindow);

    c.settings().charge.modify([&](ChargeSettings& s) {
      s.enabled = true;
      s.topUpUntil = now + 8 * 3600;
    });
    chargingPanel.setTopUp([](bool) {});
    Live topUp = charging;
    topUp.estimate.control = ChargeControlStatus::topUp(now + 8 * 3600);
    setLive(c.monitor(), topUp);
    shootOn("topup", chargingPanel, chargingWindow);
    c.settings().charge.modify([](ChargeSettings& s) { s.topUpUntil.reset(); });
    delete &chargingPanel;
  }
  {
    HistoryStore& past = machine.pastOnCharger(kHeldFor, kHeldLimit);
    PanelView& heldPanel = makePanel(past);
    MainViewModel heldWindow(past, capacity, machine.loop, machine.clock);
    heldWindow.reload(now);
    const NewestSample newest = newestSampleOf(machine, past);
    Live held = onCharger(onBattery, newest.percent, PowerState::hold, 0, 65, newest.celsius);
    held.estimate.control = ChargeControlStatus::held(kHeldLimit, kHeldResumeBelow);
    setLive(c.monitor(), held);
    heldPanel.setTopUp([](bool) {});
    shootOn("held", heldPanel, heldWindow);
    delete &heldPanel;
  }
  c.settings().charge.modify([](ChargeSettings& s) { s.enabled = false; });
  panel.show();

  setLive(c.monitor(), onBattery);
  const std::optional<SystemLoad> usual = c.monitor().load.value();
  {
    // The window's hot state: the same build, over the same past, at the same moment.
    panel.hide();
    const Moment hot = hotMoment(machine, onBattery, usual);
    PanelView& hotPanel = makePanel(*hot.past);
    MainViewModel hotWindow(*hot.past, capacity, machine.loop, machine.clock);
    hotWindow.reload(now);
    setLive(c.monitor(), hot.live);
    c.monitor().load.set(hot.load);
    shootOn("hot", hotPanel, hotWindow);
    delete &hotPanel;
    panel.show();
  }
  c.monitor().load.set(usual);
  setLive(c.monitor(), onBattery);

  // A meeting that outlasts the battery the header shows: the warning is the rule's, on the same estimate,
  // so that its "runs out around" is the header's "until about".
  CalendarEvent review;
  review.id = "review-1";
  review.title = "Design review";
  review.start = now + 1800;
  const Estimate& drawn = c.monitor().estimate.value();
  review.end = drawn.until ? std::max(*drawn.until, now + 1800) + 1800 : now + 7200;
  const auto meeting = CalendarWarning::check(drawn, {review}, now);
  c.calendarWatch().warning.set(meeting ? std::optional(Phrases::calendarWarningLine(*meeting)) : std::nullopt);
  shoot("calendar");
  c.calendarWatch().warning.set(std::nullopt);

  c.accessories().accessories.set(
      {AccessoryBattery{"a1", "Wireless Mouse", 64}, AccessoryBattery{"a2", "WH-1000XM4 Headphones", 15}});
  UpdateInfo update;
  update.version = "0.2.0";
  update.notes = "Faster history and a calmer panel.";
  c.updates().available.set(update);
  // With the about section open, where the update is offered.
  std::vector<PanelSection*> opened;
  for (QWidget* child : panel.findChildren<QWidget*>())
    if (auto* section = dynamic_cast<PanelSection*>(child); section && !section->expanded()) {
      section->setExpanded(true);
      opened.push_back(section);
    }
  shoot("accessories-update");
  // All of that on a 1366 × 768 screen, where the panel scrolls: scrolled to its foot, as a user reaches the
  // footer's buttons.
  if (auto* scroll = panel.findChild<QScrollArea*>()) {
    const int height = std::min(panel.contentHeight(), 768 - 24);
    panel.setFixedHeight(height);
    host.resize(panel.width(), height);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    host.resize(panel.width(), height);  // wider by the scroll bar that now shows
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    out.push_back({"panel-foot-" + suffix, host.grab().toImage()});
    bar->setValue(0);
    panel.refresh();
  }
  // The compact calendar of the panel's history, a few days chosen and the pointer on the last.
  if (RangePickerView* picker = childOfType<RangePickerView>(panel)) {
    const auto& segments = picker->segments();
    std::size_t chosen = 0;
    while (chosen + 1 < segments.size() && !segments[chosen]->isChecked()) ++chosen;
    picker->setNow(now);
    picker->choose(std::nullopt);
    if (PeriodCalendarView* calendar = picker->calendar()) {
      calendar->pressDay(now - 4 * 86400.0);
      calendar->hoverDay(now - 1 * 86400.0);
      shoot("period-calendar");
    }
    if (chosen + 1 < segments.size()) picker->choose(static_cast<HistoryRange>(chosen));
  }
  for (PanelSection* section : opened) section->setExpanded(false);
  c.updates().available.set(std::nullopt);
  c.accessories().accessories.set({});
  panel.isVisibleState().set(false);
  return out;
}

// The settings window, one picture per tab, and the setup window.
std::vector<Shot> renderSettingsAndSetup(SimulatedMachine& machine, const std::string& suffix) {
  std::vector<Shot> out;
  auto settings = makeSettingsWindow(*machine.container);
  auto* view = settings->findChild<SettingsWindowView*>();
  settings->show();
  for (SettingsView::Tab tab : {SettingsView::Tab::general, SettingsView::Tab::alerts, SettingsView::Tab::updates,
                                SettingsView::Tab::history}) {
    view->setTab(tab);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    out.push_back({"settings-" + std::string(SettingsView::tag(tab)) + "-" + suffix, settings->grab().toImage()});
    checkTexts(*settings, out.back().image, out.back().name);
  }
  // The updates tab with an update on offer and its download under way.
  UpdateInfo update;
  update.version = "0.2.0";
  update.notes = "Faster history and a calmer panel.";
  machine.container->updates().available.set(update);
  machine.container->updates().message.set(L10n::tr("Downloading Avrine %@…", {update.version}));
  machine.container->updates().downloading.set(true);
  view->setTab(SettingsView::Tab::updates);
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  out.push_back({"settings-updates-offer-" + suffix, settings->grab().toImage()});
  machine.container->updates().available.set(std::nullopt);
  machine.container->updates().message.set(std::nullopt);
  machine.container->updates().downloading.set(false);
  view->setTab(SettingsView::Tab::general);
  settings->close();
  settings.reset();
  // Each tab opened on it, on each screen and at the window's least height.
  struct Size {
    std::string name;
    QScreen* screen;
    bool least;
  };
  const std::vector<Size> sizes{{"minimum", screenNamed(kScreens[1].name), true},
                                {kScreens[0].name, screenNamed(kScreens[0].name), false},
                                {kScreens[1].name, screenNamed(kScreens[1].name), false}};
  for (const Size& size : sizes)
    for (SettingsView::Tab tab : {SettingsView::Tab::general, SettingsView::Tab::alerts, SettingsView::Tab::updates,
                                  SettingsView::Tab::history}) {
      machine.container->settings().defaults().setString(SettingsView::kTabKey, std::string(SettingsView::tag(tab)));
      auto window = makeSettingsWindow(*machine.container);
      window->setScreen(size.screen);
      window->move(size.screen->availableGeometry().topLeft());
      auto* opened = window->findChild<SettingsWindowView*>();
      opened->setTab(tab);  // fitted to this screen
      window->show();
      for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
      // The size the window takes on this screen; the least one asked for after it is shown, as a user
      // drags it there (showing it fits it to its tab again).
      QSize requested = window->size();
      if (size.least) {
        requested = QSize(window->width(), window->minimumHeight());
        window->resize(requested);
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
      }
      const std::string name = "settings-" + std::string(SettingsView::tag(tab)) + "-" + size.name + "-" + suffix;
      out.push_back({name, window->grab().toImage(), requested});
      checkLayout(*window, name);
      checkTexts(*window, out.back().image, name);
      window->close();
    }
  machine.container->settings().defaults().setString(SettingsView::kTabKey, "general");
  auto shootSetup = [&](const std::string& name) {
    auto setup = makeSetupWindow(*machine.container);
    setup->show();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    out.push_back({name, setup->grab().toImage()});
    checkTexts(*setup, out.back().image, name);
    setup->close();
    QApplication::processEvents();
  };
  shootSetup("setup-" + suffix);
  // Everything left to do: the helper not installed and the app not opened at login.
  SimService& daemon = machine.helperDaemon;
  const ServiceStatus helperWas = daemon.status();
  if (helperWas != ServiceStatus::notRegistered) daemon.unregisterService({});
  machine.settle();
  machine.container->charge().helper.refreshStatus();
  machine.settle();
  shootSetup("setup-to-do-" + suffix);
  if (helperWas == ServiceStatus::enabled) {
    daemon.setNeedsApproval(false);
    machine.container->charge().helper.registerHelper();
    machine.settle();
    machine.container->charge().helper.refreshStatus();
    machine.settle();
  }
  return out;
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using namespace avrine;
  std::string out = "build/shots";
  int days = 30;
  bool check = false;
  bool checkFigures = false;
  CLI::App cli("Renders every page of Avrine's windows offscreen into PNG files.", "avrine-shots");
  cli.add_option("--out", out, "Folder for the pictures")->type_name("DIR");
  cli.add_option("--days", days, "Days of seeded history")->check(CLI::Range(1, kMaxSeedDays));
  cli.add_flag("--check", check,
               "Fail on a blank picture, a Qt warning, a layout fault, a number apart from its unit or a unit cut "
               "short, pictures the same at different sizes, faint text, a figure that two views of one state "
               "show differently or a sleep listed where the history shows the laptop awake");
  cli.add_flag("--check-figures", checkFigures, "Fail on a figure that two views show differently");
  CLI11_PARSE(cli, argc, argv);

  const std::filesystem::path outDir(out);
  std::filesystem::create_directories(outDir);
  gOutDir = outDir;
  const std::filesystem::path work = outDir / ".machine";
  std::filesystem::remove_all(work);
  useScreens(outDir / ".screens.json");
  views::PictureRun::prepare();
  gCollect = qInstallMessageHandler(countThreadWarnings);
  QApplication app(argc, argv);
  const QPalette light = views::PictureRun::useStyle();
  // Apps named and drawn by desktop entries and an icon theme of the pictures' own, the same on every
  // machine.
  const std::filesystem::path desktop = std::filesystem::path(AVRINE_SOURCE_DIR) / "app" / "shots" / "desktop";
  QIcon::setThemeSearchPaths({QString::fromStdString((desktop / "icons").string())});
  QIcon::setThemeName("avrine-fixture");
  AppIcons::setSharedDataDirs({desktop});

  // Tuesday 10 March 2026, 15:20 in Berlin: a working afternoon on battery.
  const Date now = Date::fromUnix(1773152400.0);
  int failures = 0;
  int pictures = 0;
  try {
    SimulatedMachine machine(now, days, work);
    for (const char* locale : {"en_US", "de_DE"}) {
      L10n::setCurrentLocale(std::string(locale));
      QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
      for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? views::darkPalette() : light);
        const std::string suffix = std::string(locale) + (dark ? "-dark" : "-light");
        gReadsFigures = suffix == "en_US-light";
        auto shots = renderWindow(machine, suffix);
        for (auto& shot : renderWindowSizes(machine, suffix)) shots.push_back(std::move(shot));
        for (auto& shot : renderPanel(machine, suffix)) shots.push_back(std::move(shot));
        for (auto& shot : renderSettingsAndSetup(machine, suffix)) shots.push_back(std::move(shot));
        std::vector<PictureCheck::Sized> sized;
        for (const auto& shot : shots) {
          const auto path = outDir / (shot.name + ".png");
          ++pictures;
          if (!views::PictureRun::save(shot.image, path)) ++failures;
          if (shot.requested) sized.push_back({shot.name, shot.requested, shot.image});
        }
        for (auto& fault : PictureCheck::sameAtOtherSizes(sized)) gSameAtOtherSizes.push_back(std::move(fault));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "avrine-shots: " << e.what() << "\n";
    return 1;
  }
  for (auto& fault : gStates.disagreements()) gAgreementFaults.push_back(std::move(fault));
  std::filesystem::remove_all(work);
  std::filesystem::remove(outDir / ".screens.json");
  // Every fault the run found, named under its kind; each kind fails the run when it was asked for.
  struct FaultKind {
    const std::vector<std::string>& faults;
    const char* tag;
    const char* counted;
    bool fails;
  };
  const FaultKind kinds[] = {
      {gLayoutFaults, "layout", "layout faults", check},
      {gAgreementFaults, "figures", "figures that the views show differently", check || checkFigures},
      {gTornFigures, "units", "numbers laid out apart from their units or with their units cut short", check},
      {gSameAtOtherSizes, "sizes", "pictures the same at different sizes", check},
      {gFaintTexts, "contrast", "texts drawn too faint", check},
  };
  for (const auto& kind : kinds)
    for (const auto& fault : kind.faults) std::cerr << kind.tag << ": " << fault << "\n";
  int status = views::PictureRun::finish(pictures, failures, check, outDir);
  for (const auto& kind : kinds) {
    if (!kind.fails || kind.faults.empty()) continue;
    std::cerr << kind.faults.size() << " " << kind.counted << "\n";
    status = 1;
  }
  if (gThreadWarnings > 0) {
    std::cerr << gThreadWarnings << " Qt warnings about threads, parents or timers\n";
    return 1;
  }
  return status;
}
