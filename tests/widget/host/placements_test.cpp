/*
 * Tests two separate parts of the widget host. PlacementStore keeps the list of widgets as JSON
 * text under one key of a defaults store, here one held in memory, and must cope with damaged
 * text. WidgetPlaces works on plain rectangles: it finds a spot for a new widget, checks a stored
 * spot and makes room when a widget grows. The geometry cases use small screens, so the expected
 * corners can be worked out by hand.
 */
#include "widget/host/placements.h"

#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"

namespace avrine::test_placements {
namespace {

// Ids take the lowest free number, so the list order need not follow the numbers: after w2 is
// removed and given out again, it comes behind w3. An update finds its widget by id and reports
// false when there is none.
TEST(Placements, AddRemoveAndUpdateKeepIdsUnique) {
  MemoryDefaults store;
  PlacementStore placements(store);
  EXPECT_TRUE(placements.load().empty());
  EXPECT_EQ(placements.add("AvrineWidget", widgets::Family::medium, {{"showApps", false}}).id, "w1");
  EXPECT_EQ(placements.add("AvrinePowerWidget", widgets::Family::small, {}).id, "w2");
  EXPECT_EQ(placements.add("AvrineWidget", widgets::Family::large, {}).id, "w3");
  // The argument may be an id or a kind, and the result is the number of widgets removed.
  EXPECT_EQ(placements.remove("w2"), 1);
  EXPECT_EQ(placements.add("AvrineNetworkWidget", widgets::Family::small, {}).id, "w2");  // the free id again

  Placement moved = placements.load()[0];
  moved.x = 40;
  moved.y = -20;
  EXPECT_TRUE(placements.update(moved));
  EXPECT_EQ(placements.load()[0], moved);
  EXPECT_EQ(placements.load()[0].configuration, (nlohmann::json{{"showApps", false}}));
  Placement unknown;
  unknown.id = "w9";
  EXPECT_FALSE(placements.update(unknown));

  // A kind that is not an id removes every widget of that kind.
  EXPECT_EQ(placements.remove("AvrineWidget"), 2);
  EXPECT_EQ(placements.remove("AvrineWidget"), 0);
  ASSERT_EQ(placements.load().size(), 1u);
  EXPECT_EQ(placements.load()[0].kind, "AvrineNetworkWidget");
}

// Of the six entries two survive. An unknown family, an empty id, a repeated id (the first one
// wins) and an item that is not an object each lose the whole entry. In w3 only the bad fields are
// dropped: the oversized x becomes unset and the list given as configuration becomes an object,
// while the widget itself stays.
TEST(Placements, EntriesThatCannotBeReadAreLeftOut) {
  MemoryDefaults store;
  store.setString(PlacementStore::kKey, R"([
    {"id": "w1", "kind": "AvrineWidget", "family": "large", "x": 10, "y": 20, "configuration": {"headline": "timeLeft"}},
    {"id": "w2", "kind": "AvrineWidget", "family": "huge"},
    {"id": "", "kind": "AvrineWidget", "family": "small"},
    {"id": "w1", "kind": "AvrinePowerWidget", "family": "small"},
    {"id": "w3", "kind": "AvrinePowerWidget", "family": "small", "x": 1e12, "configuration": [1]},
    "w4"
  ])");
  const auto loaded = PlacementStore(store).load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].family, widgets::Family::large);
  EXPECT_EQ(loaded[0].x, 10);
  EXPECT_EQ(loaded[0].configuration["headline"], "timeLeft");
  EXPECT_EQ(loaded[1].id, "w3");
  EXPECT_FALSE(loaded[1].x);
  EXPECT_TRUE(loaded[1].configuration.is_object());

  // Text that does not parse at all gives an empty list, not an exception.
  store.setString(PlacementStore::kKey, "not json");
  EXPECT_TRUE(PlacementStore(store).load().empty());
}

