#pragma once

#include <QWidget>
#include <vector>

#include "shared/records/accessory_battery.h"
#include "shared/views/view_style.h"

// The accessories that report a battery, one row each in the order given: symbol, name, in the full
// form a level bar, and the percent, red below 21 %. The panel and the accessories widget draw it.
namespace avrine::views {

// How a row is laid out, in the compact form (the panel's small widget) and the regular one.
struct AccessoryRowStyle {
  int rowSpacing = 0;            // between rows
  int spacing = 0;               // between the pieces of a row
  TextStyle textStyle = TextStyle::callout;
  int symbolWidth = 0;           // the frame the symbol is centred in
  double nameMinimumScale = 1;   // how far the name may shrink before it is cut
  int minimumGap = 0;            // the flexible space between the name and what follows
  bool levelBar = false;         // 40 by 6, between the gap and the percent
  int percentMinimumWidth = 0;   // the percent's column, its text at the trailing edge
  int nameLines = 1;             // the lines a name too wide at its smallest size may take before it is cut
  bool operator==(const AccessoryRowStyle&) const = default;
};
AccessoryRowStyle accessoryRowStyle(bool compact);

// A level bar's fill: the bar's width times the fraction clamped into 0...1 (not a number counts as
// 0), but at least 3 wide.
double levelBarFillWidth(double barWidth, double fraction);

class AccessoryList : public QWidget {
 public:
  AccessoryList(const std::vector<AccessoryBattery>& accessories, bool compact, QWidget* parent = nullptr);

  // Shows these accessories in this order. An accessory shown already keeps its row, on which its name,
  // symbol, bar and percent are set; rows are made only for accessories new to the list and taken away
  // only for those gone from it, so that the list changes in place under a reader and a pointer.
  void setAccessories(const std::vector<AccessoryBattery>& accessories);
  const std::vector<AccessoryBattery>& accessories() const { return accessories_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void shareNameSize();
  bool compact_;
  std::vector<AccessoryBattery> accessories_;
  std::vector<QWidget*> rows_;  // in the order shown, one per accessory
};

}  // namespace avrine::views
