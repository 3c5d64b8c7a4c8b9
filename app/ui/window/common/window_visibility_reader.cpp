/*
 * Writes one bool that says whether the view's window can be seen. Events are filtered on the
 * view, its top-level window and that window's native handle: attach finds the window, watchHandle
 * the handle, and report works the value out afresh from their current state.
 */
#include "app/ui/window/common/window_visibility_reader.h"

#include <QEvent>
#include <QWindow>

namespace avrine {

WindowVisibilityReader::WindowVisibilityReader(QWidget* view, Observable<bool>& isVisible)
    : view_(view), isVisible_(isVisible) {
  view_->installEventFilter(this);
  attach();
}

WindowVisibilityReader::~WindowVisibilityReader() {
  // A QPointer turns null when its object is deleted, so only objects that still exist are asked
  // to drop the filter.
  if (handle_) handle_->removeEventFilter(this);
  if (window_) window_->removeEventFilter(this);
  if (view_) view_->removeEventFilter(this);
}

void WindowVisibilityReader::attach() {
  QWidget* window = view_ ? view_->window() : nullptr;
  if (window != window_) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != view_) window_->installEventFilter(this);
  }
  watchHandle();
  report();
}

void WindowVisibilityReader::watchHandle() {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  if (handle == handle_) return;
  if (handle_) handle_->removeEventFilter(this);
  handle_ = handle;
  if (handle_) handle_->installEventFilter(this);
}

void WindowVisibilityReader::report() {
  bool visible = false;
  if (window_ && window_->isVisible() && !window_->isMinimized()) {
    const QWindow* handle = window_->windowHandle();
    visible = handle && handle->isExposed();
  }
  isVisible_.set(visible);
}

bool WindowVisibilityReader::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      if (watched == view_) attach();
      break;
    case QEvent::Show:
      // The native window may first exist at this event; it has to be watched before its Expose
      // events can arrive here.
      watchHandle();
      report();
      break;
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange: report(); break;
    // Set directly, since the window still counts as visible while its close event is being
    // handled and report could write true.
    case QEvent::Close: isVisible_.set(false); break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace avrine
