#include <gtest/gtest.h>

#include "platform/notify/freedesktop_notification_center.h"

namespace avrine {
namespace {

NotificationRequest request(std::string id, std::string category) {
  return NotificationRequest{std::move(id), "Title", "Body", std::move(category), {{"app", "Music"}}, true};
}

TEST(FreedesktopResponsesTest, AChosenActionIsTheOnlyAnswerEvenWhenTheServerClosesTheNotificationAfterwards) {
  FreedesktopResponses r;
  r.shown(7, request("instant-1", "instant"));
  EXPECT_EQ(r.actionInvoked(7, "quit-app"),
            (NotificationResponse{"quit-app", "instant-1", "instant", {{"app", "Music"}}}));
  EXPECT_EQ(r.closed(7, FreedesktopResponses::kClosedByUser), std::nullopt);
  EXPECT_EQ(r.actionInvoked(7, "quit-app"), std::nullopt) << "gone once closed";
}

TEST(FreedesktopResponsesTest, AClickOnTheNotificationIsTheDefaultAction) {
  FreedesktopResponses r;
  r.shown(3, request("summary-1", "summary"));
  EXPECT_EQ(r.actionInvoked(3, "default")->actionIdentifier, kDefaultActionIdentifier);
}

TEST(FreedesktopResponsesTest, OnlyAUserCloseWithoutAnActionIsADismissal) {
  struct Case {
    std::uint32_t reason;
    bool dismissal;
  };
  for (const Case c : {Case{1, false}, Case{2, true}, Case{3, false}, Case{4, false}}) {
    SCOPED_TRACE(c.reason);
    FreedesktopResponses r;
    r.shown(9, request("drain-1", "drain"));
    auto response = r.closed(9, c.reason);
    EXPECT_EQ(response.has_value(), c.dismissal);
    if (response) {
      EXPECT_EQ(response->actionIdentifier, kDismissActionIdentifier);
    }
    EXPECT_EQ(r.serverId("drain-1"), 0u) << "a closed notification is not replaced in place";
  }
}

TEST(FreedesktopResponsesTest, RepostsReplaceAndWithdrawnNotificationsAnswerNothing) {
  FreedesktopResponses r;
  EXPECT_EQ(r.serverId("data-limit"), 0u);
  r.shown(4, request("data-limit", "info"));
  EXPECT_EQ(r.serverId("data-limit"), 4u);
  r.shown(5, request("data-limit", "info"));  // a server that hands out a new id for the replacement
  EXPECT_EQ(r.actionInvoked(4, "default"), std::nullopt);
  EXPECT_EQ(r.withdraw("data-limit"), 5u);
  EXPECT_EQ(r.closed(5, FreedesktopResponses::kClosedByUser), std::nullopt);
  EXPECT_EQ(r.withdraw("data-limit"), std::nullopt);
  EXPECT_EQ(r.actionInvoked(99, "default"), std::nullopt);
}

}  // namespace
}  // namespace avrine
