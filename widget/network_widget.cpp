#include "widget/network_widget.h"

#include <cmath>
#include <limits>
#include <map>

#include "shared/core/clock.h"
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

NetworkDelta interfaceDelta(const std::vector<InterfaceBytes>& earlier, const std::vector<InterfaceBytes>& later,
                            double seconds) {
  std::map<std::string, const InterfaceBytes*> before;
  for (const InterfaceBytes& i : earlier) before[i.name] = &i;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t in = 0, out = 0;
  auto add = [&](std::int64_t& sum, std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    const std::uint64_t d = std::min(to - from, kMax);
    sum = static_cast<std::uint64_t>(sum) + d > kMax ? std::numeric_limits<std::int64_t>::max()
                                                     : sum + static_cast<std::int64_t>(d);
  };
  for (const InterfaceBytes& i : later) {
    auto it = before.find(i.name);
    if (it == before.end()) continue;
    add(in, it->second->bytesIn, i.bytesIn);
    add(out, it->second->bytesOut, i.bytesOut);
  }
  return {in, out, 0, 0, seconds};
}

std::string byteText(std::int64_t bytes) { return Phrases::byteCount(std::max<std::int64_t>(bytes, 0)); }

std::string rateText(std::optional<double> r) {
  if (!r || !std::isfinite(*r)) return "—";
  const double v = *r <= 0 ? 0 : std::min(*r, 1e15);
  return byteText(static_cast<std::int64_t>(v)) + "/s";
}

Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  Content c;
  c.stale = WidgetSnapshot::isStale(s, entry.date);
  c.tracking = s.network.has_value();
  c.metered = !c.stale && c.tracking && s.network->metered;
  c.refresh = !c.stale && c.tracking;
  if (entry.live && entry.live->seconds > 0) {
    c.download = double(entry.live->wifiIn + entry.live->ethernetIn) / entry.live->seconds;
    c.upload = double(entry.live->wifiOut + entry.live->ethernetOut) / entry.live->seconds;
  } else if (s.network) {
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
    for (std::size_t i = 0; i < s.network->topApps.size() && i < 4; ++i) {
      const AppNetwork& a = s.network->topApps[i];
      c.apps.push_back({Phrases::processLabel(a.app), byteText(a.bytesIn + a.bytesOut)});
    }
    c.appsEmpty =
        c.activeLinks.empty() ? L10n::tr("No network activity yet") : L10n::tr("No per-app figures for this traffic");
    bool traffic = false;
    for (const NetworkPoint& p : s.network->recent) {
      const double total = double(p.wifiIn) + double(p.wifiOut) + double(p.ethernetIn) + double(p.ethernetOut);
      traffic = traffic || total > 0;
      c.chart.emplace_back(p.date, total);
    }
    if (c.chart.size() < 2 || !traffic) c.chart.clear();
  }
  // The rates shown are as old as the measurement, which is taken for a stale snapshot too.
  if (entry.live) {
    c.footer = updatedText(entry.date);
  } else if (s.historyUpdated) {
    c.footer = updatedText(*s.historyUpdated);
  }
  c.footerInSmall = c.activeLinks.size() <= 1;
  return c;
}

std::string Widget::displayName() const { return tr("Network"); }
std::string Widget::description() const {
  return tr("See how much data your laptop moves over Wi-Fi and Ethernet, and which apps use the most.");
}
std::vector<widgets::Family> Widget::families() const { return {widgets::Family::small, widgets::Family::medium}; }

Timer Widget::timeline(const widgets::Context& context, const nlohmann::json&,
                       std::function<void(widgets::Timeline)> done) const {
  SharedSnapshot s = WidgetSnapshot::load(context.appGroup);
  const Clock* clock = context.clock;
  auto finish = [clock, done](SharedSnapshot snapshot, std::optional<NetworkDelta> live) {
    const Date now = clock->now();
    auto e = entry(now, std::move(snapshot));
    e->live = live;
    done({{std::move(e)}, now + kReload});
  };
  std::optional<std::vector<InterfaceBytes>> first;
  if (s.network && context.readInterfaceBytes) first = context.readInterfaceBytes();
  if (!first || !context.loop) {
    finish(std::move(s), std::nullopt);
    return {};
  }
  const Date start = clock->now();
  auto read = context.readInterfaceBytes;
  return context.loop->delay(kMeasurement, [=]() mutable {
    std::optional<NetworkDelta> live;
    if (auto second = read()) live = interfaceDelta(*first, *second, clock->now() - start);
    finish(std::move(s), live);
  });
}

}  // namespace avrine::NetworkWidget
