#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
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
  // Where placements that cannot be read are kept for the user to look at, out of the host's way.
  static constexpr const char* kSetAsideKey = "placementsUnreadable";
  // Placements nest a list, a placement, its configuration and what that holds: far less than this.
  static constexpr std::size_t kMaxDepth = 32;

  explicit PlacementStore(Defaults& defaults) : defaults_(defaults) {}

  // What is stored; entries that cannot be read are left out.
  std::vector<Placement> load() const;
  void save(const std::vector<Placement>& placements);
  // Moves stored placements that cannot be read at all (not a list, or nested deeper than kMaxDepth) to
  // kSetAsideKey and says so in the log; true when it did. The host calls it at start.
  bool setAsideIfUnreadable();

  // A new placement of `kind` in `family` with the next free id; returns it.
  Placement add(const std::string& kind, widgets::Family family, nlohmann::json configuration);
  // Removes the placement with id `idOrKind`, else every placement of that kind; the number removed.
  int remove(const std::string& idOrKind);
  // Replaces the placement with the same id; false when there is none.
  bool update(const Placement& placement);

 private:
  static std::optional<nlohmann::json> parsed(const std::string& text);
  Defaults& defaults_;
};

void to_json(nlohmann::json& j, const Placement& p);

// Where widgets go on the screen, in the screen's coordinates; `area` is the part of the screen that
// windows may take (without the desktop's panels). Plain functions, no display needed.
namespace WidgetPlaces {

inline constexpr int kMargin = 24;  // between the area's edges and the widgets the host places
inline constexpr int kGap = 16;     // between the widgets the host places and the others

QSize sizeOf(widgets::Family family);

// Whether `r` lies inside `area` and overlaps none of `taken`.
bool fits(const QRect& r, const std::vector<QRect>& taken, const QRect& area);

// The first free place for a widget of `size`: columns from the left, each filled from the top, the
// margin from the area's edges and the gap from the other widgets. None when no place is left.
std::optional<QPoint> firstFree(const QSize& size, const std::vector<QRect>& taken, const QRect& area);

// Where a widget goes beside `taken`: its stored place where it fits there, else the first free place,
// else (the area is full) the area's top-left corner inside the margin.
QPoint placeFor(const std::optional<QPoint>& stored, const QSize& size, const std::vector<QRect>& taken,
                const QRect& area);

// The places after the widget at `index` takes `size`: it keeps its top-left corner where it can
// (moved back into the area where it would leave it) and the widgets it would cover move to the first
// free places. None when that cannot be done (then the resize is refused).
std::optional<std::vector<QRect>> resized(std::vector<QRect> placed, std::size_t index, const QSize& size,
                                          const QRect& area);

}  // namespace WidgetPlaces

}  // namespace avrine
