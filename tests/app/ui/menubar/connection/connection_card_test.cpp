/*
 * Checks the connection card at two levels. The first tests call the function that turns a
 * connection, traffic figures and apps into texts, without any widget. The others fill a real card
 * and look up its parts by object name, so renaming those objects breaks the tests. They cover
 * which rows appear, their colour, and how tooltips follow the width available.
 */
#include "app/ui/menubar/connection/connection_card.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "tests/app/ui/qt_test_app.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_connection_card {
namespace {

using Kind = NetworkConnection::Kind;

class ConnectionCardTest : public test::ViewsTest {};

TEST_F(ConnectionCardTest, Header) {
  // The detail is empty when neither signal nor link rate is known, and either one alone stands
  // without a separator.
  const struct {
    const char* what;
    NetworkConnection connection;
    std::string label, symbol;
    std::optional<std::string> detail;
  } rows[] = {
      {"nothing",
       {Kind::none, false, std::nullopt, std::nullopt},
       "No internet connection",
       "network.slash",
       std::nullopt},
      {"wifi with both", {Kind::wifi, false, -55, 866.7}, "Wi-Fi", "wifi", "Excellent signal · 867 Mbps"},
      {"signal alone", {Kind::wifi, false, -55, std::nullopt}, "Wi-Fi", "wifi", "Excellent signal"},
      {"rate alone", {Kind::ethernet, false, std::nullopt, 1000}, "Ethernet", "cable.connector", "1000 Mbps"},
      {"other", {Kind::other, false, std::nullopt, std::nullopt}, "Connected", "network", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = ConnectionCard::content(r.connection, NetworkDelta{}, {}, {});
    EXPECT_EQ(c.kindLabel, r.label);
    EXPECT_EQ(c.symbol, r.symbol);
    EXPECT_EQ(c.detail, r.detail);
  }
}

TEST_F(ConnectionCardTest, RatesTodayAndApps) {
  // The last field is the number of seconds. The first and third add up to the download,
  // (1'000'000 + 500'000) / 2 = 750 KB/s, and the second and fourth to the upload, 200'000 / 2 =
  // 100 KB/s.
  NetworkDelta rate{1'000'000, 200'000, 500'000, 0, 2};
  // 1'000'000'000 + 234'567'890 bytes received are 1.23 GB. With the 20 MB sent, the total is 1.25
  // GB.
  NetworkDelta today{1'000'000'000, 20'000'000, 234'567'890, 0, 0};
  const std::vector<AppNetwork> apps = {{"firefox", 3'000'000, 1'000'000}, {"kthreadd", 1'000, 0}};
  const auto c = ConnectionCard::content({Kind::wifi, false, std::nullopt, std::nullopt}, rate, today, apps);
  ASSERT_TRUE(c.tracking);
  EXPECT_EQ(c.download, "750\u00a0KB/s");
  EXPECT_EQ(c.upload, "100\u00a0KB/s");
  EXPECT_EQ(c.todayDetail, "↓ 1.23\u00a0GB · ↑ 20\u00a0MB");
  EXPECT_EQ(c.todayValue, "1.25\u00a0GB");
  // Asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(c.apps.size(), 2u);
  // An app's figure is received plus sent, 3 MB + 1 MB. Its tooltip stays empty because the label
  // already is the measured name.
  EXPECT_EQ(c.apps[0], (ConnectionAppRow{"firefox", "firefox", "4\u00a0MB", ""}));
  EXPECT_EQ(c.apps[1].label, "Linux kernel");
  EXPECT_EQ(c.apps[1].tooltip, "kthreadd") << "a friendly label shows the measured name as tooltip";

  // With no time passed a rate cannot be computed, but the totals for today do not depend on it.
  rate.seconds = 0;
  const auto zero = ConnectionCard::content({}, rate, today, {});
  EXPECT_EQ(zero.download, "—");
  EXPECT_EQ(zero.upload, "—");
  EXPECT_EQ(zero.todayValue, "1.25\u00a0GB") << "today's totals stay";
}

// Tracking off: the header, "Metered connection" and the notice, in that order, and nothing more.
TEST_F(ConnectionCardTest, MeteredWithTrackingOffDrawsThreeLines) {
  ConnectionCardView card;
  // The missing rate is what turns tracking off here. An app is passed all the same, to show that
  // it does not get a row.
  card.setValues({Kind::wifi, true, std::nullopt, std::nullopt}, std::nullopt, {}, {{"firefox", 1, 1}});
  card.resize(320, card.sizeHint().height());
  EXPECT_GT(test::drawnPixels(test::render(card)), 0);
  // Collects the names two levels down, in the order of the object tree, and skips widgets without
  // a name. A new named row or an extra container level would change this list.
  std::vector<QString> order;
  for (auto* child : card.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    for (auto* w : child->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!w->objectName().isEmpty()) order.push_back(w->objectName());
  EXPECT_EQ(order, (std::vector<QString>{"header", "metered", "trackingOff"}));
  EXPECT_EQ(card.findChildren<views::Hairline*>(QStringLiteral("divider")).size(), 0);
}

// Every detail (the signal and link rate in the header, a figure row's detail) in the secondary style.
TEST_F(ConnectionCardTest, DetailsAreSecondary) {
  ConnectionCardView card;
  card.setValues({Kind::wifi, false, -55, 866}, NetworkDelta{1000, 1000, 0, 0, 1}, {}, {{"firefox", 10, 10}});
  const auto details = card.findChildren<views::FittingText*>(QStringLiteral("detail"));
  // Without this check the loop would pass on a card that has no details at all.
  ASSERT_FALSE(details.isEmpty());
  for (const auto* d : details)
    EXPECT_EQ(d->color(), views::level(views::Level::secondary, d->palette())) << d->text().toStdString();
}

TEST_F(ConnectionCardTest, AppsBelowADividerOnlyWhenThereAreAny) {
  ConnectionCardView card;
  // The same card is filled twice, first without apps and then with two, so this also covers rows
  // and divider being added to a card already in use.
  const NetworkDelta rate{1000, 1000, 0, 0, 1};
  card.setValues({}, rate, {}, {});
  EXPECT_TRUE(card.findChildren<QWidget*>(QStringLiteral("app")).isEmpty());
  EXPECT_TRUE(card.findChildren<views::Hairline*>(QStringLiteral("divider")).isEmpty());
  card.setValues({}, rate, {}, {{"firefox", 10, 10}, {"kthreadd", 1, 1}});
  const auto rows = card.findChildren<QWidget*>(QStringLiteral("app"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(card.findChildren<views::Hairline*>(QStringLiteral("divider")).size(), 1);
  EXPECT_EQ(rows[0]->toolTip(), QString());
  EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("kthreadd"));
  card.resize(320, card.sizeHint().height());
  EXPECT_GT(test::drawnPixels(test::render(card)), 0);
  // The apps lie below one hairline, as other cards divide their parts, not below the style's frame.
  EXPECT_EQ(card.findChild<views::Hairline*>(QStringLiteral("divider"))->height(), 1);
}

// A name too long for the card's width is cut at its end and shown whole in its row's tooltip, with the
// name as measured where that differs; given room, the row keeps its label's own tooltip.
TEST_F(ConnectionCardTest, ANameCutShortIsWholeInItsTooltip) {
  ConnectionCardView card;
  card.setValues({}, NetworkDelta{1000, 1000, 0, 0, 1}, {},
                 {{"org.example.AVeryLongBackupToolName", 10'000'000, 10}, {"kthreadd", 1, 1}});
  // The shown text depends on the width a row really gets, so the card has to be shown and its
  // pending events processed before anything is read.
  card.resize(200, card.sizeHint().height());
  card.show();
  QApplication::processEvents();
  const auto rows = card.findChildren<QWidget*>(QStringLiteral("app"));
  ASSERT_EQ(rows.size(), 2);
  const auto* long_ = rows[0]->findChild<views::FittingText*>(QStringLiteral("title"));
  ASSERT_NE(long_, nullptr);
  // The rest of the test means something only if the name really was cut, so it stops here if the
  // name fits.
  ASSERT_NE(long_->shownText(), long_->text()) << "cut at 200 px";
  EXPECT_TRUE(long_->shownText().endsWith(QChar(0x2026))) << "at its end";
  EXPECT_EQ(rows[0]->toolTip(), QStringLiteral("org.example.AVeryLongBackupToolName"));
  const auto* figure = rows[0]->findChild<QWidget*>(QStringLiteral("figure"));
  // Screen readers get the full name with the figure, 10'000'000 + 10 bytes as 10 MB, however much
  // of it is drawn.
  EXPECT_EQ(figure->accessibleName(), QStringLiteral("org.example.AVeryLongBackupToolName, 10\u00a0MB"))
      << "read whole";
  const auto* kernel = rows[1]->findChild<views::FittingText*>(QStringLiteral("title"));
  // Whether "Linux kernel" fits at this width depends on the font, so the expected tooltip follows
  // from what the label shows: the measured name alone if it fits, both names if it is cut.
  EXPECT_EQ(rows[1]->toolTip(), kernel->shownText() == kernel->text() ? QStringLiteral("kthreadd")
                                                                      : QStringLiteral("Linux kernel (kthreadd)"));

  // The rows found earlier are used again, so a change of width must update them in place and not
  // rebuild them.
  card.resize(900, card.sizeHint().height());
  QApplication::processEvents();
  EXPECT_EQ(long_->shownText(), long_->text());
  EXPECT_EQ(rows[0]->toolTip(), QString()) << "whole again, and the same as measured";
  EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("kthreadd"));
}

}  // namespace
}  // namespace avrine::test_connection_card
