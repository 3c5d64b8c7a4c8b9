/*
 * Turns a snapshot into the texts, rows and chart points of the network widget, and provides a
 * sample snapshot with made-up traffic. The content function decides once whether the snapshot is
 * stale; today's totals, the app list and the chart are filled only from one that is not. Numbers
 * become text through byteText and rateText, which catch missing and out-of-range values.
 */
#include "widget/network_widget.h"

#include <algorithm>
#include <cmath>

#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "widget/compact_texts.h"
#include "widget/snapshot_reader.h"

namespace avrine::NetworkWidget {

using L10n::tr;

SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s = widgets::sampleOnBattery(now);
  NetworkSummary n;
  n.rateIn = 2400000.0;
  n.rateOut = 180000.0;
  n.today = {3100000000, 420000000, 640000000, 95000000, 0};
  // Points five minutes apart, from four hours before `now` to five minutes before it. The wave
  // swings 35 MB around 40 MB, so it stays above zero.
  for (int i = 0; i < 48; ++i) {
    NetworkPoint p;
    p.date = now + (i - 48) * 300.0;
    p.wifiIn = static_cast<std::int64_t>(std::sin(i * 0.25) * 35000000 + 40000000);
    p.wifiOut = 6000000;
    n.recent.push_back(p);
  }
  n.topApps = {{"Firefox", 1500000000, 110000000},
               {"Rhythmbox", 820000000, 9000000},
               {"Text Editor", 610000000, 34000000},
               {"Thunderbird", 96000000, 41000000}};
  s.network = n;
  return s;
}

std::string byteText(std::int64_t bytes) { return Phrases::byteCount(std::max<std::int64_t>(bytes, 0)); }

// A missing, infinite or not-a-number rate becomes a dash, a negative one zero. The upper limit
// keeps the cast within 64 bits.
std::string rateText(std::optional<double> r) {
  if (!r || !std::isfinite(*r)) return "—";
  const double v = *r <= 0 ? 0 : std::min(*r, 1e15);
  return byteText(static_cast<std::int64_t>(v)) + "/s";
}

Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  Content c;
  c.stale = WidgetSnapshot::isStale(s, entry.date);
  // The app's setting where the snapshot says it: an app that tracks the network but has no link to
  // count yet has measured nothing, which is no setting turned off. Else it goes by the network part.
  c.tracking = s.trackNetwork.value_or(s.network.has_value());
  c.metered = !c.stale && s.network && s.network->metered;
  c.refresh = !c.stale && c.tracking;
  if (s.network) {
    // The rates are taken from a stale snapshot too, unlike the parts below.
    c.download = s.network->rateIn;
    c.upload = s.network->rateOut;
  }
  c.downloadText = rateText(c.download);
  c.uploadText = rateText(c.upload);
  if (!c.stale && s.network) {
    const NetworkDelta& t = s.network->today;
    if (t.wifiIn + t.wifiOut > 0) c.activeLinks.push_back(NetworkLink::wifi);
    if (t.ethernetIn + t.ethernetOut > 0) c.activeLinks.push_back(NetworkLink::ethernet);
    for (NetworkLink link : c.activeLinks) {
      const std::int64_t bytes = link == NetworkLink::wifi ? t.wifiIn + t.wifiOut : t.ethernetIn + t.ethernetOut;
      c.today.push_back({Phrases::networkLinkLabel(link), byteText(bytes)});
    }
    // Takes the first four in the snapshot's order; nothing is sorted here.
    for (std::size_t i = 0; i < s.network->topApps.size() && i < 4; ++i) {
      const AppNetwork& a = s.network->topApps[i];
      c.apps.push_back({Phrases::processLabel(a.app), byteText(a.bytesIn + a.bytesOut)});
    }
    if (!c.activeLinks.empty()) c.appsEmpty = L10n::tr("No per-app figures for this traffic");
    bool traffic = false;
    for (const NetworkPoint& p : s.network->recent) {
      // Converted before adding, so large counters cannot overflow the sum.
      const double total = double(p.wifiIn) + double(p.wifiOut) + double(p.ethernetIn) + double(p.ethernetOut);
      traffic = traffic || total > 0;
      c.chart.emplace_back(p.date, total);
    }
    // One point makes no line and zeros alone show nothing, so either leaves the chart empty.
    if (c.chart.size() < 2 || !traffic) c.chart.clear();
  }
  // Cannot overwrite the text set above, which needs an active link; this one needs none.
  if (!c.stale && c.tracking && c.activeLinks.empty()) c.appsEmpty = L10n::tr("No network activity yet");
  if (s.historyUpdated) c.footer = updatedText(*s.historyUpdated);
  c.footerInSmall = c.activeLinks.size() <= 1;
  return c;
}

std::string Widget::displayName() const { return tr("Network"); }
std::string Widget::description() const {
  return tr("See how much data your laptop moves over Wi-Fi and Ethernet, and which apps use the most.");
}
// The host's context menu offers just these sizes.
std::vector<widgets::Family> Widget::families() const { return {widgets::Family::small, widgets::Family::medium}; }

}  // namespace avrine::NetworkWidget
