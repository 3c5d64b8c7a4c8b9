#include "platform/runloop/qt_run_loop.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

namespace avrine {

namespace qt_run_loop_detail {

using Clock = std::chrono::steady_clock;

int milliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

Clock::duration duration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// How late a timer may fire to share a wakeup: its tolerance, at most 5 % of its interval.
double slackOf(double interval, double tolerance) {
  if (!(tolerance > 0) || !(interval > 0)) return 0;
  return std::min(tolerance, 0.05 * interval);
}

struct QtTimerState final : Timer::State {
  QPointer<QTimer> timer;  // null once cancelled or once the loop (its parent) is gone
  double interval_ = 0;
  double tolerance_ = 0;
  // Tolerant timers only: the callback, whether it repeats, its slack, when it next comes due and whether it
  // still will (its Qt timer, the deadline, is already inactive while it fires by that).
  std::function<void()> fire;
  bool repeats = false;
  double slack = 0;
  Clock::time_point due;
  bool tolerant = false;
  bool pending = false;

  void cancel() override {
    pending = false;
    if (QTimer* t = timer.data()) {
      timer = nullptr;
      t->stop();
      // The timer may be the one whose callback is running right now.
      t->deleteLater();
    }
  }
  bool isActive() const override { return timer && (tolerant ? pending : timer->isActive()); }
  double interval() const override { return interval_; }
  double tolerance() const override { return tolerance_; }

  // A tolerant timer fires, from its own deadline or from a wakeup after it came due: a one-shot is done, a
  // repeating one comes due an interval after it last did (so that its pace does not drift by its slack)
  // and is armed for the end of that slack.
  void expire(Clock::time_point now) {
    QTimer* t = timer.data();
    if (!t || !pending) return;
    if (repeats) {
      due += duration(interval_);
      if (due <= now) due = now + duration(interval_);  // fell behind (a stalled loop): no burst of catching up
      t->start(milliseconds(std::chrono::duration<double>(due - now).count() + slack));
    } else {
      pending = false;
      t->stop();
    }
    fire();
  }
};

struct DispatcherWatch {
  QPointer<QAbstractEventDispatcher> dispatcher;
  std::unique_ptr<QObject> receiver;  // its connection to the dispatcher ends with it
};

}  // namespace qt_run_loop_detail

QtRunLoop::QtRunLoop() : QtRunLoop([] { return std::chrono::steady_clock::now(); }) {}

QtRunLoop::QtRunLoop(Clock now)
    : context_(std::make_unique<QObject>()), owner_(std::this_thread::get_id()), now_(std::move(now)) {}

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
  t->setTimerType(Qt::PreciseTimer);
  auto state = std::make_shared<qt_run_loop_detail::QtTimerState>();
  state->timer = t;
  state->interval_ = interval;
  state->tolerance_ = tolerance;
  const double slack = qt_run_loop_detail::slackOf(interval, tolerance);
  if (slack * 1000.0 < 1.0) {
    // No room to wait for another wakeup: a plain timer. One repeating without an interval would spin the
    // loop; like the manual loop, it fires once.
    t->setSingleShot(!repeats || qt_run_loop_detail::milliseconds(interval) == 0);
    QObject::connect(t, &QTimer::timeout, t, [fire = std::move(fire)] { fire(); });
    t->start(qt_run_loop_detail::milliseconds(interval));
    return Timer(state);
  }
  state->fire = std::move(fire);
  state->repeats = repeats;
  state->slack = slack;
  state->due = now_() + qt_run_loop_detail::duration(interval);
  state->tolerant = true;
  state->pending = true;
  t->setSingleShot(true);
  QObject::connect(t, &QTimer::timeout, t, [this, weak = std::weak_ptr<qt_run_loop_detail::QtTimerState>(state)] {
    // Held for the call: the callback may drop or replace its own timer.
    if (const auto s = weak.lock()) s->expire(std::max(now_(), s->due));
  });
  t->start(qt_run_loop_detail::milliseconds(interval + slack));
  std::erase_if(tolerant_, [](const auto& w) {
    const auto s = w.lock();
    return !s || !s->isActive();
  });
  tolerant_.push_back(state);
  watchDispatcher();
  return Timer(state);
}

void QtRunLoop::watchDispatcher() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || (watch_ && watch_->dispatcher == dispatcher)) return;
  watch_ = std::make_unique<qt_run_loop_detail::DispatcherWatch>();
  watch_->dispatcher = dispatcher;
  watch_->receiver = std::make_unique<QObject>();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, watch_->receiver.get(), [this] { fireDue(); });
}

void QtRunLoop::fireDue() {
  if (tolerant_.empty()) return;
  const auto now = now_();
  // Copied: a callback may make or cancel timers.
  std::vector<std::shared_ptr<qt_run_loop_detail::QtTimerState>> due;
  for (const auto& w : tolerant_)
    if (auto s = w.lock(); s && s->isActive() && s->due <= now) due.push_back(std::move(s));
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
  for (const auto& s : due)
    if (s->due <= now) s->expire(now);
}

}  // namespace avrine
