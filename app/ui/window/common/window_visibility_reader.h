#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "shared/core/observable.h"

namespace avrine {

// Tells a view whether it is actually on screen, so that it refreshes only while seen: visible while
// its window is shown, exposed and not minimised; invisible when the window is hidden, minimised,
// covered (no longer exposed) or closed. Follows the view into whatever window holds it. The bound
// value is written only when it changes. Main thread only.
class WindowVisibilityReader final : public QObject {
 public:
  WindowVisibilityReader(QWidget* view, Observable<bool>& isVisible);
  ~WindowVisibilityReader() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach();
  // Exposure is told to the native window, which exists only once the window was shown.
  void watchHandle();
  void report();

  QPointer<QWidget> view_;
  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  Observable<bool>& isVisible_;
};

}  // namespace avrine
