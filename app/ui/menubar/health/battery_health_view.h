#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "shared/records/battery_health.h"
#include "shared/views/view_style.h"

namespace avrine {

namespace views {
class SymbolLabel;
class Text;
}  // namespace views

// What the battery health summary shows of one `BatteryHealth`: three figures, the capacity bar and
// the verdict line. Pure.
namespace BatteryHealthSummary {

// A figure column: the value over its label, the value in a tint or else the primary colour.
struct Figure {
  std::string value;
  std::string label;
  std::optional<views::Tint> tint;
  bool operator==(const Figure&) const = default;
};
// Capacity, the cycles against the design count, temperature; "—" for what is not known.
std::vector<Figure> figures(const BatteryHealth& health);

// The verdict line: the sentence, its symbol, and its tint (none: the secondary level).
struct Verdict {
  std::string text;
  std::string symbol;
  std::optional<views::Tint> tint;
  bool operator==(const Verdict&) const = default;
};
Verdict verdict(const BatteryHealth& health);

// The capacity bar, shown only with a capacity: its fill's tint and width in a bar `width` wide, and
// where the 80 % mark's centre lies.
views::Tint barTint(double capacity);
double fillWidth(double capacity, double width);
double markCentre(double width);

inline constexpr double kCapacityFloor = 0.8;
inline constexpr double kHotCelsius = 40;

}  // namespace BatteryHealthSummary

// The capacity against the design capacity as a bar, with a mark at 80 % and its label below.
class CapacityBar final : public QWidget {
 public:
  explicit CapacityBar(double capacity, QWidget* parent = nullptr);
  void setCapacity(double capacity);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double capacity_;
};

// The battery's health in a few lines: the figures row, the capacity bar (with a capacity) and the
// verdict line. One accessibility element whose name joins its texts.
class BatteryHealthView final : public QWidget {
 public:
  explicit BatteryHealthView(const BatteryHealth& health, QWidget* parent = nullptr);
  // Shows another reading's health in the same widgets.
  void setHealth(const BatteryHealth& health);
  const std::vector<views::Text*>& values() const { return values_; }
  // None while the health has no capacity.
  CapacityBar* bar() const { return bar_->isHidden() ? nullptr : bar_; }
  views::SymbolLabel* verdictLine() const { return verdict_; }

 private:
  std::vector<views::Text*> values_;
  std::vector<views::Text*> labels_;
  CapacityBar* bar_ = nullptr;
  views::SymbolLabel* verdict_ = nullptr;
};

}  // namespace avrine
