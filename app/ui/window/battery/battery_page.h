#pragma once

#include <vector>

#include "app/ui/window/battery/battery_details.h"
#include "app/ui/window/common/page.h"

class QVBoxLayout;

namespace avrine {

class HealthChart;

namespace views {
class Card;
class Text;
}  // namespace views

// The Battery page: health over time with its projection, charging habits, capacity and condition with
// the service verdict, the live readings, the two estimates side by side and the system load.
class BatteryPage final : public Page {
 public:
  explicit BatteryPage(QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;

  // The sections shown, by their header, in order (for tests and the pictures).
  std::vector<QString> sectionTitles() const;
  QWidget* healthChart() const;

 private:
  struct Section {
    views::Card* card;
    QVBoxLayout* rows;
  };
  Section addSection(const QString& title);
  static void clear(QVBoxLayout* rows);
  static void addRows(QVBoxLayout* rows, const std::vector<BatteryDetails::Row>& list);

  std::vector<Section> sections_;
  HealthChart* chart_;
  views::Text* chartEmpty_;
  views::Text* projection_;
};

}  // namespace avrine
