#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shared/records/sleep_period.h"
#include "shared/views/layout_pieces.h"

class QGridLayout;

namespace avrine {

// The recent sleeps on battery, one row each: when, how long, the charge lost (orange for a heavy
// sleep), the loss per hour and the wakes while asleep.
namespace SleepPeriodsCard {

struct Row {
  std::string range;
  std::string duration;
  std::string loss;  // "−12%"
  bool heavy = false;
  std::string rate;
  std::string wakesWhileAsleep;  // "—" while the log has not been read for this sleep
  bool operator==(const Row&) const = default;
};

// The first `limit` periods of the list (newest first), all of them when there are fewer.
std::vector<Row> rows(const std::vector<SleepPeriod>& periods, std::size_t limit);

inline constexpr std::size_t kOverviewLimit = 7;

}  // namespace SleepPeriodsCard

class SleepPeriodsCardView final : public views::Card {
 public:
  explicit SleepPeriodsCardView(QWidget* parent = nullptr);
  void setPeriods(const std::vector<SleepPeriod>& periods, std::size_t limit);
  // The rows on screen, as the deciding part gave them.
  const std::vector<SleepPeriodsCard::Row>& rows() const { return rows_; }

 private:
  views::Text* empty_;
  QWidget* table_;
  QGridLayout* grid_;
  std::vector<SleepPeriodsCard::Row> rows_;
};

}  // namespace avrine