// Placements that cannot be read at all, down to a configuration nested a million deep (which crashed the
// host at every start), are set aside once, whole, and the host starts with none.
TEST(Placements, UnreadablePlacementsAreSetAside) {
  // The brackets balance, so the text is well-formed JSON and its depth alone makes it unreadable.
  const std::string deep = R"([{"id": "w1", "kind": "AvrineWidget", "family": "small", "configuration": {"a": )" +
                           std::string(1000000, '[') + std::string(1000000, ']') + "}}]";
  const std::string fine = R"([{"id": "w1", "kind": "AvrineWidget", "family": "small"}])";
  struct Row {
    const char* what;
    std::string text;
    bool setAside;
  };
  // A row is set aside when the text as a whole cannot be used; single bad entries are covered by
  // the test above.
  for (const Row& row : {Row{"a million deep", deep, true}, Row{"not a list", R"({"id": "w1"})", true},
                         Row{"not json", "[{", true}, Row{"readable", fine, false}}) {
    SCOPED_TRACE(row.what);
    MemoryDefaults store;
    store.setString(PlacementStore::kKey, row.text);
    PlacementStore placements(store);
    EXPECT_EQ(placements.load().size(), row.setAside ? 0u : 1u);
    EXPECT_EQ(placements.setAsideIfUnreadable(), row.setAside);
    // The text is kept byte for byte under the second key, so nothing the user had is lost.
    EXPECT_EQ(store.string(PlacementStore::kSetAsideKey), row.setAside ? std::optional(row.text) : std::nullopt);
    EXPECT_EQ(store.string(PlacementStore::kKey).has_value(), !row.setAside);
    // The first call cleared the main key, so a second finds nothing to move and leaves the saved
    // copy alone.
    EXPECT_FALSE(placements.setAsideIfUnreadable()) << "once";
  }
}

// No two of `rects` overlap and each lies inside `area`.
::testing::AssertionResult apartAndInside(const std::vector<QRect>& rects, const QRect& area) {
  // Comparing each rectangle with the later ones covers every pair once. QRect counts whole
  // pixels, so widgets that share an edge do not intersect, and one that touches the border of
  // `area` still lies inside it.
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (!area.contains(rects[i])) return ::testing::AssertionFailure() << "widget " << i << " leaves the screen";
    for (std::size_t j = i + 1; j < rects.size(); ++j)
      if (rects[i].intersects(rects[j]))
        return ::testing::AssertionFailure() << "widgets " << i << " and " << j << " overlap";
  }
  return ::testing::AssertionSuccess();
}

// Places widgets of `families` one after the other, as the host does when they are added.
std::vector<QRect> placeAll(const std::vector<widgets::Family>& families, const QRect& area) {
  // Each widget sees those placed before it, so the order of `families` decides the result.
  std::vector<QRect> placed;
  for (widgets::Family f : families) {
    const QSize size = WidgetPlaces::sizeOf(f);
    placed.emplace_back(WidgetPlaces::placeFor(std::nullopt, size, placed, area), size);
  }
  return placed;
}

