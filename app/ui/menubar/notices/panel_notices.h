#pragma once

#include <QWidget>

#include "shared/core/date.h"

class QAbstractButton;
class QVBoxLayout;

namespace avrine {

class CalendarWatch;
class SleepWatch;
namespace views {
class SymbolLabel;
}

// The panel's notices under its header: the calendar warning and the line on sleeps on battery; the
// whole takes no space while it says nothing.
class PanelNotices final : public QWidget {
 public:
  explicit PanelNotices(QWidget* parent = nullptr);
  // None: that notice is never shown.
  void refresh(CalendarWatch* calendar, SleepWatch* sleep, Date now);

 private:
  // Made when first needed and then only given new texts, so that a refresh keeps a press and the focus.
  QAbstractButton* calendarRow_ = nullptr;
  views::SymbolLabel* sleepRow_ = nullptr;
  CalendarWatch* calendar_ = nullptr;
  QVBoxLayout* layout_;
};

}  // namespace avrine
