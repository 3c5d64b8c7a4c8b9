#pragma once

#include <string>
#include <vector>

#include "app/core/app_container.h"
#include "app/history/main_view_model.h"
#include "app/shots/figure_agreement.h"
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

// The faults of one moment, each line prefixed with `state`.
std::vector<std::string> agreementFaults(const GatheredFigures& figures, const std::string& state);

}  // namespace avrine
