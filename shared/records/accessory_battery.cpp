/*
 * Turns the JSON objects found for accessories into battery records, and decides from those
 * records when to alert and when to redraw. list() passes each object through fromProperties(),
 * skips the ones that give no record or repeat an id, and sorts the rest by name. selectNewlyLow()
 * and shouldReload() keep no state of their own: the caller holds the alerted ids, the previous
 * list and the reload time, and passes them in again on the next call.
 */
#include "shared/records/accessory_battery.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

std::string trimmedName(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// A value of another type counts as absent, so a numeric serial number falls through to the device
// address.
std::optional<std::string> text(const nlohmann::json& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The order file browsers use: letter case ignored, runs of digits compared by their value.
bool standardLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // The ctype functions are undefined for negative values, which bytes of UTF-8 names can be as
    // plain char.
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Leading zeros go but one digit stays, so "007" equals "7" and "00" equals "0".
      std::string_view da(a.data() + i, ei - i), db(b.data() + j, ej - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      // Without leading zeros the longer run is the larger number: "Pad 9" comes before "Pad 10".
      // Nothing is converted, so a long run cannot overflow.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei;
      j = ej;
      continue;
    }
    const int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

std::optional<AccessoryBattery> AccessoryBattery::fromProperties(const nlohmann::json& p) {
  if (!p.is_object()) return std::nullopt;
  const auto product = text(p, "Product");
  if (!product) return std::nullopt;
  AccessoryBattery a;
  a.name = trimmedName(*product);
  if (a.name.empty()) return std::nullopt;
  const auto level = p.find("BatteryPercent");
  if (level == p.end() || !level->is_number()) return std::nullopt;
  // Fractions are cut before the range check: 20.9 becomes 20 and counts as low, 100.9 becomes
  // 100.
  const double value = std::trunc(level->get<double>());
  // Written as a negation so that NaN is rejected too, before the cast to int.
  if (!(value >= 0 && value <= 100)) return std::nullopt;
  a.percent = static_cast<int>(value);
  if (auto serial = text(p, "SerialNumber")) {
    a.id = *serial;
  } else if (auto address = text(p, "DeviceAddress")) {
    a.id = *address;
  } else {
    a.id = a.name;
  }
  return a;
}

std::vector<AccessoryBattery> AccessoryBattery::list(const std::vector<nlohmann::json>& found) {
  std::vector<AccessoryBattery> out;
  for (const auto& p : found) {
    auto a = fromProperties(p);
    if (!a) continue;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const AccessoryBattery& o) { return o.id == a->id; });
    if (!seen) out.push_back(std::move(*a));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AccessoryBattery& x, const AccessoryBattery& y) { return standardLess(x.name, y.name); });
  return out;
}

std::pair<std::vector<AccessoryBattery>, std::set<std::string>> AccessoryBattery::selectNewlyLow(
    const std::vector<AccessoryBattery>& accessories, std::set<std::string> alerted) {
  std::vector<AccessoryBattery> newlyLow;
  // Levels of 20, 22, 20, 26, 20 alert at the first and the last: 22 keeps the id, 26 removes it.
  // An id not in the list stays alerted.
  for (const auto& a : accessories) {
    if (a.percent > kRearmPercent) {
      alerted.erase(a.id);
    } else if (a.isLow() && alerted.insert(a.id).second) {
      newlyLow.push_back(a);
    }
  }
  return {std::move(newlyLow), std::move(alerted)};
}

bool AccessoryBattery::shouldReload(const std::optional<std::vector<AccessoryBattery>>& previous,
                                    const std::vector<AccessoryBattery>& current, Date now, Date lastReload) {
  if (!previous) return true;
  const auto differ = [&](auto field) {
    // Compares by position, so another length or order also differs.
    return !std::equal(previous->begin(), previous->end(), current.begin(), current.end(),
                       [&](const AccessoryBattery& a, const AccessoryBattery& b) { return field(a) == field(b); });
  };
  if (differ([](const AccessoryBattery& a) { return a.id; })) return true;
  if (differ([](const AccessoryBattery& a) { return a.isLow(); })) return true;
  // A drop from 22 to 21 waits for the interval; from 21 to 20 the low flag changes and has
  // already returned true.
  if (now - lastReload < kReloadInterval) return false;
  return differ([](const AccessoryBattery& a) { return a.percent; });
}

void to_json(nlohmann::json& j, const AccessoryBattery& a) {
  j = nlohmann::json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["percent"] = a.percent;
}

void from_json(const nlohmann::json& j, AccessoryBattery& a) {
  a.id = json::require<std::string>(j, "id");
  a.name = json::require<std::string>(j, "name");
  a.percent = json::require<int>(j, "percent");
}

}  // namespace avrine
