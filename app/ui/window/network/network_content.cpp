/*
 * Computes what the network page shows from stored traffic and the live figures not yet in it.
 * Totals per link come first, because the links with traffic decide the total tiles, the chart and
 * the text for an empty app list. Byte counts are added with a sum that stops at the limits of the
 * type. The value axis is built separately, from the height the chart needs.
 */
#include "app/ui/window/network/network_content.h"

#include <algorithm>

#include "app/texts/phrases.h"
#include "app/ui/window/common/app_icons.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"
#include "shared/views/chart_core.h"

namespace avrine::NetworkContent {

namespace {

// Stops at the limit instead of wrapping round: the largest value plus 1 stays the largest value.
// Only operands of the same sign can overflow, so the sign of the first tells which limit applies.
std::int64_t sum(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

std::int64_t bytesIn(const NetworkDelta& d, NetworkLink link) {
  return link == NetworkLink::wifi ? d.wifiIn : d.ethernetIn;
}
std::int64_t bytesOut(const NetworkDelta& d, NetworkLink link) {
  return link == NetworkLink::wifi ? d.wifiOut : d.ethernetOut;
}

std::string directions(std::int64_t in, std::int64_t out) {
  return "↓ " + Phrases::byteCount(in) + " · ↑ " + Phrases::byteCount(out);
}

}  // namespace

NetworkPageContent content(const std::optional<NetworkDelta>& monitorNetwork, const NetworkLive& live,
                           const StoredNetwork& stored, Date now, const cal::Calendar& calendar) {
  NetworkPageContent c;
  const bool present = stored.span.includesNow(now);
  // A span that ended in the past gets an empty delta, so that current traffic is not added to it.
  const NetworkDelta pending = present ? live.pending : NetworkDelta{};
  c.trackingOff = !monitorNetwork;

  NetworkDelta totals;
  for (NetworkLink link : kAllNetworkLinks) {
    const std::int64_t in = sum(bytesIn(stored.totals, link), bytesIn(pending, link));
    const std::int64_t out = sum(bytesOut(stored.totals, link), bytesOut(pending, link));
    (link == NetworkLink::wifi ? totals.wifiIn : totals.ethernetIn) = in;
    (link == NetworkLink::wifi ? totals.wifiOut : totals.ethernetOut) = out;
    // A link without traffic in the span gets no tile and no part in the chart's spoken value.
    if (sum(in, out) > 0) c.shownLinks.push_back(link);
  }

  if (monitorNetwork) {
    // The live rate goes first, the monitor's last delta stands in for it. Both directions are
    // turned into doubles before they are added, so the additions cannot overflow an integer.
    const NetworkDelta rate = live.rate ? *live.rate : *monitorNetwork;
    c.tiles.push_back(
        {L10n::tr("Download"),
         Phrases::rateText(static_cast<double>(rate.wifiIn) + static_cast<double>(rate.ethernetIn), rate.seconds),
         std::nullopt, "arrow.down", views::Tint::teal});
    c.tiles.push_back(
        {L10n::tr("Upload"),
         Phrases::rateText(static_cast<double>(rate.wifiOut) + static_cast<double>(rate.ethernetOut), rate.seconds),
         std::nullopt, "arrow.up", views::Tint::purple});
  }
  // Set before the link tiles, since their titles use it as well.
  c.appsSubtitle = stored.span.period
                       ? Phrases::periodLabel(stored.span.period->start, stored.span.period->end, calendar)
                       : lastLabel(stored.span.range);
  std::vector<std::string> value;
  for (NetworkLink link : c.shownLinks) {
    const std::int64_t in = bytesIn(totals, link), out = bytesOut(totals, link);
    const bool wifi = link == NetworkLink::wifi;
    // A total names its span: beside the panel's "Today" a bare "Wi-Fi 15 GB" reads as today's.
    c.tiles.push_back({Phrases::networkLinkLabel(link) + " · " + c.appsSubtitle, Phrases::byteCount(sum(in, out)),
                       directions(in, out), wifi ? "wifi" : "cable.connector",
                       wifi ? views::Tint::blue : views::Tint::green});
    value.push_back(Phrases::networkLinkLabel(link) + " " + Phrases::byteCount(sum(in, out)));
  }
  for (std::size_t i = 0; i < value.size(); ++i) c.chartValue += (i ? ", " : "") + value[i];

  // Pending traffic is appended as a point of its own at the present, so the chart covers the same
  // bytes as the tiles. With nothing pending no empty point is added.
  c.series = stored.points;
  if (sum(sum(pending.wifiIn, pending.wifiOut), sum(pending.ethernetIn, pending.ethernetOut)) > 0)
    c.series.push_back({now, pending.wifiIn, pending.wifiOut, pending.ethernetIn, pending.ethernetOut});
  c.chart = !c.series.empty() && !c.shownLinks.empty();

  const auto top = AppNetwork::merge(present ? live.apps : std::vector<AppNetwork>{}, stored.apps, 10);
  // Starts at 1 so that the shares never divide by zero. With apps at 1200 and 300 bytes the
  // shares are 1 and 0.25.
  std::int64_t busiest = 1;
  for (const auto& a : top) busiest = std::max(busiest, sum(a.bytesIn, a.bytesOut));
  for (const auto& a : top) {
    const AppLabel label = appLabel(a.app);
    const std::int64_t total = sum(a.bytesIn, a.bytesOut);
    c.apps.push_back({a.app, label.label, label.tooltip, static_cast<double>(total) / static_cast<double>(busiest),
                      Phrases::byteCount(total), directions(a.bytesIn, a.bytesOut)});
  }
  // Traffic the links count but no app was seen making is not "no activity".
  c.appsEmpty =
      c.shownLinks.empty() ? L10n::tr("No network activity yet") : L10n::tr("No per-app figures for this traffic");
  return c;
}

std::vector<views::ChartCanvas::AxisMark> axisMarks(double top) {
  auto values = views::chart::niceValues(0, std::max(top, 1000.0), 4);
  // The scale ends on a mark above the tallest bar, so that no bar touches the top edge.
  if (values.size() >= 2) {
    // The distance between the first two values is carried on upwards: 0, 2 and 4 MB under a top
    // of 5 MB gain a mark at 6 MB.
    const double step = values[1] - values[0];
    while (values.back() < top) values.push_back(values.back() + step);
  }
  if (values.empty()) return {};
  // One unit for the axis, the highest value's: a "0 KB" under "5 MB" reads as another scale.
  const Phrases::ByteUnit unit = Phrases::byteUnit(values.back());
  // Only the labels use the scaled values; the marks keep their positions in bytes, as the chart's
  // data does.
  std::vector<double> scaled;
  for (double v : values) scaled.push_back(v / unit.size);
  const int digits = views::chart::fractionDigits(scaled);
  std::vector<views::ChartCanvas::AxisMark> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.push_back({values[i], L10n::withUnit(cal::formatFixed(scaled[i], digits), unit.name)});
  return out;
}

}  // namespace avrine::NetworkContent
