#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ui/window/common/page.h"
#include "shared/calendar/calendar.h"
#include "shared/records/history_records.h"
#include "shared/views/view_style.h"

class QTableWidget;

namespace avrine {

namespace views {
class EmptyState;
class Segmented;
class Text;
}  // namespace views

// The stretches on battery and on the charger over the last 30 days, newest first, as a table, with a
// choice of showing all of them, only those on battery or only the charging ones.
namespace SessionsView {

// None shows every session.
using Filter = std::optional<BatterySession::Kind>;

// The filter's choices in the picker's order: all, on battery, charging.
inline constexpr Filter kFilters[] = {std::nullopt, BatterySession::Kind::battery, BatterySession::Kind::charging};

std::string filterTitle(Filter filter);
// The sessions of the filter's kind, in the model's order.
std::vector<BatterySession> filtered(const std::vector<BatterySession>& sessions, Filter filter);
// "Last 30 days · 12 sessions".
std::string countText(std::size_t count);

// One row of the table, every cell as it is shown.
struct Row {
  std::string symbol;  // "battery.50percent" on battery, "bolt.fill" charging
  views::Tint tint = views::Tint::orange;
  std::string kind;  // the symbol's spoken name
  std::string started;
  std::string duration;
  std::string charge;  // "80% → 61%"
  std::string change;  // "+25%" charging, "−20%" on battery
  std::string averagePower;
  std::string rate;
  bool operator==(const Row&) const = default;
};

Row row(const BatterySession& session, const cal::Calendar& calendar);
// The change of charge per hour in percent; "—" for a session under ten minutes.
std::string rateText(const BatterySession& session);

// The column titles, the symbol's column first (it has none).
std::vector<std::string> columnTitles();
// A title over two lines, broken at the space nearest its middle; a title of one word stays whole.
std::string twoLineTitle(const std::string& title);
// A duration of two figures with the second under the first: "2 h\n50 min"; one of one figure stays whole.
std::string twoLineDuration(const std::string& duration);

}  // namespace SessionsView

// The Sessions section's page: the filter with the count, then the table or, when the filter leaves
// nothing, the empty state. Made anew (showing all sessions) each time the section is shown.
class SessionsPage final : public Page {
 public:
  explicit SessionsPage(QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;

  SessionsView::Filter filter() const { return filter_; }
  void setFilter(SessionsView::Filter filter);

  views::Segmented* picker() const { return picker_; }
  views::Text* count() const { return count_; }
  QTableWidget* table() const { return table_; }
  views::EmptyState* emptyState() const { return empty_; }
  // The rows on screen, as the deciding part gave them.
  const std::vector<SessionsView::Row>& rows() const { return rows_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void fillTable();
  // Each column as wide as its widest text, the room left shared out between the columns; where that
  // is wider than the table, the room between the columns narrows, then the titles of two words take
  // two lines, then the durations put their minutes under their hours, then the starts are cut short.
  void fitColumns();
  // 0: every text on one line; 1: titles of two words on two lines; 2: also the durations; 3: also the
  // starts cut short, each whole in its tooltip.
  void setNarrowing(int step);
  // The duration's cell as the narrowing shows it.
  std::string durationCell(const SessionsView::Row& row) const;

  SessionsView::Filter filter_;
  std::vector<BatterySession> sessions_;
  std::vector<SessionsView::Row> rows_;
  views::Segmented* picker_;
  views::Text* count_;
  QTableWidget* table_;
  QWidget* tableCard_;  // the table's card, shown while there are rows
  views::EmptyState* empty_;
  std::optional<int> narrowing_;
  bool fitting_ = false;
};

}  // namespace avrine
