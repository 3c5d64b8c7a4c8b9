#include "app/ui/menubar/notices/panel_notices.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/alerts/calendar_watch.h"
#include "app/sensors/sleep_watch.h"
#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

namespace {

// The calendar warning: one button as wide as the row, the warning in orange and "Open Calendar File".
class CalendarWarningRow final : public QAbstractButton {
 public:
  explicit CalendarWarningRow(const std::string& warning) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* label = new views::SymbolLabel("calendar.badge.exclamationmark", qs(warning), TextStyle::callout);
    label->setSymbolTint(views::Tint::orange);
    label->title()->setTint(views::Tint::orange);
    label->title()->setWordWrap(true);
    auto* show = new Text(panel_pieces::lz("Open Calendar File"), TextStyle::callout);
    show->setLevel(Level::secondary);
    h->addWidget(label, 1, Qt::AlignTop);
    h->addWidget(show, 0, Qt::AlignTop);
    // The whole row is the button.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(panel_pieces::lz("Opens the event in Calendar"));
    setAccessibleName(qs(warning));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

PanelNotices::PanelNotices(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(panel_pieces::kPad);
}

void PanelNotices::refresh(CalendarWatch* calendar, SleepWatch* sleep, Date now) {
  panel_pieces::clear(layout_);
  if (calendar)
    if (const auto& warning = calendar->warning.value()) {
      auto* calendarRow = new CalendarWarningRow(*warning);
      calendarRow->setObjectName(QStringLiteral("calendarWarning"));
      QObject::connect(calendarRow, &QAbstractButton::clicked, [calendar] { calendar->openEvent(); });
      layout_->addWidget(calendarRow);
    }
  if (sleep)
    if (auto line = sleep->panelLine(now)) layout_->addWidget(panel_pieces::row("moon.zzz", *line));
  setVisible(layout_->count() > 0);
}

}  // namespace avrine
