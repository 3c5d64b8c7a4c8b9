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

// The faults of one moment, each line prefixed with `state`.
std::vector<std::string> agreementFaults(const GatheredFigures& figures, const std::string& state);

}  // namespace avrine
