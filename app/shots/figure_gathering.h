#pragma once

#include <string>
#include <vector>

#include "app/core/app_container.h"
#include "app/history/main_view_model.h"
#include "app/shots/figure_agreement.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_view_model.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {

// What the views of one machine show of the figures they share at one moment, each read from the text
// its deciding half gives (in English): the panel (header, status rows, chart legend), the overview's
// ring and tiles, the History page's tiles and chart, the tray label, the widgets drawn from the
// snapshot, and `avrine do`'s answers.
struct GatheredFigures {
  std::vector<FigureAgreement::Shown> shown;
  std::vector<FigureAgreement::Bound> bounds;
};

GatheredFigures gatherFigures(AppContainer& app, ManualRunLoop& loop, const PanelViewModel& panel,
                              const MainViewModel& window, Date now);

// What the views show of the machine's use at the same moment, added to `out`: the link the panel names
// and the one the Network page counts, today's traffic against the apps listed beside it, the page's link
// totals against its apps, the listed apps' shares against their whole, the last seven days' charges on
// the overview and on History, and the battery's temperature on Thermals and on History. `live` is the
// panel's live network state.
void gatherUsageFigures(GatheredFigures& out, AppContainer& app, const PanelNetwork& live, const PanelViewModel& panel,
                        const MainViewModel& window, Date now);

// Every sleep the machine lists lies in a stretch its history shows on battery: the laptop slept on its
// battery, never on the charger the chart shades. Added to `out`.
void gatherSleepFigures(GatheredFigures& out, AppContainer& app, ManualRunLoop& loop);

// The Network page over the last 7 and 30 days, each loaded from the machine's history, with the live
// figures the panel holds (`live`): its links' totals hold its apps' over the same span.
void gatherNetworkSpanFigures(GatheredFigures& out, AppContainer& app, ManualRunLoop& loop, const PanelNetwork& live,
                              Date now);

// What each view of a state shows of the figures the views share, read when the view is drawn (in
// English), for FigureAgreement::StateFigures: percent, plugged in, time left and its end, using, the
// charge limit, the CPU's temperature and whether the system slows the laptop to cool it.
namespace ShownBy {
using FigureAgreement::Shown;
std::vector<Shown> overview(const Estimate& estimate, const std::optional<Reading>& reading,
                            const std::optional<SystemLoad>& load, const BatteryStats& stats, Date now);
// The Thermals page's tiles.
std::vector<Shown> thermals(const std::optional<SystemLoad>& load, const std::optional<Reading>& reading);
// The Thermals page's chart against its tiles (`tiles`, as read above): its newest point holds now's
// CPU temperature, and is shaded while the tiles say the system slows the laptop.
std::vector<FigureAgreement::Bound> thermalsChart(const std::vector<Shown>& tiles, const std::vector<LoadPoint>& chart);
// The Charging page's status line ("Charge limit 80% · charging resumes below 75%").
std::vector<Shown> chargingPage(const std::string& statusLine);
std::vector<Shown> panel(const Estimate& estimate, const std::optional<Reading>& reading,
                         const std::optional<SystemLoad>& load, Date now);
// The tray label's text, in the mode it is drawn in.
std::vector<Shown> label(const std::optional<std::string>& text, const Estimate& estimate, MenuBarMode mode);
// Every widget that reads these figures, drawn from the app group's snapshot at `now`.
std::vector<Shown> widgets(const SharedSnapshot& snapshot, Date now);
// A history chart's legend: the charge it shows ("Latest" while the pointer is away).
std::vector<Shown> chartLegend(const std::string& view, const std::string& chargeValue);
}  // namespace ShownBy

// Every sleep the machine lists against its history's load and draw over the sleep: a laptop asleep
// runs no work. One line per sleep the history shows awake.
std::vector<std::string> sleepFaults(AppContainer& app, ManualRunLoop& loop, HistoryStore& history);

// The faults of one moment, each line prefixed with `state`.
std::vector<std::string> agreementFaults(const GatheredFigures& figures, const std::string& state);

}  // namespace avrine
