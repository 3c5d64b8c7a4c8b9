/*
 * Codes the network records as JSON and ranks and merges traffic per app. Links travel as text,
 * and a NetworkSummary is coded through the functions of the delta, point and app records it
 * contains. Merging adds bytes by app name, then hands the result to sortByTraffic before cutting
 * it to length. Sums of byte counts go through one saturating addition, so ranking and merging
 * treat huge values alike.
 */
#include "shared/records/network_records.h"

#include <algorithm>
#include <limits>
#include <map>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Byte counts never come near the limit; should one ever pass it, the sum sticks at the limit
// rather than wrapping into a negative count.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // The GCC and Clang builtin returns true when the exact sum doesn't fit. That takes two operands
  // of the same sign, so the sign of b alone tells which limit was passed.
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

const char* toString(NetworkLink link) {
  switch (link) {
    case NetworkLink::wifi: return "wifi";
    case NetworkLink::ethernet: return "ethernet";
  }
  return "wifi";
}

std::optional<NetworkLink> networkLinkFromString(std::string_view text) {
  // Compares with the texts toString gives, so reading and writing share one spelling. A new link
  // must be added to kAllNetworkLinks as well, or its text is not recognised.
  for (auto link : kAllNetworkLinks)
    if (text == toString(link)) return link;
  return std::nullopt;
}

void to_json(nlohmann::json& j, const NetworkLink& link) { j = toString(link); }

void from_json(const nlohmann::json& j, NetworkLink& link) {
  const auto text = json::decodeValue<std::string>(j, "NetworkLink");
  const auto parsed = networkLinkFromString(text);
  // An unknown text throws before the assignment, leaving the caller's link unchanged.
  if (!parsed) throw json::DecodeError("NetworkLink: unknown link \"" + text + "\"");
  link = *parsed;
}

void to_json(nlohmann::json& j, const NetworkDelta& d) {
  j = nlohmann::json::object();
  json::put(j, "wifiIn", d.wifiIn);
  json::put(j, "wifiOut", d.wifiOut);
  json::put(j, "ethernetIn", d.ethernetIn);
  json::put(j, "ethernetOut", d.ethernetOut);
  json::put(j, "seconds", d.seconds);
}

// All five members are required; each is stored as soon as it is read, so an exception part way
// leaves a mix of new and old values.
void from_json(const nlohmann::json& j, NetworkDelta& d) {
  json::require(j, "wifiIn", d.wifiIn);
  json::require(j, "wifiOut", d.wifiOut);
  json::require(j, "ethernetIn", d.ethernetIn);
  json::require(j, "ethernetOut", d.ethernetOut);
  json::require(j, "seconds", d.seconds);
}

void to_json(nlohmann::json& j, const NetworkPoint& p) {
  j = nlohmann::json::object();
  json::put(j, "date", p.date);
  json::put(j, "wifiIn", p.wifiIn);
  json::put(j, "wifiOut", p.wifiOut);
  json::put(j, "ethernetIn", p.ethernetIn);
  json::put(j, "ethernetOut", p.ethernetOut);
}

void from_json(const nlohmann::json& j, NetworkPoint& p) {
  json::require(j, "date", p.date);
  json::require(j, "wifiIn", p.wifiIn);
  json::require(j, "wifiOut", p.wifiOut);
  json::require(j, "ethernetIn", p.ethernetIn);
  json::require(j, "ethernetOut", p.ethernetOut);
}

void to_json(nlohmann::json& j, const AppNetwork& a) {
  j = nlohmann::json::object();
  json::put(j, "app", a.app);
  json::put(j, "bytesIn", a.bytesIn);
  json::put(j, "bytesOut", a.bytesOut);
}

void from_json(const nlohmann::json& j, AppNetwork& a) {
  json::require(j, "app", a.app);
  json::require(j, "bytesIn", a.bytesIn);
  json::require(j, "bytesOut", a.bytesOut);
}

void sortByTraffic(std::vector<AppNetwork>& apps) {
  std::sort(apps.begin(), apps.end(), [](const AppNetwork& a, const AppNetwork& b) {
    const auto ta = saturatingAdd(a.bytesIn, a.bytesOut);
    const auto tb = saturatingAdd(b.bytesIn, b.bytesOut);
    // Equal totals fall through to the name, so the order doesn't depend on the input's order: two
    // apps with 300 bytes each come out as "Mail", then "Web". Totals that both saturate count as
    // equal too. Names compare by character code, so "Zoo" precedes "app".
    if (ta != tb) return ta > tb;
    return a.app < b.app;
  });
}

std::vector<AppNetwork> AppNetwork::merge(const std::vector<AppNetwork>& values, const std::vector<AppNetwork>& into,
                                          std::size_t limit) {
  // Keyed by app name so that repeated names fall into one entry.
  std::map<std::string, AppNetwork> byApp;
  // emplace keeps the entry already there, so a name repeated in the existing list would count
  // only with its first entry; hence the rule that each app appears there at most once.
  for (const auto& e : into) byApp.emplace(e.app, e);
  for (const auto& v : values) {
    // A new app starts at zero bytes, so the two additions below serve new and existing apps
    // alike. With Mail at 100 bytes in, new values of 20 and 30 for Mail give 150.
    auto [it, inserted] = byApp.try_emplace(v.app, AppNetwork{v.app, 0, 0});
    it->second.bytesIn = saturatingAdd(it->second.bytesIn, v.bytesIn);
    it->second.bytesOut = saturatingAdd(it->second.bytesOut, v.bytesOut);
  }
  std::vector<AppNetwork> out;
  out.reserve(byApp.size());
  // Moves the entries out of the map, which isn't read again; its keys are separate strings and
  // stay intact.
  for (auto& [name, entry] : byApp) out.push_back(std::move(entry));
  sortByTraffic(out);
  // Cut only after sorting, so the smallest totals drop out: totals 10, 50 and 30 with limit 2
  // leave 50 and 30. A limit of 0 gives an empty list, and a shorter list is not padded.
  if (out.size() > limit) out.resize(limit);
  return out;
}

void to_json(nlohmann::json& j, const NetworkSummary& s) {
  j = nlohmann::json::object();
  json::put(j, "rateIn", s.rateIn);
  json::put(j, "rateOut", s.rateOut);
  json::put(j, "today", s.today);
  json::put(j, "recent", s.recent);
  json::put(j, "topApps", s.topApps);
  json::put(j, "metered", s.metered);
}

void from_json(const nlohmann::json& j, NetworkSummary& s) {
  // The rates are the only members that may be missing, since an interval that was not positive
  // has no rate.
  json::optional(j, "rateIn", s.rateIn);
  json::optional(j, "rateOut", s.rateOut);
  json::require(j, "today", s.today);
  json::require(j, "recent", s.recent);
  json::require(j, "topApps", s.topApps);
  json::require(j, "metered", s.metered);
}

void to_json(nlohmann::json& j, const DataLimitState& s) {
  j = nlohmann::json::object();
  json::put(j, "day", s.day);
  json::put(j, "meteredBytes", s.meteredBytes);
  json::put(j, "notified", s.notified);
}

// The day is taken as plain text; its format is not checked here.
void from_json(const nlohmann::json& j, DataLimitState& s) {
  json::require(j, "day", s.day);
  json::require(j, "meteredBytes", s.meteredBytes);
  json::require(j, "notified", s.notified);
}

}  // namespace avrine
