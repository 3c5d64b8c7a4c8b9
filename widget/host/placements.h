#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "widget/widget_api.h"

namespace avrine {

class Defaults;

// The widgets the user placed on the desktop, with their places, sizes and options, kept in the
// host's own defaults domain so they come back at the next login.
struct Placement {
  std::string id;  // "w1", "w2", … unique among the placements
  std::string kind;
  widgets::Family family = widgets::Family::small;
  std::optional<int> x, y;  // where the window was left; none until it was placed
  nlohmann::json configuration = nlohmann::json::object();
  bool operator==(const Placement&) const = default;
};

class PlacementStore {
 public:
  static constexpr const char* kKey = "placements";

  explicit PlacementStore(Defaults& defaults) : defaults_(defaults) {}

  // What is stored; entries that cannot be read are left out.
  std::vector<Placement> load() const;
  void save(const std::vector<Placement>& placements);

  // A new placement of `kind` in `family` with the next free id; returns it.
  Placement add(const std::string& kind, widgets::Family family, nlohmann::json configuration);
  // Removes the placement with id `idOrKind`, else every placement of that kind; the number removed.
  int remove(const std::string& idOrKind);
  // Replaces the placement with the same id; false when there is none.
  bool update(const Placement& placement);

 private:
  Defaults& defaults_;
};

void to_json(nlohmann::json& j, const Placement& p);

}  // namespace avrine
