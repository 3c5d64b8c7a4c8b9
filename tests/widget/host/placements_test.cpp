#include "widget/host/placements.h"

#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"

namespace avrine {
namespace {

TEST(Placements, AddRemoveAndUpdateKeepIdsUnique) {
  MemoryDefaults store;
  PlacementStore placements(store);
  EXPECT_TRUE(placements.load().empty());
  EXPECT_EQ(placements.add("AvrineWidget", widgets::Family::medium, {{"showApps", false}}).id, "w1");
  EXPECT_EQ(placements.add("AvrinePowerWidget", widgets::Family::small, {}).id, "w2");
  EXPECT_EQ(placements.add("AvrineWidget", widgets::Family::large, {}).id, "w3");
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

  store.setString(PlacementStore::kKey, "not json");
  EXPECT_TRUE(PlacementStore(store).load().empty());
}

}  // namespace
}  // namespace avrine
