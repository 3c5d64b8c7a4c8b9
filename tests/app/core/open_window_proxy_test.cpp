/*
 * Checks where a request to open a window goes: to the installed action if there is one, otherwise
 * to the fallback, otherwise into a queue that the first action empties. Journal is both the
 * application activation given to the proxy and the maker of its actions, so policy switches,
 * openings and activations land in one list that shows their order.
 */
#include "app/core/open_window_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avrine::test_open_window_proxy {
namespace {

using ::testing::ElementsAre;

// Records activation switches and window openings in one list, so their order shows.
struct Journal : ApplicationActivation {
  std::vector<std::string> events;
  void setActivationPolicy(Policy p) override { events.push_back(p == Policy::regular ? "regular" : "accessory"); }
  void activateIgnoringOtherApps() override { events.push_back("activate"); }
  // The returned action keeps a pointer to this journal, so the journal has to outlive the proxy
  // that holds it. The name tells actions apart: "label" opening main is recorded as "label:main".
  OpenWindowProxy::Action action(std::string name) {
    return [this, name](std::string_view id) { events.push_back(name + ":" + std::string(id)); };
  }
};

TEST(OpenWindowProxyTest, RequestsBeforeAnyOpenerQueueOnceAndOpenWhenAnActionArrives) {
  Journal j;
  OpenWindowProxy proxy(&j);
  proxy.open(WindowID::main);
  proxy.open(WindowID::setup);
  // A repeat of a queued window is dropped and the first request keeps its place.
  proxy.open(WindowID::main);
  EXPECT_THAT(proxy.pending(), ElementsAre(WindowID::main, WindowID::setup));
  EXPECT_TRUE(j.events.empty());

  proxy.install(j.action("label"));
  EXPECT_TRUE(proxy.pending().empty());
  // Queued windows open in request order, with the regular policy set before each opening and
  // activation after it.
  EXPECT_THAT(j.events, ElementsAre("regular", "label:main", "activate", "regular", "label:setup", "activate"));
}

TEST(OpenWindowProxyTest, TheFirstActionStaysForTheLifeOfTheProcess) {
  Journal j;
  OpenWindowProxy proxy(&j);
  std::vector<WindowID> fallback;
  proxy.setFallback([&](WindowID id) { fallback.push_back(id); });
  proxy.install(j.action("label"));
  // The second action is ignored, so no "panel:main" shows up below.
  proxy.install(j.action("panel"));
  proxy.open(WindowID::main);
  EXPECT_THAT(j.events, ElementsAre("regular", "label:main", "activate"));
  EXPECT_TRUE(fallback.empty()) << "an action wins over the fallback windows";
}

TEST(OpenWindowProxyTest, WithOnlyAFallbackRequestsGoThereAndNeverQueue) {
  Journal j;
  OpenWindowProxy proxy(&j);
  std::vector<WindowID> fallback;
  proxy.setFallback([&](WindowID id) { fallback.push_back(id); });
  proxy.open(WindowID::main);
  proxy.open(WindowID::main);
  EXPECT_THAT(fallback, ElementsAre(WindowID::main, WindowID::main));
  EXPECT_TRUE(proxy.pending().empty());
  // The fallback opener switches the policy itself (it knows whether a window was made).
  EXPECT_TRUE(j.events.empty());
}

TEST(WindowIDTest, OnlyTheTwoExactTextsMakeAnIdentifier) {
  EXPECT_EQ(windowIDFromText("main"), WindowID::main);
  EXPECT_EQ(windowIDFromText("setup"), WindowID::setup);
  for (const char* other : {"Main", "panel", "", "main "}) EXPECT_FALSE(windowIDFromText(other)) << other;
  EXPECT_EQ(text(WindowID::setup), "setup");
}

}  // namespace
}  // namespace avrine::test_open_window_proxy
