/*
 * Checks when an observable value calls its subscribers: set announces only a value that differs,
 * modify announces even an edit that changes nothing, and resetting the subscription ends the
 * calls, even from inside the handler.
 */
#include "shared/core/observable.h"

#include <gtest/gtest.h>

#include <vector>

namespace avrine::test_observable {
namespace {

TEST(Observable, AnnouncesOnlyChanges) {
  Observable<int> value(1);
  std::vector<int> seen;
  auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
  EXPECT_FALSE(value.set(1));
  EXPECT_TRUE(value.set(2));
  EXPECT_FALSE(value.set(2));
  value.modify([](int& v) { v = 2; });  // in-place edits always announce
  // One 2 comes from set, the other from modify.
  EXPECT_EQ(seen, (std::vector<int>{2, 2}));
  sub.reset();
  value.set(3);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Observable, HandlerMayUnsubscribeWhileAnnounced) {
  Observable<int> value;
  Subscription a;
  int calls = 0;
  a = value.subscribe([&](const int&) {
    ++calls;
    a.reset();
  });
  value.set(5);
  value.set(6);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace avrine::test_observable
