#include "platform/runloop/qt_run_loop.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/runloop/tolerant_timers.h"

namespace avrine {

namespace qt_run_loop_detail {

using Clock = std::chrono::steady_clock;

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// How late a timer may fire to share a wakeup: its tolerance, at most 5 % of its interval.
double slackOf(double interval, double tolerance) {
  if (!(tolerance > 0) || !(interval > 0)) return 0;
  return std::min(tolerance, 0.05 * interval);
}

// A timer without a tolerance: a plain Qt timer.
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

// The timers with a tolerance and the one Qt timer that wakes the loop for them.
struct Tolerant {
  TolerantTimers timers;
  QtRunLoop::Clock now;
  QPointer<QTimer> wake;  // a child of the loop's context
  std::optional<Clock::time_point> wakeAt;

  void fireDue(Clock::time_point at) {
    timers.fireDue(at);
    rearm();
  }
  // Keeps the wake timer on the next wakeup; restarts it only when that moved.
  void rearm() {
    QTimer* t = wake.data();
    if (!t) return;
    const auto next = timers.nextWakeup();
    if (next == wakeAt && (!next || t->isActive())) return;
    wakeAt = next;
    if (!next) {
      t->stop();
      return;
    }
    t->start(milliseconds(std::chrono::duration<double>(*next - now()).count()));
  }
};

struct TolerantState final : Timer::State {
  std::weak_ptr<Tolerant> loop;  // expired once the loop is gone
  std::shared_ptr<TolerantTimers::Entry> entry;
  double interval_ = 0;
  double tolerance_ = 0;

  void cancel() override {
    if (!entry->pending) return;
    if (const auto l = loop.lock()) {
      l->timers.cancel(*entry);
      l->rearm();
    }
    entry->pending = false;
  }
  bool isActive() const override { return entry->pending && !loop.expired(); }
  double interval() const override { return interval_; }
  double tolerance() const override { return tolerance_; }
};

struct DispatcherWatch {
  QPointer<QAbstractEventDispatcher> dispatcher;
  std::unique_ptr<QObject> receiver;  // its connection to the dispatcher ends with it
};

}  // namespace qt_run_loop_detail

QtRunLoop::QtRunLoop() : QtRunLoop([] { return std::chrono::steady_clock::now(); }) {}

QtRunLoop::QtRunLoop(Clock now)
    : context_(std::make_unique<QObject>()),
      owner_(std::this_thread::get_id()),
      tolerant_(std::make_shared<qt_run_loop_detail::Tolerant>()) {
  tolerant_->now = std::move(now);
  auto* wake = new QTimer(context_.get());
  wake->setTimerType(Qt::PreciseTimer);
  wake->setSingleShot(true);
  // The loop's own wakeup for the tolerant timers: whatever was planned for it has come due, even if the
  // clock reads a hair earlier.
  QObject::connect(wake, &QTimer::timeout, wake, [t = tolerant_.get()] {
    const auto planned = std::exchange(t->wakeAt, std::nullopt);
    const auto now = t->now();
    t->fireDue(planned ? std::max(now, *planned) : now);
  });
  tolerant_->wake = wake;
}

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
  const double slack = qt_run_loop_detail::slackOf(interval, tolerance);
  if (slack * 1000.0 < 1.0) {
    // No room to wait for another wakeup: a plain timer. One repeating without an interval would spin the
    // loop; like the manual loop, it fires once.
    auto* t = new QTimer(context_.get());
    t->setTimerType(Qt::PreciseTimer);
    auto state = std::make_shared<qt_run_loop_detail::QtTimerState>();
    state->timer = t;
    state->interval_ = interval;
    state->tolerance_ = tolerance;
    t->setSingleShot(!repeats || qt_run_loop_detail::milliseconds(interval) == 0);
    QObject::connect(t, &QTimer::timeout, t, [fire = std::move(fire)] { fire(); });
    t->start(qt_run_loop_detail::milliseconds(interval));
    return Timer(state);
  }
  auto state = std::make_shared<qt_run_loop_detail::TolerantState>();
  state->loop = tolerant_;
  state->interval_ = interval;
  state->tolerance_ = tolerance;
  state->entry = tolerant_->timers.add(tolerant_->now(), interval, slack, repeats, std::move(fire));
  tolerant_->rearm();
  watchDispatcher();
  return Timer(state);
}

void QtRunLoop::watchDispatcher() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || (watch_ && watch_->dispatcher == dispatcher)) return;
  watch_ = std::make_unique<qt_run_loop_detail::DispatcherWatch>();
  watch_->dispatcher = dispatcher;
  watch_->receiver = std::make_unique<QObject>();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, watch_->receiver.get(),
                   [t = tolerant_.get()] { t->fireDue(t->now()); });
}

}  // namespace avrine
