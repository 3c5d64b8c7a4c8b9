#include "platform/runloop/qt_run_loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <climits>
#include <cmath>

namespace avrine {

namespace {

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// Qt's coarse timers may be up to 5 % of the interval late; use them only where that is within tolerance.
Qt::TimerType timerType(double interval, double tolerance) {
  return tolerance > 0 && tolerance >= 0.05 * interval ? Qt::CoarseTimer : Qt::PreciseTimer;
}

struct QtTimerState final : Timer::State {
  QPointer<QTimer> timer;  // null once cancelled or once the loop (its parent) is gone
  double interval_ = 0;
  double tolerance_ = 0;

  void cancel() override {
    if (QTimer* t = timer.data()) {
      timer = nullptr;
      t->stop();
      // The timer may be the one whose callback is running right now.
      t->deleteLater();
    }
  }
  bool isActive() const override { return timer && timer->isActive(); }
  double interval() const override { return interval_; }
  double tolerance() const override { return tolerance_; }
};

}  // namespace

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()), owner_(std::this_thread::get_id()) {}

QtRunLoop::~QtRunLoop() = default;

void QtRunLoop::post(std::function<void()> task) {
  // Queued to the context object: runs on its thread, after what is already queued, and is dropped
  // with the context if the loop goes away first.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

Timer QtRunLoop::oneShot(double delay, double tolerance, std::function<void()> fire) {
  return schedule(delay, tolerance, false, std::move(fire));
}

Timer QtRunLoop::repeating(double interval, double tolerance, std::function<void()> fire) {
  return schedule(interval, tolerance, true, std::move(fire));
}

Timer QtRunLoop::schedule(double interval, double tolerance, bool repeats, std::function<void()> fire) {
  auto* t = new QTimer(context_.get());
  // A repeating timer without an interval would spin the loop; like the manual loop, it fires once.
  t->setSingleShot(!repeats || milliseconds(interval) == 0);
  t->setTimerType(timerType(interval, tolerance));
  QObject::connect(t, &QTimer::timeout, t, [fire = std::move(fire)] { fire(); });
  auto state = std::make_shared<QtTimerState>();
  state->timer = t;
  state->interval_ = interval;
  state->tolerance_ = tolerance;
  t->start(milliseconds(interval));
  return Timer(state);
}

}  // namespace avrine
