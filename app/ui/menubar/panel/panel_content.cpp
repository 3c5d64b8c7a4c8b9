/*
 * Turns readings, estimates, settings and live network state into the texts, rows and flags the
 * panel draws. The functions keep no state of their own, and a missing input mostly shows as an
 * empty optional or a row left out. A network rate goes from rates through rateValue to rateText
 * for the eye and rateSpokenLabel for speech, while connectionValues adds traffic not yet stored
 * to today's figures.
 */
#include "app/ui/menubar/panel/panel_content.h"

#include <algorithm>
#include <cmath>

#include "app/texts/phrases.h"
#include "platform/process/link_opener.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/history_chart.h"

namespace avrine::PanelContent {

namespace {

constexpr double kMinimumHeight = 200;
constexpr double kScreenMargin = 24;
constexpr double kHeightWithoutScreen = 876;
// Keeps the rounded rate well inside std::int64_t, whose limit is about 9.2e18.
constexpr double kMaximumRate = 1e15;
constexpr const char* kDash = "—";

bool draining(PowerState s) { return s == PowerState::discharging || s == PowerState::acDischarging; }

}  // namespace

double panelHeight(double contentHeight, std::optional<double> screenVisibleHeight) {
  // The lower bound comes first so that the screen can override it: 150 of content becomes 200,
  // but on a screen 210 high the result is 186. std::clamp would not do here, as its bounds must
  // not cross.
  const double h = std::max(contentHeight, kMinimumHeight);
  return std::min(h, screenVisibleHeight ? *screenVisibleHeight - kScreenMargin : kHeightWithoutScreen);
}

Header header(const Estimate& e, const std::optional<Reading>& reading, Date now) {
  Header h;
  h.headline = StatusText::headline(e, now);
  if (draining(e.state) || e.state == PowerState::charging || e.state == PowerState::full)
    h.percent = StatusText::percentText(e.percent());
  h.subline = StatusText::subline(e, now);
  h.likelyRange = StatusText::likelyRange(e);
  h.accessibilityLabel = StatusText::panelHeaderAccessibilityLabel(e, now);
  if (reading) h.toolTip = Phrases::actualChargeExplanation(*reading, e.percent());
  h.bar = draining(e.state) || e.state == PowerState::charging;
  return h;
}

std::string rateValue(double bytesPerSecond) {
  // NaN and infinity have to go before the rounding, which has no meaningful integer for them.
  if (!std::isfinite(bytesPerSecond)) return kDash;
  const double clamped = std::clamp(bytesPerSecond, 0.0, kMaximumRate);
  // Fractions below 1 drop to 0 instead of rounding: 0.7 gives 0, while 1.7 gives 2. Negative
  // rates are already 0 here.
  const auto whole = clamped < 1 ? std::int64_t{0} : static_cast<std::int64_t>(std::llround(clamped));
  return Phrases::byteCount(whole) + "/s";
}

Rates rates(const NetworkDelta& d) {
  // Written as a negation so that NaN seconds fail too. A delta made with 0 seconds, as livePass
  // makes for PanelNetwork::pending, has totals but no rate.
  if (!(d.seconds > 0)) return {kDash, kDash};
  // Wi-Fi and Ethernet count as one: 3000 and 1000 bytes over 2 s give 2000 bytes per second.
  const double down = static_cast<double>(d.wifiIn + d.ethernetIn) / d.seconds;
  const double up = static_cast<double>(d.wifiOut + d.ethernetOut) / d.seconds;
  return {rateValue(down), rateValue(up)};
}

std::string rateText(const Rates& r) { return "↓ " + r.down + " · ↑ " + r.up; }

std::string rateSpokenLabel(const Rates& r) {
  return L10n::tr("Network") + ": " + L10n::tr("Download") + " " + r.down + ", " + L10n::tr("Upload") + " " + r.up;
}

std::vector<Row> statusRows(const Estimate& estimate, const std::optional<Reading>& reading,
                            const std::optional<SystemLoad>& load, const std::optional<NetworkDelta>& liveRate,
                            const std::optional<NetworkDelta>& monitorDelta, bool connectionExpanded) {
  std::vector<Row> rows;
  // "Using" is the estimate's figure, the one the tray, the window, the widgets and `avrine do` name too;
  // the flow row under it says what this one reading splits, and says so.
  if (auto draw = StatusText::powerDrawText(estimate)) rows.push_back({RowKind::powerDraw, "bolt", *draw, {}});
  if (reading) rows.push_back({RowKind::powerFlow, "arrow.right.circle", "", {}});
  if (load) rows.push_back({RowKind::system, "cpu", StatusText::systemLine(*load), {}});
  // The monitor's delta fills in until a live rate exists, as on the first pass after opening;
  // with neither there is no network row.
  const auto& delta = liveRate ? liveRate : monitorDelta;
  if (!connectionExpanded && delta) {
    const Rates r = rates(*delta);
    rows.push_back({RowKind::network, "network", rateText(r), rateSpokenLabel(r)});
  }
  if (reading && reading->external && reading->adapterWatts)
    rows.push_back({RowKind::adapter, "powerplug", L10n::tr("Power adapter: %lld W", {*reading->adapterWatts}), {}});
  return rows;
}

std::optional<ChargeRow> chargeRow(const ChargeSettings& charge, bool canTopUp) {
  if (!canTopUp || !charge.enabled) return std::nullopt;
  // A running top-up takes the place of the limit text, and the false makes its button ask for a
  // stop.
  if (charge.topUpUntil) return ChargeRow{L10n::tr("Topping up to 100%"), L10n::tr("Stop Top Up"), false};
  return ChargeRow{L10n::tr("Charge limit %lld%", {std::int64_t{charge.limit}}), L10n::tr("Top Up"), true};
}

std::string chartTitle(const HistorySpan& span, const cal::Calendar& calendar) {
  if (span.period) return Phrases::periodLabel(span.period->start, span.period->end, calendar);
  return lastLabel(span.range);
}

ChartFrame chartFrame(const HistorySpan& span, Date now) {
  const Date end = span.end(now);
  // The window is the distance between the span's own start and end, so a chosen period keeps its
  // length and is marked as fixed.
  return {end, end - span.start(now), span.period.has_value()};
}

bool showsChart(std::size_t pointCount) { return pointCount > 1; }

std::optional<HistoryPoint> livePoint(const Estimate& estimate, const std::optional<Reading>& reading,
                                      const HistorySpan& span, Date now) {
  if (!span.includesNow(now)) return std::nullopt;
  return views::HistoryChart::livePoint(estimate, reading, now);
}

bool showsHealth(const std::optional<Reading>& r) {
  if (!r) return false;
  // A pair of capacities or a cycle count is enough. A design capacity of 0 voids the pair, but a
  // cycle count still lets the section show.
  return (r->maxMah && r->designMah && *r->designMah > 0) || r->cycleCount.has_value();
}

ConnectionValues connectionValues(const PanelNetwork& live, const std::optional<NetworkDelta>& monitorDelta,
                                  const NetworkDelta& storedToday, const std::vector<AppNetwork>& storedApps) {
  ConnectionValues v;
  if (monitorDelta) v.rate = live.rate ? live.rate : monitorDelta;
  // Stored traffic ends at the last sample, so 500 bytes stored and 20 pending read as 520. Only
  // the byte counts are summed, as today's figures are totals and not a rate.
  v.today.wifiIn = storedToday.wifiIn + live.pending.wifiIn;
  v.today.wifiOut = storedToday.wifiOut + live.pending.wifiOut;
  v.today.ethernetIn = storedToday.ethernetIn + live.pending.ethernetIn;
  v.today.ethernetOut = storedToday.ethernetOut + live.pending.ethernetOut;
  v.apps = AppNetwork::merge(live.apps, storedApps, 3);
  return v;
}

UpdateButton updateButton(const std::optional<std::string>& available, bool checking, bool downloading) {
  // A known version wins over a running check, so checking matters only without one and
  // downloading only with one. The flag that changes the title also disables the button.
  if (!available) return {checking ? L10n::tr("Checking…") : L10n::tr("Check for Updates"), checking, false};
  return {downloading ? L10n::tr("Downloading…") : L10n::tr("Download & Install Avrine %@", {*available}), downloading,
          true};
}

std::optional<std::string> updateStatus(const std::optional<std::string>& message, std::optional<Date> lastChecked) {
  // A message hides the time of the last check; with neither there is no status line.
  if (message) return message;
  if (lastChecked) return Phrases::lastUpdateCheckText(*lastChecked);
  return std::nullopt;
}

std::vector<Link> aboutLinks(const AboutPages& pages) {
  std::vector<Link> links;
  // Each address is tested by itself, so an unusable one leaves the other link in place.
  if (plainHttps(pages.website)) links.push_back({L10n::tr("Website"), pages.website});
  if (plainHttps(pages.privacy)) links.push_back({L10n::tr("Privacy"), pages.privacy});
  return links;
}

}  // namespace avrine::PanelContent
