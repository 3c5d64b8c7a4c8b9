#include "platform/runloop/tolerant_timers.h"

#include <algorithm>

namespace avrine {

namespace {

TolerantTimers::Clock::duration seconds(double s) {
  if (!(s > 0)) return {};  // also NaN
  return std::chrono::duration_cast<TolerantTimers::Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

std::shared_ptr<TolerantTimers::Entry> TolerantTimers::add(Clock::time_point now, double interval, double slack,
                                                           bool repeats, std::function<void()> fire) {
  auto e = std::make_shared<Entry>();
  e->fire = std::move(fire);
  e->interval = seconds(interval);
  e->slack = seconds(slack);
  e->repeats = repeats && e->interval > Clock::duration::zero();
  e->due = now + e->interval;
  entries_.push_back(e);
  return e;
}

void TolerantTimers::cancel(Entry& e) {
  e.pending = false;
  std::erase_if(entries_, [&](const auto& p) { return p.get() == &e; });
}

TolerantTimers::Clock::time_point TolerantTimers::wakeupFor(const Entry& e) const {
  auto at = e.due;
  const auto last = e.due + e.slack;
  for (const auto& o : entries_)
    if (o.get() != &e && o->due > e.due && o->due <= last && (at == e.due || o->due < at)) at = o->due;
  return at;
}

std::optional<TolerantTimers::Clock::time_point> TolerantTimers::nextWakeup() const {
  std::optional<Clock::time_point> next;
  for (const auto& e : entries_)
    if (const auto at = wakeupFor(*e); !next || at < *next) next = at;
  return next;
}

void TolerantTimers::fireDue(Clock::time_point now) {
  // Copied: a callback may add or cancel timers, this one included.
  std::vector<std::shared_ptr<Entry>> due;
  for (const auto& e : entries_)
    if (e->due <= now) due.push_back(e);
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
  for (const auto& e : due) {
    if (!e->pending || e->due > now) continue;
    if (e->repeats) {
      e->due += e->interval;
      if (e->due <= now) e->due = now + e->interval;  // fell behind (a stalled loop): no burst of catching up
    } else {
      cancel(*e);
    }
    // Held by `due` for the call: the callback may drop or replace its own timer.
    e->fire();
  }
}

}  // namespace avrine
