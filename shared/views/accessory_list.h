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

class FittingText;

class AccessoryList : public QWidget {
 public:
  AccessoryList(const std::vector<AccessoryBattery>& accessories, bool compact, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void shareNameSize();
  std::vector<FittingText*> names_;
};

}  // namespace avrine::views
