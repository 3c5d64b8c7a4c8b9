#pragma once

#include <QWidget>

#include "shared/core/date.h"

class QVBoxLayout;

namespace avrine {

class CalendarWatch;
class SleepWatch;

// The panel's notices under its header: the calendar warning and the line on sleeps on battery; the
// whole takes no space while it says nothing.
class PanelNotices final : public QWidget {
 public:
  explicit PanelNotices(QWidget* parent = nullptr);
  // None: that notice is never shown.
  void refresh(CalendarWatch* calendar, SleepWatch* sleep, Date now);

 private:
  QVBoxLayout* layout_;
};

}  // namespace avrine
