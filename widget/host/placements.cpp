#include "widget/host/placements.h"

#include <algorithm>

#include "platform/defaults/defaults.h"

namespace avrine {

void to_json(nlohmann::json& j, const Placement& p) {
  j = {{"id", p.id}, {"kind", p.kind}, {"family", widgets::toString(p.family)}, {"configuration", p.configuration}};
  if (p.x) j["x"] = *p.x;
  if (p.y) j["y"] = *p.y;
}

namespace {

std::optional<Placement> placementFrom(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  Placement p;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto number = [&](const char* key) -> std::optional<int> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
  };
  const auto id = text("id"), kind = text("kind"), family = text("family");
  if (!id || id->empty() || !kind || kind->empty() || !family) return std::nullopt;
  const auto f = widgets::familyFromString(*family);
  if (!f) return std::nullopt;
  p.id = *id;
  p.kind = *kind;
  p.family = *f;
  p.x = number("x");
  p.y = number("y");
  if (auto it = j.find("configuration"); it != j.end() && it->is_object()) p.configuration = *it;
  return p;
}

}  // namespace

std::vector<Placement> PlacementStore::load() const {
  std::vector<Placement> out;
  const auto text = defaults_.string(kKey);
  if (!text) return out;
  const nlohmann::json list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& j : list)
    if (auto p = placementFrom(j);
        p && std::none_of(out.begin(), out.end(), [&](const Placement& o) { return o.id == p->id; }))
      out.push_back(*p);
  return out;
}

void PlacementStore::save(const std::vector<Placement>& placements) {
  defaults_.setString(kKey, nlohmann::json(placements).dump());
}

Placement PlacementStore::add(const std::string& kind, widgets::Family family, nlohmann::json configuration) {
  std::vector<Placement> all = load();
  int n = 1;
  while (std::any_of(all.begin(), all.end(), [&](const Placement& p) { return p.id == "w" + std::to_string(n); })) ++n;
  Placement p;
  p.id = "w" + std::to_string(n);
  p.kind = kind;
  p.family = family;
  p.configuration = std::move(configuration);
  all.push_back(p);
  save(all);
  return p;
}

int PlacementStore::remove(const std::string& idOrKind) {
  std::vector<Placement> all = load();
  const auto before = all.size();
  const bool byId = std::any_of(all.begin(), all.end(), [&](const Placement& p) { return p.id == idOrKind; });
  std::erase_if(all, [&](const Placement& p) { return byId ? p.id == idOrKind : p.kind == idOrKind; });
  if (all.size() != before) save(all);
  return static_cast<int>(before - all.size());
}

bool PlacementStore::update(const Placement& placement) {
  std::vector<Placement> all = load();
  for (Placement& p : all) {
    if (p.id != placement.id) continue;
    p = placement;
    save(all);
    return true;
  }
  return false;
}

}  // namespace avrine