// The corners follow from a 24-pixel margin, a 16-pixel gap and small widgets 170 pixels square:
// 24 + 170 + 16 = 210. On the 768-pixel screen a fourth small one would start at 582 and end at
// 752, on the screen but past the margin at 744, so a new column starts. Under the panel the first
// row is at 32 + 24 = 56.
TEST(WidgetPlaces, NewWidgetsFillColumnsFromTheTopLeftAndStayOnTheScreen) {
  using F = widgets::Family;
  const QRect wide(0, 32, 1920, 1168);  // under a 32-pixel top panel
  const QRect small(0, 0, 1366, 768);
  struct Case {
    const char* name;
    QRect area;
    std::vector<F> families;
    std::vector<QPoint> firstPlaces;  // where the first few go
  };
  // In the third case the large widget, 364 × 382, cannot go under the small one, as 396 + 382 =
  // 778 is more than 768. It goes to 210, 210, and the last small one still fills the gap left at
  // 24, 396.
  const Case cases[] = {
      {"ten small on 1920 × 1200: six to a column, then the next column",
       wide,
       std::vector<F>(10, F::small),
       {{24, 56}, {24, 242}, {24, 428}, {24, 614}, {24, 800}, {24, 986}, {210, 56}, {210, 242}}},
      {"ten small on 1366 × 768: three to a column",
       small,
       std::vector<F>(10, F::small),
       {{24, 24}, {24, 210}, {24, 396}, {210, 24}, {210, 210}}},
      {"a medium, a small under it, a large where it fits, a small in the first column again",
       small,
       {F::medium, F::small, F::large, F::small},
       {{24, 24}, {24, 210}, {210, 210}, {24, 396}}},
      {"one of each size, large ones first",
       small,
       {F::large, F::large, F::medium, F::small, F::small, F::medium},
       {{24, 24}, {404, 24}, {24, 422}, {404, 422}, {590, 422}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = placeAll(c.families, c.area);
    EXPECT_TRUE(apartAndInside(placed, c.area));
    // Only the listed corners are compared; later widgets just have to be apart and inside.
    for (std::size_t i = 0; i < c.firstPlaces.size(); ++i) EXPECT_EQ(placed[i].topLeft(), c.firstPlaces[i]) << i;
  }
}

TEST(WidgetPlaces, AStoredPlaceIsKeptOnlyWhereItFits) {
  const QRect area(0, 0, 1366, 768);
  const QSize small = WidgetPlaces::sizeOf(widgets::Family::small);
  const std::vector<QRect> one = {QRect(QPoint(24, 24), small)};
  std::vector<QRect> full;
  // Packs small widgets edge to edge, eight across and four down. The strips left over, 6 pixels
  // at the right and 88 at the foot, are too narrow for another.
  for (int x = 0; x + 170 <= 1366; x += 170)
    for (int y = 0; y + 170 <= 768; y += 170) full.emplace_back(QPoint(x, y), small);
  struct Case {
    const char* name;
    std::optional<QPoint> stored;
    std::vector<QRect> taken;
    QPoint expected;
  };
  // A stored place needs to be on the screen and free, but not to keep the margin: 1190 + 170 =
  // 1360 and 590 + 170 = 760 both fit, so it stays. A place that fails is replaced by the first
  // free one, not moved to the nearest.
  const Case cases[] = {
      {"nothing stored, nothing there", std::nullopt, {}, {24, 24}},
      {"a free place is kept, even near the edge", QPoint(1190, 590), one, {1190, 590}},
      {"on another widget: the first free place", QPoint(100, 100), one, {24, 210}},
      {"off the right edge (a screen that went away)", QPoint(1900, 24), one, {24, 210}},
      {"above the screen", QPoint(400, -200), {}, {24, 24}},
      {"a full screen: the corner, as there is nowhere else", std::nullopt, full, {24, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidgetPlaces::placeFor(c.stored, small, c.taken, area), c.expected);
  }
  // firstFree reports that there is no room, while placeFor falls back to the corner and accepts
  // an overlap, so that a widget always gets a place.
  EXPECT_FALSE(WidgetPlaces::firstFree(small, full, area));
}

TEST(WidgetPlaces, AResizeMovesWhatItWouldCoverOrIsRefused) {
  using F = widgets::Family;
  const QRect area(0, 0, 1366, 768);
  const auto at = [](int x, int y, F f) { return QRect(QPoint(x, y), WidgetPlaces::sizeOf(f)); };
  const std::vector<QRect> column = {at(24, 24, F::small), at(24, 210, F::small), at(24, 396, F::small)};

  // Large from the top: it covers the two under it, which move to the first free places beside it.
  auto after = WidgetPlaces::resized(column, 0, WidgetPlaces::sizeOf(F::large), area);
  ASSERT_TRUE(after);
  EXPECT_TRUE(apartAndInside(*after, area));
  EXPECT_EQ((*after)[0], at(24, 24, F::large));
  // The next free row is 24 + 382 + 16 = 422.
  EXPECT_EQ((*after)[1], at(24, 422, F::small));
  EXPECT_EQ((*after)[2], at(210, 422, F::small)) << "the large one reaches 24 + 382 = 406 > 396";

  // Nothing in the way: only the resized one changes.
  after = WidgetPlaces::resized(column, 2, WidgetPlaces::sizeOf(F::medium), area);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)[0], column[0]);
  EXPECT_EQ((*after)[1], column[1]);
  EXPECT_EQ((*after)[2], at(24, 396, F::medium));

  // At the screen's foot and right edge it grows up and to the left instead.
  after = WidgetPlaces::resized({at(1180, 580, F::small)}, 0, WidgetPlaces::sizeOf(F::large), area);
  ASSERT_TRUE(after);
  // From 1180, 580 a large widget would reach 1544 and 962, so it is pushed back until it ends
  // exactly at the screen's edges, with no margin.
  EXPECT_EQ((*after)[0], QRect(QPoint(1366 - 364, 768 - 382), WidgetPlaces::sizeOf(F::large)));

  // A screen with no room left: refused.
  std::vector<QRect> full;
  // Seven columns and four rows with the usual gap. The large size would cover six of these
  // widgets, itself included, and the other five would have nowhere to go.
  for (int x = 0; x + 186 <= 1366; x += 186)
    for (int y = 0; y + 186 <= 768; y += 186) full.push_back(at(x, y, F::small));
  EXPECT_FALSE(WidgetPlaces::resized(full, 0, WidgetPlaces::sizeOf(F::large), area));
  // And a size larger than the screen.
  EXPECT_FALSE(WidgetPlaces::resized({at(0, 0, F::small)}, 0, WidgetPlaces::sizeOf(F::large), QRect(0, 0, 300, 300)));
}

}  // namespace
}  // namespace avrine::test_placements
