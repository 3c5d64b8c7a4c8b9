/*
 * Checks both directions of desktop notifications without a notification server.
 * FreedesktopResponses records each notification shown under the server's number, and turns later
 * action and close events into at most one answer, until the record is closed or withdrawn. The
 * function notifyArguments works the other way, fitting a request to the capabilities a server
 * reports.
 */
#include <gtest/gtest.h>

#include "platform/notify/freedesktop_notification_center.h"

namespace avrine::test_freedesktop_responses {
namespace {

// Tests vary the id and the category; the rest is fixed, so the expected answers can name the same
// userInfo.
NotificationRequest request(std::string id, std::string category) {
  return NotificationRequest{std::move(id), "Title", "Body", std::move(category), {{"app", "Music"}}, true, ""};
}

const std::vector<std::string> kOffered{"default", "quit-app", "show-apps"};

TEST(FreedesktopResponsesTest, AChosenActionIsTheOnlyAnswerEvenWhenTheServerClosesTheNotificationAfterwards) {
  FreedesktopResponses r;
  r.shown(7, request("instant-1", "instant"), kOffered);
  EXPECT_EQ(r.actionInvoked(7, "quit-app"),
            (NotificationResponse{"quit-app", "instant-1", "instant", {{"app", "Music"}}}));
  // The record is still there after the action but is marked as answered, so a close that would
  // otherwise be a dismissal gives nothing. Closing then removes the record.
  EXPECT_EQ(r.closed(7, FreedesktopResponses::kClosedByUser), std::nullopt);
  EXPECT_EQ(r.actionInvoked(7, "quit-app"), std::nullopt) << "gone once closed";
}

TEST(FreedesktopResponsesTest, AClickOnTheNotificationIsTheDefaultAction) {
  FreedesktopResponses r;
  r.shown(3, request("summary-1", "summary"), kOffered);
  // The server's key "default" is translated into the application's own identifier, whereas other
  // keys are passed on unchanged.
  EXPECT_EQ(r.actionInvoked(3, "default")->actionIdentifier, kDefaultActionIdentifier);
}

TEST(FreedesktopResponsesTest, OnlyAUserCloseWithoutAnActionIsADismissal) {
  struct Case {
    std::uint32_t reason;
    bool dismissal;
  };
  // Reason 2 is a close by the user. Expiry (1), a close by request (3) and an undefined reason
  // (4) are no decision of the user's and give no answer.
  for (const Case c : {Case{1, false}, Case{2, true}, Case{3, false}, Case{4, false}}) {
    SCOPED_TRACE(c.reason);
    FreedesktopResponses r;
    r.shown(9, request("drain-1", "drain"), kOffered);
    auto response = r.closed(9, c.reason);
    EXPECT_EQ(response.has_value(), c.dismissal);
    if (response) {
      EXPECT_EQ(response->actionIdentifier, kDismissActionIdentifier);
    }
    // Zero stands for no notification on the server, which in the Notify call means to show a new
    // one and replace nothing.
    EXPECT_EQ(r.serverId("drain-1"), 0u) << "a closed notification is not replaced in place";
  }
}

TEST(FreedesktopResponsesTest, RepostsReplaceAndWithdrawnNotificationsAnswerNothing) {
  FreedesktopResponses r;
  EXPECT_EQ(r.serverId("data-limit"), 0u);
  r.shown(4, request("data-limit", "info"), kOffered);
  EXPECT_EQ(r.serverId("data-limit"), 4u);
  // The record moves from 4 to 5, so a late event for 4 no longer finds anything.
  r.shown(5, request("data-limit", "info"), kOffered);  // a server that hands out a new id for the replacement
  EXPECT_EQ(r.actionInvoked(4, "default"), std::nullopt);
  // Withdrawing returns the server's number, needed to close it there, and forgets the record at
  // once. The close event that follows is therefore not taken for a dismissal, and a second
  // withdrawal finds nothing.
  EXPECT_EQ(r.withdraw("data-limit"), 5u);
  EXPECT_EQ(r.closed(5, FreedesktopResponses::kClosedByUser), std::nullopt);
  EXPECT_EQ(r.withdraw("data-limit"), std::nullopt);
  EXPECT_EQ(r.actionInvoked(99, "default"), std::nullopt);
}

TEST(FreedesktopResponsesTest, OnlyAnOfferedActionCountsAndItsPayloadIsOurOwnRecord) {
  FreedesktopResponses r;
  NotificationRequest drain = request("drain-app:Mail", "drain-quit:Mail");
  drain.userInfo = {{"app", "Mail"}};
  // Two notifications are open with different offers. The key "quit-app" is valid for 11 and not
  // for 12, so the check has to be made per notification.
  r.shown(11, drain, {"default", "quit-app", "show-apps", "snooze"});
  r.shown(12, request("test", "info"), {"default", "open"});
  EXPECT_EQ(r.actionInvoked(12, "quit-app"), std::nullopt) << "never offered with that notification";
  EXPECT_EQ(r.actionInvoked(12, "open")->actionIdentifier, "open");
  auto quit = r.actionInvoked(11, "quit-app");
  ASSERT_TRUE(quit);
  // The server's event carries just a number and a key, so the userInfo has to come from the
  // request recorded in shown.
  EXPECT_EQ(quit->userInfo, (NotificationUserInfo{{"app", "Mail"}}));

  // A plain notification (a server without actions) offers nothing, not even the click.
  r.shown(13, request("plain", "info"), {});
  EXPECT_EQ(r.actionInvoked(13, "default"), std::nullopt);
}

TEST(NotifyArgumentsTest, ActionsAndMarkupFollowWhatTheServerCanDo) {
  NotificationRequest req = request("calendar-1", "calendar");
  // Holds each character that the markup escape changes (<, > and &) along with quotes, which stay
  // as they are.
  req.body = "Runs out before <a href=\"x\">Q&A</a> ends";
  req.threadIdentifier = "calendar";
  const std::vector<NotificationAction> actions{{"open", "Open Calendar File", true, false}};
  struct Case {
    std::vector<std::string> capabilities;
    std::vector<std::pair<std::string, std::string>> actions;
    std::string body;
  };
  const std::string escaped = "Runs out before &lt;a href=\"x\"&gt;Q&amp;A&lt;/a&gt; ends";
  // Two capabilities act separately: "actions" decides whether buttons are sent, with "default"
  // put first under an empty label, and "body-markup" decides whether the body is escaped. A
  // server without markup would show the escapes literally, so it gets the plain text.
  for (const Case& c : {
           Case{{"actions", "body", "body-markup"}, {{"default", ""}, {"open", "Open Calendar File"}}, escaped},
           Case{{"actions", "body"}, {{"default", ""}, {"open", "Open Calendar File"}}, req.body},
           Case{{"body", "body-markup"}, {}, escaped},
           Case{{}, {}, req.body},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.capabilities));
    const auto a = notifyArguments(req, actions, ServerCapabilities::from(c.capabilities));
    EXPECT_EQ(a.actions, c.actions);
    EXPECT_EQ(a.body, c.body);
    // The hint is the category behind a fixed prefix, whatever the server can do.
    EXPECT_EQ(a.categoryHint, "x-avrine.calendar");
  }
}

// Critical notifications are of critical urgency and stay until dismissed; the rest are normal.
TEST(NotifyArgumentsTest, UrgencyAndExpiryFollowTheRequest) {
  NotificationRequest req = request("instant-low", "low");
  // Urgency 1 is normal and 2 critical. A timeout of -1 leaves the expiry to the server, and 0
  // means that the notification does not expire.
  const struct {
    bool critical;
    std::uint8_t urgency;
    std::int32_t expireTimeout;
  } rows[] = {{false, 1, -1}, {true, 2, 0}};
  for (const auto& r : rows) {
    // The same request is used for both rows with just this flag changed, so a difference in the
    // result comes from the flag.
    req.critical = r.critical;
    const auto a = notifyArguments(req, {}, ServerCapabilities::from({"actions", "body"}));
    EXPECT_EQ(a.urgency, r.urgency) << r.critical;
    EXPECT_EQ(a.expireTimeout, r.expireTimeout) << r.critical;
  }
}

}  // namespace
}  // namespace avrine::test_freedesktop_responses
