/*
 * Prepares the contents of the thermals and component temperature widgets. content() drops the
 * load of a stale snapshot first, and the header and figures then work from what is left, so
 * neither can show old readings as current. The chart's series come straight from the history and
 * remain even when the snapshot is stale.
 */
#include "widget/thermals_widget.h"

#include <algorithm>
#include <cmath>

#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "widget/compact_texts.h"
#include "widget/snapshot_reader.h"

namespace avrine::ThermalsWidget {

using L10n::tr;

// The 48 points, five minutes apart, swing between about 42 and 78 °C for the CPU and 41 and 61 °C
// for the GPU, so the waves peak near the figures shown.
SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s = widgets::sampleOnBattery(now);
  BatteryHealth health;
  health.temperature = 31;
  s.health = health;
  SystemLoad load;
  load.cpu = 0.4;
  load.load1 = 4.0;
  load.cpuTemp = 78;
  load.gpuTemp = 61;
  load.fanRPM = 2400;
  load.fanMaxRPM = 7800;
  load.ssdTemp = 38;
  s.load = load;
  for (int i = 0; i < 48; ++i)
    s.thermals.push_back({now + (i - 48) * 300.0, 60 + 18 * std::sin(i / 6.0), 51 + 10 * std::sin(i / 6.0), false});
  return s;
}

// A thermal value of 2 or more turns the symbol and the colour together. Without a load the header
// stays neutral.
Header header(const std::optional<SystemLoad>& load) {
  Header h;
  const bool hot = load && load->thermal >= 2;
  h.symbol = hot ? "thermometer.high" : "thermometer.medium";
  if (load) h.label = Phrases::thermalStateLabel(load->thermal);
  h.red = hot;
  return h;
}

Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  Content c;
  c.stale = WidgetSnapshot::isStale(s, entry.date);
  if (!c.stale) c.load = s.load;
  c.header = header(c.load);
  const std::string locale = L10n::locale();
  if (!c.load) {
    c.figures.hint = true;
  } else {
    const SystemLoad& l = *c.load;
    c.figures.cpu = l.cpuTemp ? Phrases::temperatureText(*l.cpuTemp, 0, locale) : "—";
    // The big figure is the CPU's; the GPU's stands on a line of its own, never beside the CPU's name.
    c.figures.sensors = tr("CPU");
    if (l.gpuTemp) c.figures.gpu = tr("GPU") + " " + Phrases::temperatureText(*l.gpuTemp, 0, locale);
    if (l.fanRPM) c.figures.fans = fansLine(*l.fanRPM, l.fanMaxRPM);
  }
  std::size_t points = 0;
  for (const ThermalPoint& p : s.thermals) {
    // Recorded before the temperature check, so a throttled point without any reading still counts
    // towards the band.
    if (p.throttling) c.series.throttled.push_back(p.date);
    if (!p.cpu && !p.gpu) continue;
    // A point with either temperature counts once. One with only a CPU value and one with only a
    // GPU value are therefore enough for the chart.
    ++points;
    if (p.cpu) c.series.cpu.emplace_back(p.date, *p.cpu);
    if (p.gpu) c.series.gpu.emplace_back(p.date, *p.gpu);
  }
  c.chart = points >= 2;
  c.legendCPU = !c.series.cpu.empty();
  c.legendGPU = !c.series.gpu.empty();
  if (s.historyUpdated) c.updated = updatedText(*s.historyUpdated);
  if (!c.stale) c.components = ComponentTemp::list(s.load, s.health);
  return c;
}

// Rows are tested first, because the list is also built from the battery's health and may have
// entries without a load. The dash is left for a current load that yields no component.
ComponentBlock componentBlock(const Content& c) {
  if (!c.components.empty()) return ComponentBlock::rows;
  if (c.stale || !c.load) return ComponentBlock::hint;
  return ComponentBlock::dash;
}

// 70 °C gives (70 - 30) / 80 = 0.5. A value that is not finite gives an empty bar, even positive
// infinity.
double barFraction(double celsius) {
  if (!std::isfinite(celsius)) return 0;
  return std::min(1.0, std::max(0.0, (celsius - 30) / 80));
}

std::string Widget::displayName() const { return tr("Laptop Thermals"); }
std::string Widget::description() const {
  return tr("See how hot your laptop’s CPU is, how fast the fans spin, and whether the system is slowing it down.");
}
std::vector<widgets::Family> Widget::families() const {
  return {widgets::Family::small, widgets::Family::medium, widgets::Family::large};
}

std::string ComponentsWidget::displayName() const { return tr("Component Temperatures"); }
std::string ComponentsWidget::description() const {
  return tr("See the temperature of your laptop’s CPU, GPU, SSD and battery.");
}
std::vector<widgets::Family> ComponentsWidget::families() const {
  return {widgets::Family::small, widgets::Family::medium};
}
}  // namespace avrine::ThermalsWidget
