#include "shared/views/layout_check.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>

#include "shared/views/layout_pieces.h"

namespace avrine::views::LayoutCheck {
namespace {

std::string name(const QWidget& w) {
  std::string n = w.objectName().toStdString();
  const char* kind = w.metaObject()->className();
  if (const auto* label = qobject_cast<const QLabel*>(&w); label && n.empty()) n = "\"" + label->text().left(40).toStdString() + "\"";
  if (const auto* fitting = dynamic_cast<const FittingText*>(&w); fitting && n.empty())
    n = "\"" + fitting->text().left(40).toStdString() + "\"";
  return (n.empty() ? std::string("unnamed") : n) + " (" + kind + ")";
}

// The rectangle a widget may take: the window, or the viewport of the area it scrolls in, where only
// the sides count (the area scrolls up and down).
struct Bounds {
  QRect rect;
  bool scrolled = false;
};

Bounds boundsOf(const QWidget& w, const QWidget& window) {
  for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
      return {QRect(p->mapTo(&window, QPoint(0, 0)), p->size()), true};
  }
  return {window.rect(), false};
}

bool cutLabel(const QLabel& label) {
  const QString text = label.text();
  if (text.isEmpty() || label.textFormat() == Qt::RichText || !label.pixmap().isNull()) return false;
  const QRect room = label.contentsRect();
  if (label.wordWrap()) return label.heightForWidth(label.width()) > label.height() + 1;
  const QFontMetrics metrics(label.font());
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (metrics.horizontalAdvance(line) > room.width() + 1) return true;
  return false;
}

}  // namespace

std::vector<std::string> faults(const QWidget& window) {
  std::vector<std::string> out;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window) || w->isWindow()) continue;
    // A scroll bar of its own belongs to its area; a page that scrolls sideways is a fault.
    if (const auto* bar = qobject_cast<const QScrollBar*>(w)) {
      if (bar->orientation() == Qt::Horizontal && bar->maximum() > 0) {
        const QWidget* area = bar;
        while (area && !qobject_cast<const QAbstractScrollArea*>(area)) area = area->parentWidget();
        out.push_back(name(area ? *area : *bar) + ": scrolls sideways");
      }
      continue;
    }
    const Bounds b = boundsOf(*w, window);
    const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    const bool outside = r.left() < b.rect.left() || r.right() > b.rect.right() ||
                         (!b.scrolled && (r.top() < b.rect.top() || r.bottom() > b.rect.bottom()));
    if (outside && !r.isEmpty()) out.push_back(name(*w) + ": outside the " + (b.scrolled ? "area it scrolls in" : "window"));
    // A name cut in its middle is cut by design; a text cut at its end is cut for want of room.
    if (const auto* fitting = dynamic_cast<const FittingText*>(w);
        fitting && fitting->elideMode() == Qt::ElideRight && fitting->shownText() != fitting->text())
      out.push_back(name(*w) + ": cut to \"" + fitting->shownText().toStdString() + "\"");
    if (const auto* label = qobject_cast<const QLabel*>(w); label && cutLabel(*label)) out.push_back(name(*w) + ": cut");
  }
  return out;
}

}  // namespace avrine::views::LayoutCheck
