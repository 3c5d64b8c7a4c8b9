/*
 * Keeps the list of placed widgets as JSON text under one defaults key, and works out where their
 * windows go. Each change in PlacementStore loads the whole list, alters it and saves it again, so
 * nothing is cached between calls. Reading is lenient by entry: a bad entry is dropped while the
 * others survive. The WidgetPlaces functions hold no state and work on rectangles alone.
 */
#include "widget/host/placements.h"

#include <algorithm>

#include "platform/defaults/defaults.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"

namespace avrine {

void to_json(nlohmann::json& j, const Placement& p) {
  j = {{"id", p.id}, {"kind", p.kind}, {"family", widgets::toString(p.family)}, {"configuration", p.configuration}};
  // A coordinate is left out while the widget has no place, so that it loads as none again rather
  // than as 0.
  if (p.x) j["x"] = *p.x;
  if (p.y) j["y"] = *p.y;
}

namespace {

// The id, kind and a known family are required, and without them the entry is dropped. A bad
// position or configuration costs only that field, which keeps its default.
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
    // Checked at 64 bits before narrowing to int. A stored 100000 is kept, while 100001 reads as
    // no coordinate.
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

std::optional<nlohmann::json> PlacementStore::parsed(const std::string& text) {
  // Checked before parsing: a tree nested a million deep is built, and then freed by recursion that runs
  // out of stack.
  if (json::nestsDeeperThan(text, kMaxDepth)) return std::nullopt;
  // The last argument turns exceptions off. Broken JSON then gives a discarded value, which is no
  // array, so the next check rejects it as well.
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  return list;
}

// Of two entries with the same id the first wins, which keeps ids unique for update() and
// remove().
std::vector<Placement> PlacementStore::load() const {
  std::vector<Placement> out;
  const auto text = defaults_.string(kKey);
  if (!text) return out;
  const auto list = parsed(*text);
  if (!list) return out;
  for (const auto& j : *list)
    if (auto p = placementFrom(j);
        p && std::none_of(out.begin(), out.end(), [&](const Placement& o) { return o.id == p->id; }))
      out.push_back(*p);
  return out;
}

bool PlacementStore::setAsideIfUnreadable() {
  const auto text = defaults_.string(kKey);
  if (!text || parsed(*text)) return false;
  // Copied before the original key is removed, so the text is under at least one key at each step.
  // An earlier set-aside text is replaced.
  defaults_.setString(kSetAsideKey, *text);
  defaults_.remove(kKey);
  Logger::app().error(std::string("widget placements unreadable (not a list, or nested deeper than ") +
                      std::to_string(kMaxDepth) + "): set aside under \"" + kSetAsideKey + "\"; no widgets placed");
  return true;
}

void PlacementStore::save(const std::vector<Placement>& placements) {
  defaults_.setString(kKey, nlohmann::json(placements).dump());
}

Placement PlacementStore::add(const std::string& kind, widgets::Family family, nlohmann::json configuration) {
  std::vector<Placement> all = load();
  // Takes the lowest free number: with w1 and w3 stored, the new id is w2. An id can therefore
  // return after its widget was removed.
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
  // An id match goes first, and then only that placement is removed even if some kind has the same
  // name.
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

namespace WidgetPlaces {

QSize sizeOf(widgets::Family family) {
  const auto size = widgets::pixelSize(family);
  return {size.width, size.height};
}

// Asks for neither margin nor gap, so a stored place touching another widget or the area's edge
// still fits.
bool fits(const QRect& r, const std::vector<QRect>& taken, const QRect& area) {
  return area.contains(r) && std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
}

// In an area of 1000 by 800 from 0,0 with a widget of 170 by 170 at 24,24, the candidates are 24
// and 193 + 1 + 16 = 210 on both axes. 24,24 is taken, so the answer is 24,210.
std::optional<QPoint> firstFree(const QSize& size, const std::vector<QRect>& taken, const QRect& area) {
  const QRect inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  // The candidates: the inner area's left and top edges, and just past each widget's right and bottom.
  std::vector<int> xs = {inner.left()}, ys = {inner.top()};
  for (const QRect& t : taken) {
    xs.push_back(t.right() + 1 + kGap);
    ys.push_back(t.bottom() + 1 + kGap);
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  for (int x : xs)
    for (int y : ys) {
      const QRect r(QPoint(x, y), size);
      if (!inner.contains(r)) continue;
      // Growing the candidate by the gap turns the spacing rule into an overlap test. A neighbour
      // exactly 16 pixels away still passes.
      const QRect spaced = r.adjusted(-kGap, -kGap, kGap, kGap);
      if (std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(spaced); }))
        return r.topLeft();
    }
  return std::nullopt;
}

QPoint placeFor(const std::optional<QPoint>& stored, const QSize& size, const std::vector<QRect>& taken,
                const QRect& area) {
  if (stored && fits(QRect(*stored, size), taken, area)) return *stored;
  if (auto free = firstFree(size, taken, area)) return *free;
  return area.topLeft() + QPoint(kMargin, kMargin);
}

std::optional<std::vector<QRect>> resized(std::vector<QRect> placed, std::size_t index, const QSize& size,
                                          const QRect& area) {
  if (index >= placed.size() || size.width() > area.width() || size.height() > area.height()) return std::nullopt;
  QRect r(placed[index].topLeft(), size);
  // Back inside the area where the new size would leave it.
  r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - size.width())));
  // bottom() is the last row inside, hence the + 1. In an area 800 high from 0, a widget 360 high
  // at 600 moves up to 799 + 1 - 360 = 440.
  r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - size.height())));
  placed[index] = r;
  std::vector<std::size_t> covered;
  std::vector<QRect> staying;
  // The resized widget itself counts as staying, so the widgets moved below keep clear of its new
  // size.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i != index && placed[i].intersects(r))
      covered.push_back(i);
    else
      staying.push_back(placed[i]);
  }
  // Each moved widget joins the staying ones, so the next cannot take the same place. On failure
  // the caller's list is unchanged, because placed is a copy.
  for (std::size_t i : covered) {
    const auto free = firstFree(placed[i].size(), staying, area);
    if (!free) return std::nullopt;
    placed[i].moveTopLeft(*free);
    staying.push_back(placed[i]);
  }
  return placed;
}

}  // namespace WidgetPlaces

}  // namespace avrine
