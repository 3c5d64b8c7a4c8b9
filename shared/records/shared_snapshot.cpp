#include "shared/records/shared_snapshot.h"

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

const SharedSnapshot& SharedSnapshot::empty() {
  static const SharedSnapshot snapshot;
  return snapshot;
}

std::string SharedSnapshot::encode() const { return json::encode(*this); }

std::optional<SharedSnapshot> SharedSnapshot::decode(std::string_view text) {
  return json::decode<SharedSnapshot>(text);
}

void to_json(nlohmann::json& j, const SharedSnapshot& s) {
  j = nlohmann::json::object();
  json::put(j, "written", s.written);
  json::put(j, "estimate", s.estimate);
  json::put(j, "recent", s.recent);
  json::put(j, "topApps", s.topApps);
  json::put(j, "health", s.health);
  json::put(j, "load", s.load);
  json::put(j, "historyUpdated", s.historyUpdated);
  json::put(j, "batteryJoules", s.batteryJoules);
  json::put(j, "batterySeconds", s.batterySeconds);
  json::put(j, "thermals", s.thermals);
  json::put(j, "accessories", s.accessories);
  json::put(j, "network", s.network);
  json::put(j, "trackNetwork", s.trackNetwork);
  json::put(j, "trackTopApps", s.trackTopApps);
}

void from_json(const nlohmann::json& j, SharedSnapshot& s) {
  // Lists that a reader can do without read as empty when absent or null.
  const auto list = [&j]<class T>(const char* key, std::vector<T>& out) {
    out = json::optional<std::vector<T>>(j, key).value_or(std::vector<T>{});
  };
  json::require(j, "written", s.written);
  json::require(j, "estimate", s.estimate);
  list("recent", s.recent);
  list("topApps", s.topApps);
  json::optional(j, "health", s.health);
  json::optional(j, "load", s.load);
  json::optional(j, "historyUpdated", s.historyUpdated);
  json::optional(j, "batteryJoules", s.batteryJoules);
  json::optional(j, "batterySeconds", s.batterySeconds);
  list("thermals", s.thermals);
  json::optional(j, "accessories", s.accessories);
  json::optional(j, "network", s.network);
  json::optional(j, "trackNetwork", s.trackNetwork);
  json::optional(j, "trackTopApps", s.trackTopApps);
}

namespace {

// Appends `"key":text` to an object's text that starts with '{' (and is closed by the caller).
void member(std::string& object, std::string_view key, const std::string& text) {
  if (object.size() > 1) object += ',';
  object += '"';
  object += key;
  object += "\":";
  object += text;
}

template <class T>
std::string dumped(const T& value) {
  return nlohmann::json(value).dump();
}

}  // namespace

template <class T>
const std::string& SharedSnapshotEncoder::List<T>::text(const std::vector<T>& items) {
  if (items_ && *items_ == items) return text_;
  // From one sample to the next a chart's oldest bucket leaves and its newest changes: an item equal to
  // the one of its date last time keeps that one's text (an array's dump is its items' dumps joined).
  const std::vector<T> none;
  const std::vector<T>& before = items_ ? *items_ : none;
  std::vector<std::string> texts;
  texts.reserve(items.size());
  std::size_t j = 0;
  text_ = "[";
  for (const T& item : items) {
    while (j < before.size() && before[j].date < item.date) ++j;
    if (j < before.size() && before[j] == item)
      texts.push_back(std::move(itemTexts_[j++]));
    else
      texts.push_back(dumped(item));
    if (text_.size() > 1) text_ += ',';
    text_ += texts.back();
  }
  text_ += ']';
  items_ = items;
  itemTexts_ = std::move(texts);
  return text_;
}

std::string SharedSnapshotEncoder::encode(const SharedSnapshot& s) {
  // The members of to_json, in the order an object's dump gives them (by key), each as its own dump.
  std::string out = "{";
  if (s.accessories) member(out, "accessories", dumped(*s.accessories));
  if (s.batteryJoules) member(out, "batteryJoules", dumped(*s.batteryJoules));
  if (s.batterySeconds) member(out, "batterySeconds", dumped(*s.batterySeconds));
  member(out, "estimate", dumped(s.estimate));
  if (s.health) member(out, "health", dumped(*s.health));
  if (s.historyUpdated) member(out, "historyUpdated", dumped(*s.historyUpdated));
  if (s.load) member(out, "load", dumped(*s.load));
  if (s.network) {
    const NetworkSummary& n = *s.network;
    std::string network = "{";
    member(network, "metered", dumped(n.metered));
    if (n.rateIn) member(network, "rateIn", dumped(*n.rateIn));
    if (n.rateOut) member(network, "rateOut", dumped(*n.rateOut));
    member(network, "recent", traffic_.text(n.recent));
    member(network, "today", dumped(n.today));
    member(network, "topApps", dumped(n.topApps));
    member(out, "network", network + '}');
  }
  member(out, "recent", recent_.text(s.recent));
  member(out, "thermals", thermals_.text(s.thermals));
  member(out, "topApps", dumped(s.topApps));
  if (s.trackNetwork) member(out, "trackNetwork", dumped(*s.trackNetwork));
  if (s.trackTopApps) member(out, "trackTopApps", dumped(*s.trackTopApps));
  member(out, "written", dumped(s.written));
  return out + '}';
}

}  // namespace avrine
