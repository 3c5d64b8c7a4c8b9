/*
 * Works out what the power widget shows, without touching any view. content() ages the published
 * estimate to the entry's date for the figure and state, and cuts the history into on-battery
 * stretches for the chart. The peak of those stretches then sets both the scale and the spoken
 * summary, so it has to be found before either.
 */
#include "widget/power_widget.h"

#include <algorithm>
#include <cmath>

#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/shortcut_phrases.h"
#include "shared/texts/status_text.h"
#include "widget/compact_texts.h"
#include "widget/snapshot_reader.h"

namespace avrine::PowerWidget {

using L10n::tr;

// The 96 points lie five minutes apart, from eight hours before now to five minutes before it.
// Points 40 to 51 are plugged in and carry no watts, so the sample shows two stretches with an
// hour between them.
SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s = widgets::sampleOnBattery(now);
  s.estimate.watts = 9.4;
  for (int i = 0; i < 96; ++i) {
    HistoryPoint p;
    p.date = now + (i - 96) * 300.0;
    p.fraction = 0.6;
    const bool plugged = i >= 40 && i <= 51;
    if (!plugged) p.watts = 11 + 5 * std::sin(i / 5.0);
    p.onBattery = !plugged;
    s.recent.push_back(p);
  }
  return s;
}

// Battery at 9 W, battery at 10 W, plugged in, battery at 8 W gives segments 1, 1 and 2. Points
// are taken in the order given.
std::vector<StretchPoint> stretches(const std::vector<HistoryPoint>& recent) {
  std::vector<StretchPoint> out;
  int segment = 0;
  bool inStretch = false;
  for (const HistoryPoint& p : recent) {
    if (p.onBattery && p.watts) {
      if (!inStretch) ++segment;
      out.push_back({segment, p});
      inStretch = true;
    } else {
      inStretch = false;
    }
  }
  return out;
}

// A peak of 17 W gives 19.55 with headroom and so 20; 18 W gives 20.7 and so 30.
double scaleTop(double peak) { return std::max(10.0, std::ceil(peak * 1.15 / 10) * 10); }

Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  const Estimate e = WidgetSnapshot::agedEstimate(s, entry.date);
  Content c;
  c.hint = e.state == PowerState::noBattery || WidgetSnapshot::isStale(s, entry.date);
  c.figure = e.watts ? StatusText::wattsText(*e.watts) : "—";
  c.state = Phrases::powerStateLabel(e.state);
  if (e.state != PowerState::discharging && s.health && s.health->adapterWatts)
    c.adapter = Phrases::adapterText(*s.health->adapterWatts);
  c.points = stretches(s.recent);
  c.chart = c.points.size() >= 2;
  for (const HistoryPoint& p : s.recent)
    if (!p.onBattery) c.plugged.push_back(p.date);
  if (!c.points.empty()) {
    // Content's default peak of 10 serves only an empty chart; kept here, it would hide a real
    // peak of 6 W.
    c.peak = 0;
    for (const StretchPoint& sp : c.points) c.peak = std::max(c.peak, *sp.point.watts);
  }
  c.top = scaleTop(c.peak);
  c.accessibilityValue = tr("Up to %lld watts", {std::int64_t(std::trunc(c.peak))});
  if (s.historyUpdated) c.updated = updatedText(*s.historyUpdated);
  return c;
}

std::string Widget::displayName() const { return tr("Power"); }
std::string Widget::description() const {
  return tr("See how much power your laptop is using or charging with, and how it changed over the last hours.");
}
std::vector<widgets::Family> Widget::families() const { return {widgets::Family::small, widgets::Family::medium}; }

}  // namespace avrine::PowerWidget
