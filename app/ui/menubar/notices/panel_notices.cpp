/*
 * Shows up to two notices, a calendar warning above a line about sleep, and hides itself when
 * neither has a text. Each refresh asks the two watches for their texts, makes a row the first
 * time its text exists, and afterwards changes only that row's text and visibility. A click on the
 * warning goes to the calendar watch given by the latest refresh, so that object has to stay alive
 * until another refresh replaces it.
 */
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
  CalendarWarningRow() {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    label_ = new views::SymbolLabel("calendar.badge.exclamationmark", {}, TextStyle::callout);
    label_->setSymbolTint(views::Tint::orange);
    label_->title()->setTint(views::Tint::orange);
    label_->title()->setWordWrap(true);
    auto* show = new Text(panel_pieces::lz("Open Calendar File"), TextStyle::callout);
    show->setLevel(Level::secondary);
    h->addWidget(label_, 1, Qt::AlignTop);
    h->addWidget(show, 0, Qt::AlignTop);
    // The whole row is the button.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(panel_pieces::lz("Opens the event in Calendar"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void setWarning(const std::string& warning) {
    label_->title()->setText(qs(warning));
    setAccessibleName(qs(warning));
  }

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so it needs a body; the child labels draw
  // themselves.
  void paintEvent(QPaintEvent*) override {}

 private:
  views::SymbolLabel* label_;
};

}  // namespace

PanelNotices::PanelNotices(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(panel_pieces::kPad);
}

void PanelNotices::refresh(CalendarWatch* calendar, SleepWatch* sleep, Date now) {
  // Kept because the click handler, connected once, reads this member and not the argument of the
  // refresh that made the row.
  calendar_ = calendar;
  const std::optional<std::string> warning = calendar ? calendar->warning.value() : std::nullopt;
  if (warning && !calendarRow_) {
    calendarRow_ = new CalendarWarningRow;
    calendarRow_->setObjectName(QStringLiteral("calendarWarning"));
    QObject::connect(calendarRow_, &QAbstractButton::clicked, [this] {
      if (calendar_) calendar_->openEvent();
    });
    // Index 0 keeps the warning on top even when the sleep row was made first.
    layout_->insertWidget(0, calendarRow_);
  }
  if (calendarRow_) {
    // The cast holds because calendarRow_ is set only in this function, and to a
    // CalendarWarningRow.
    if (warning) static_cast<CalendarWarningRow*>(calendarRow_)->setWarning(*warning);
    calendarRow_->setVisible(warning.has_value());
  }
  const std::optional<std::string> line = sleep ? sleep->panelLine(now) : std::nullopt;
  if (line && !sleepRow_) {
    sleepRow_ = panel_pieces::row("moon.zzz", *line);
    layout_->addWidget(sleepRow_);
  }
  if (sleepRow_) {
    if (line) sleepRow_->title()->setText(qs(*line));
    sleepRow_->setVisible(line.has_value());
  }
  setVisible(warning || line);
}

}  // namespace avrine
