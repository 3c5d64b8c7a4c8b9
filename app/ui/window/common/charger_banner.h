#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <optional>

#include "shared/records/charger_verdict.h"

class QLabel;

namespace avrine {

namespace views {
class Text;
class SymbolLabel;
}  // namespace views

// The charger verdict as a tinted notice with advice; it takes no space when there is nothing to say
// (no reading, or no verdict). Re-evaluated with every new reading or estimate.
class ChargerBanner final : public QWidget {
 public:
  explicit ChargerBanner(QWidget* parent = nullptr);
  void refresh(const std::optional<Reading>& reading, const Estimate& estimate);
  const std::optional<ChargerVerdict>& verdict() const { return verdict_; }
  QString title() const;
  QString body() const;
  // The colour of the banner's symbol: its tint, standing out at 3:1 from the wash it lies in.
  static QColor symbolColour(bool cantKeepUp, const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<ChargerVerdict> verdict_;
  QLabel* icon_;
  views::Text* title_;
  views::Text* body_;
};

}  // namespace avrine
