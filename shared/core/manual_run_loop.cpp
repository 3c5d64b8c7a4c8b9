/*
 * Simulates a run loop over a FakeClock: timers wait in a map sorted by due date and sequence,
 * posted tasks in a queue guarded by a mutex. advance() and fireNext() take the earliest entry,
 * move the clock to its date and hand it to fire(), which reschedules or retires it, calls it and
 * drains the queue. An entry's active flag is cleared when it leaves the map for good, and the
 * destructor clears it for those that remain.
 */
#include "shared/core/manual_run_loop.h"

namespace avrine {

struct ManualRunLoop::Entry {
  std::function<void()> fire;
  double interval = 0;
  double tolerance = 0;
  bool repeats = false;
  bool active = true;
  std::pair<double, long> key;
};

struct ManualRunLoop::TimerState final : Timer::State {
  ManualRunLoop* loop;
  std::weak_ptr<bool> alive;
  std::shared_ptr<Entry> entry;
  void cancel() override {
    if (!entry->active) return;
    entry->active = false;
    // Once the loop is gone lock() gives null, so a Timer that outlives it never follows the loop
    // pointer.
    if (alive.lock()) loop->timers_.erase(entry->key);
  }
  bool isActive() const override { return entry->active; }
  double interval() const override { return entry->interval; }
  double tolerance() const override { return entry->tolerance; }
};

ManualRunLoop::ManualRunLoop(FakeClock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

ManualRunLoop::~ManualRunLoop() {
  *alive_ = false;
  for (auto& [k, e] : timers_) e->active = false;
}

void ManualRunLoop::post(std::function<void()> task) {
  std::lock_guard l(postMutex_);
  posted_.push_back(std::move(task));
}

Timer ManualRunLoop::oneShot(double delay, double tolerance, std::function<void()> fire) {
  auto e = std::make_shared<Entry>();
  e->fire = std::move(fire);
  e->interval = delay < 0 ? 0 : delay;
  e->tolerance = tolerance;
  e->key = {clock_.monotonic() + e->interval, seq_++};
  timers_[e->key] = e;
  auto s = std::make_shared<TimerState>();
  s->loop = this;
  s->alive = alive_;
  s->entry = e;
  return Timer(s);
}

Timer ManualRunLoop::repeating(double interval, double tolerance, std::function<void()> fire) {
  Timer t = oneShot(interval, tolerance, std::move(fire));
  // The entry is the last one created.
  for (auto& [k, e] : timers_)
    if (k.second == seq_ - 1) e->repeats = true;
  return t;
}

int ManualRunLoop::runPending() {
  int n = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the pop, so a task can itself call post() without deadlock.
      std::lock_guard l(postMutex_);
      if (posted_.empty()) break;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++n;
  }
  return n;
}

void ManualRunLoop::fire(std::shared_ptr<Entry> e) {
  timers_.erase(e->key);
  // A repeating timer with interval zero fires once; rescheduled at the same date, it would keep
  // advance() looping forever.
  if (e->repeats && e->interval > 0) {
    // Counted from the previous due date and not from the clock, so repeats do not drift. The
    // fresh sequence number puts it behind timers already set for the same date.
    e->key = {e->key.first + e->interval, seq_++};
    timers_[e->key] = e;
  } else {
    e->active = false;
  }
  auto f = e->fire;  // the callback may cancel or replace its own timer
  f();
  runPending();
}

void ManualRunLoop::advance(double seconds) {
  runPending();
  const double target = clock_.monotonic() + seconds;
  // The earliest entry is looked up again each round, as a callback may add or cancel timers. A
  // repeat of 5 set at 0 fires at 5 and 10 in advance(12), which then leaves the clock at 12.
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto e = timers_.begin()->second;
    const double due = e->key.first;
    if (due > clock_.monotonic()) clock_.advance(due - clock_.monotonic());
    fire(e);
  }
  if (target > clock_.monotonic()) clock_.advance(target - clock_.monotonic());
  runPending();
}

bool ManualRunLoop::fireNext() {
  runPending();
  if (timers_.empty()) return false;
  auto e = timers_.begin()->second;
  if (e->key.first > clock_.monotonic()) clock_.advance(e->key.first - clock_.monotonic());
  fire(e);
  return true;
}

double ManualRunLoop::nextFireIn() const {
  if (timers_.empty()) return -1;
  return timers_.begin()->first.first - clock_.monotonic();
}

int ManualRunLoop::scheduledCount() const { return static_cast<int>(timers_.size()); }

}  // namespace avrine
